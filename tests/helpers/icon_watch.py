#!/usr/bin/python3
"""A running desktop program, as far as icons go: looks an icon of a theme up
with GTK 3 every 100 ms and prints what it shows at each size whenever that
changes, one line per size: "SIZE FILE RRGGBB" (the colour of the middle
pixel, or "none" when the icon is not found).  XDG_DATA_DIRS must keep
/usr/share, where GTK finds the types of files.  With --once it prints the
lines once and ends.

    icon_watch.py [--once] THEME ICON SIZE...
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def middle_colour(pixbuf):
    x, y = pixbuf.get_width() // 2, pixbuf.get_height() // 2
    pixels = pixbuf.get_pixels()
    at = y * pixbuf.get_rowstride() + x * pixbuf.get_n_channels()
    return "%02x%02x%02x" % (pixels[at], pixels[at + 1], pixels[at + 2])


def shown(theme, icon, size):
    info = theme.lookup_icon(icon, size, 0)
    if info is None:
        return "%d none" % size
    try:
        colour = middle_colour(info.load_icon())
    except GLib.Error as error:
        colour = "unloadable: " + error.message
    return "%d %s %s" % (size, info.get_filename(), colour)


def poll(theme, report):
    # GTK looks at the theme folders' times itself every 5 s; asked at each
    # poll, so that what it notices shows at once
    theme.rescan_if_needed()
    return report()


def main(args):
    once = args[:1] == ["--once"]
    if once:
        args = args[1:]
    name, icon, sizes = args[0], args[1], [int(s) for s in args[2:]]
    theme = Gtk.IconTheme.new()
    theme.set_custom_theme(name)
    last = {}

    def report():
        for size in sizes:
            line = shown(theme, icon, size)
            if last.get(size) != line:
                last[size] = line
                print(line, flush=True)
        return True

    report()
    if once:
        return 0
    theme.connect("changed", lambda _theme: print("changed", flush=True))
    GLib.timeout_add(100, poll, theme, report)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
