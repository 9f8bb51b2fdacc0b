/* The icon view's model: a list of store rows, in the store's order, each
   with the line under its name.  Its values are the store's, read when the
   view asks for them (the name without its file's extension), so a row
   costs a pointer and a line, and thousands are put in at once.  Rows come
   and go in logarithmic time and keep their iters while they stay. */
#ifndef IKONEL_ICONS_SHOWN_MODEL_H
#define IKONEL_ICONS_SHOWN_MODEL_H

#include <gtk/gtk.h>

#include <string>

#include "app/callbacks.h"

/* The columns: the store's, of which picture, name and replaced are read,
   then the store row (the store's own iter data) and the line under the
   name ("as folder-home" when the filter matched an alias; else unset). */
enum { V_STORE_ROW = C_COLUMNS, V_ALIAS, V_COLUMNS };

struct ShownModel;

/* A new, empty list of rows of store (a list store), with one reference. */
ShownModel *shown_model_new(GtkTreeModel *store);
GtkTreeModel *shown_tree_model(ShownModel *model);

/* Puts a row at the end without telling anyone: for a list not yet shown. */
void shown_model_append(ShownModel *model, gpointer store_row, const std::string &alias);
/* Puts a row at position, and says so to the view. */
void shown_model_insert(ShownModel *model, int position, gpointer store_row,
                        const std::string &alias);
/* Takes out the row of a store row, and says so; FALSE when it has none. */
bool shown_model_remove(ShownModel *model, gpointer store_row);
/* The store row's values changed (and its line is alias): the view is told. */
bool shown_model_changed(ShownModel *model, gpointer store_row, const std::string &alias);
/* The iter of the row of a store row; FALSE when it has none. */
bool shown_model_find(ShownModel *model, gpointer store_row, GtkTreeIter *iter);
int shown_model_size(ShownModel *model);

#endif
