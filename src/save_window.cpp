/* The Save window. */
#include "callbacks.h"

void on_save_activate(GtkMenuItem *, gpointer) {}
