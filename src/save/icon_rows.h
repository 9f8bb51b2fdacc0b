/* The rows of the icon model as both writers read them. */
#ifndef IKONEL_ICON_ROWS_H
#define IKONEL_ICON_ROWS_H

#include <gtk/gtk.h>

#include "app/glib_holders.h"
#include "io/file_output.h"

struct Row {
  GCharPtr sname;
  GCharPtr replacement;
  gboolean used = FALSE;
};

Row read_row(GtkTreeModel *model, GtkTreeIter *iter);

/* Counts every replaced row as failed: without the theme's index none of
   them can be written. */
void add_all_replaced(FailedOutputs &failed, GtkTreeModel *model, const char *message);

#endif
