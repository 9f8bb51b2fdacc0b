/* The New window: choosing the working method. */
#include "callbacks.h"

void on_new_activate(GtkMenuItem *, gpointer) {}
void initialize_method(GtkButton *, gpointer) {}
void set_method(GtkToggleButton *, gpointer) {}
