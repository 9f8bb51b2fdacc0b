/* The unsaved replacements, and the questions before they could be lost. */
#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "save/icon_rows.h"

std::vector<ReplacedIcon> replaced_icons(void)
{
  std::vector<ReplacedIcon> icons;
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    Row row = read_row(model, &iter);
    if (row.used && row.replacement) icons.push_back({row.sname.get(), row.replacement.get()});
  }
  return icons;
}

void mark_saved(const std::vector<ReplacedIcon> &)
{
  reset_window_title();
  acount = 0;
}

gboolean has_unsaved(void)
{
  return title_has_marker();
}

gboolean confirm_discard(const char *)
{
  return TRUE;
}

void setup_unsaved_actions(void)
{
  for (const char *key : {"menuundo", "menuredo"}) set_widget_state(key, FALSE);
}
