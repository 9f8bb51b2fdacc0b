/* Loading the icons of one context into the icon view. */
#include "callbacks.h"

void open_icon_theme(GtkButton *, gpointer) {}
void open_icons(const char *) {}
