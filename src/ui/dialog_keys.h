/* Enter and Escape in the program's own windows, as in the toolkit's dialogs. */
#ifndef IKONEL_UI_DIALOG_KEYS_H
#define IKONEL_UI_DIALOG_KEYS_H

#include <gtk/gtk.h>

/* Enter presses default_button (when it can be pressed), wherever the focus
   is but on another button; Escape closes window as the window manager's
   close does, through its delete-event. */
void add_dialog_keys(GtkWidget *window, GtkWidget *default_button);

/* Closes window as the window manager's close does: through its delete-event,
   which may keep it open. */
void close_window(GtkWidget *window);

#endif
