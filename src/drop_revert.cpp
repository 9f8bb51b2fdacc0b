/* Replacing an icon by a dropped file, and reverting it. */
#include "callbacks.h"

void add_dropped_icon(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *, guint, guint, gpointer) {}
void on_revert_activate(GtkMenuItem *, gpointer) {}
