/* The one cell of an icon view item: the picture above its name, in a size
   fixed once for the view's font, so that laying out thousands of items needs
   no text layout for each; a replaced icon gets a coloured frame. */
#ifndef IKONEL_ICONS_ICON_CELL_H
#define IKONEL_ICONS_ICON_CELL_H

#include <gtk/gtk.h>

/* Properties: "pixbuf" (GdkPixbuf), "text" (the name), "replaced" (boolean). */
GtkCellRenderer *icon_cell_new(void);

/* Fixes the cell's size for widget's font: a 48 px picture and two lines of
   its text.  Returns the item width the view should use. */
int icon_cell_fit_to(GtkCellRenderer *cell, GtkWidget *widget);

#endif
