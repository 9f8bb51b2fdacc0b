/* The rows of the icon model as both writers read them. */
#include "ui/icon_rows.h"

#include "app/callbacks.h"

Row read_row(GtkTreeModel *model, GtkTreeIter *iter)
{
  gchar *sname = nullptr;
  gchar *replacement = nullptr;
  Row row;
  gtk_tree_model_get(model, iter, C_SNAME, &sname, C_NEW, &replacement, C_USED, &row.used, -1);
  row.sname.reset(sname);
  row.replacement.reset(replacement);
  return row;
}
