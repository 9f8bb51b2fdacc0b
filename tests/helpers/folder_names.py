#!/usr/bin/python3
"""The icon names GTK 3 finds in folders of a theme, each folder alone: for
each FOLDER of the theme in THEME_DIR (a path relative to it), the names
that GTK's own reading of that folder lists and whose file, as GTK's lookup
gives it, is a PNG or SVG file (links followed, as the desktop follows
them): GTK's own names, not those of its built-in icons or of a link that
leads nowhere.  One line per name:

    FOLDER<tab>NAME

    folder_names.py THEME_DIR FOLDER...

Each folder is read as the only folder of a theme of its own, made in a
temporary folder, whose folder is a link to the real one: GTK then lists
the folder's own names and no other theme's, and follows its links from
where the real folder lies.
"""
import os
import shutil
import sys
import tempfile

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

INDEX = """[Icon Theme]
Name={name}
Directories=only

[only]
Size=48
Type=Scalable
MinSize=1
MaxSize=4096
"""


def main(args):
    theme_dir, folders = os.path.realpath(args[0]), args[1:]
    search = tempfile.mkdtemp(prefix="folder-names-")
    try:
        for number, folder in enumerate(folders):
            name = "only-%d" % number
            os.mkdir(os.path.join(search, name))
            with open(os.path.join(search, name, "index.theme"), "w") as index:
                index.write(INDEX.format(name=name))
            os.symlink(os.path.join(theme_dir, folder), os.path.join(search, name, "only"))
            theme = Gtk.IconTheme.new()
            theme.set_search_path([search])
            theme.set_custom_theme(name)
            for icon in sorted(theme.list_icons(None)):
                info = theme.lookup_icon(icon, 48, 0)
                filename = info.get_filename() if info else None
                if not filename or not filename.endswith((".png", ".svg")):
                    continue
                if not os.path.isfile(filename):
                    continue
                print("%s\t%s" % (folder, icon))
    finally:
        shutil.rmtree(search)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
