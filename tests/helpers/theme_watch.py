#!/usr/bin/python3
"""A running GTK 3 program, as far as the desktop's icon theme goes: prints
the icon theme it uses at start and each time that changes, one name a line.

    theme_watch.py
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    settings = Gtk.Settings.get_default()

    def report(*_):
        print(settings.props.gtk_icon_theme_name, flush=True)

    settings.connect("notify::gtk-icon-theme-name", report)
    report()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
