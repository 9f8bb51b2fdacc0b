/* The rows of the icon model as both writers read them. */
#ifndef IKONEL_ICON_ROWS_H
#define IKONEL_ICON_ROWS_H

#include <gtk/gtk.h>

#include "util/glib_holders.h"

struct Row {
  GCharPtr sname;
  GCharPtr replacement;
  gboolean used = FALSE;
};

Row read_row(GtkTreeModel *model, GtkTreeIter *iter);

#endif
