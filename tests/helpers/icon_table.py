#!/usr/bin/python3
"""What the desktop shows for many icon names at once: GTK 3's own lookup in
the theme THEME, found in the folders SEARCH (joined by ':'), of each NAME at
each size and scale.  One line per name, size and scale:

    NAME SIZE SCALE FILE PIXELS RRGGBB

FILE is the file GTK found ("none" and nothing after it when none), PIXELS
the larger side the file has of its own ("vector" for an SVG), RRGGBB the
colour of the middle pixel of the icon as GTK loads it.

    icon_table.py [--save DIR] THEME SEARCH SIZES SCALES NAME...
    (SIZES and SCALES are lists joined by ',')

With --save, each icon as GTK loads it is also written to
DIR/NAME-SIZE-SCALE.png, for a closer look than its middle pixel.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib, Gtk  # noqa: E402


def middle_colour(pixbuf):
    x, y = pixbuf.get_width() // 2, pixbuf.get_height() // 2
    pixels = pixbuf.get_pixels()
    at = y * pixbuf.get_rowstride() + x * pixbuf.get_n_channels()
    return "%02x%02x%02x" % (pixels[at], pixels[at + 1], pixels[at + 2])


def own_pixels(filename):
    if filename.endswith(".svg"):
        return "vector"
    found = GdkPixbuf.Pixbuf.get_file_info(filename)
    if found is None or found[0] is None:
        return "0"
    return str(max(found[1], found[2]))


def main(args):
    save = None
    if args[0] == "--save":
        save, args = args[1], args[2:]
    name, search = args[0], args[1].split(":")
    sizes = [int(s) for s in args[2].split(",")]
    scales = [int(s) for s in args[3].split(",")]
    theme = Gtk.IconTheme.new()
    theme.set_search_path(search)
    theme.set_custom_theme(name)
    for icon in args[4:]:
        for size in sizes:
            for scale in scales:
                info = theme.lookup_icon_for_scale(icon, size, scale, 0)
                if info is None:
                    print("%s %d %d none" % (icon, size, scale))
                    continue
                filename = info.get_filename()
                try:
                    pixbuf = info.load_icon()
                    colour = middle_colour(pixbuf)
                    if save:
                        path = os.path.join(save, "%s-%d-%d.png" % (icon, size, scale))
                        pixbuf.savev(path, "png", [], [])
                except GLib.Error:
                    colour = "unloadable"
                print("%s %d %d %s %s %s" % (icon, size, scale, filename, own_pixels(filename),
                                             colour))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
