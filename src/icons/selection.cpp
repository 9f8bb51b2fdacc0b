/* Edit > Select All and Select None: the icons Revert, Recolour and Replace
   act on; the status line counts them. */
#include "app/callbacks.h"

namespace {

GtkIconView *icon_view(void)
{
  return GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview"));
}

/* The keys are the entry's own while the user types in one (the filter);
   in an empty one they are the icons'. */
GtkEditable *focused_entry(void)
{
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(mwindow));
  if (!focus || !GTK_IS_ENTRY(focus) || !*gtk_entry_get_text(GTK_ENTRY(focus))) return nullptr;
  return GTK_EDITABLE(focus);
}

void on_selectall_activate(GtkMenuItem *, gpointer)
{
  if (GtkEditable *entry = focused_entry()) return gtk_editable_select_region(entry, 0, -1);
  gtk_icon_view_select_all(icon_view());
}

void on_selectnone_activate(GtkMenuItem *, gpointer)
{
  if (GtkEditable *entry = focused_entry()) {
    gint at = gtk_editable_get_position(entry);
    return gtk_editable_select_region(entry, at, at);
  }
  gtk_icon_view_unselect_all(icon_view());
}

void on_iconview_selection_changed(GtkIconView *, gpointer)
{
  update_status();
}

void follow_rows(GtkTreeModel *model)
{
  gboolean any = gtk_tree_model_iter_n_children(model, nullptr) > 0;
  set_widget_state("menuselectall", any);
  set_widget_state("menuselectnone", any);
}

}  // namespace

void setup_selection(void)
{
  GObject *registry = G_OBJECT(mwindow);
  g_signal_connect(g_object_get_data(registry, "menuselectall"), "activate",
                   G_CALLBACK(on_selectall_activate), nullptr);
  g_signal_connect(g_object_get_data(registry, "menuselectnone"), "activate",
                   G_CALLBACK(on_selectnone_activate), nullptr);
  g_signal_connect(icon_view(), "selection-changed", G_CALLBACK(on_iconview_selection_changed),
                   nullptr);
  follow_whether_empty(icon_model(), follow_rows);
}
