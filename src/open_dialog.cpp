/* The Open dialog: theme discovery, the theme and context lists. */
#include "callbacks.h"

void on_open_activate(GtkMenuItem *, gpointer) {}
