/* The one cell of an icon view item: the picture above its name, in a size
   fixed once for the view's font, so that laying out thousands of items needs
   no text layout for each; a replaced icon gets a coloured frame. */
#ifndef IKONEL_ICONS_ICON_CELL_H
#define IKONEL_ICONS_ICON_CELL_H

#include <gtk/gtk.h>

/* Properties: "pixbuf" (GdkPixbuf), "text" (the name), "replaced" (boolean). */
GtkCellRenderer *icon_cell_new(void);

/* Shows the rows of the layout's model by these columns (a GdkPixbuf, a
   string, a boolean, and a string for a second line under the name, or -1)
   in place of the properties.  A view sets every item's
   data each time it lays itself out, though the cell's size is fixed: the
   cell keeps only the row then, and reads it when it draws. */
void icon_cell_show_rows(GtkCellLayout *layout, GtkCellRenderer *cell, int pixbuf_column,
                         int text_column, int replaced_column, int alias_column);

/* The side in pixels the pictures are drawn at (48 at first; the previews
   are decoded at 48 and scaled as they are drawn).  icon_cell_fit_to takes
   it into the cell's size. */
void icon_cell_set_picture_side(GtkCellRenderer *cell, int side);
int icon_cell_picture_side(GtkCellRenderer *cell);

/* Fixes the cell's size for widget's font: the picture and two lines of
   its text.  Returns the item width the view should use. */
int icon_cell_fit_to(GtkCellRenderer *cell, GtkWidget *widget);

/* The name as the cell lays it out in width pixels: wrapped after the dots,
   dashes and underscores that join its words (a zero-width space marks each
   such place in the layout's text), inside a word only when one does not fit,
   centred, at most two lines. */
PangoLayout *icon_cell_name_layout(GtkWidget *widget, const char *name, int width);

#endif
