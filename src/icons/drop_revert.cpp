/* Replacing an icon by a dropped file, and reverting it. */
#include <cstring>
#include <string>

#include "app/callbacks.h"
#include "app/glib_holders.h"

namespace {

const int icon_size = 48;

struct TreePathDeleter {
  void operator()(GtkTreePath *path) const { gtk_tree_path_free(path); }
};
using TreePathPtr = std::unique_ptr<GtkTreePath, TreePathDeleter>;

/* The first line of the dropped text, without its line end.  A file manager
   sends "\r\n" in a uri-list, the toolkit's STRING conversion makes that "\n",
   a plain STRING source may send none; several files come one per line. */
std::string first_dropped_line(GtkSelectionData *seldata)
{
  const guchar *data = gtk_selection_data_get_data(seldata);
  gint length = gtk_selection_data_get_length(seldata);
  if (!data || length <= 0) return std::string();
  std::string text(reinterpret_cast<const char *>(data),
                   strnlen(reinterpret_cast<const char *>(data), length));
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

GdkPixbuf *load_icon(const char *filename)
{
  return gdk_pixbuf_new_from_file_at_size(filename, icon_size, icon_size, nullptr);
}

void replace_row(GtkTreeModel *model, GtkTreeIter *iter, GdkPixbuf *pixbuf, const char *filename)
{
  gtk_list_store_set(GTK_LIST_STORE(model), iter, C_PIXBUF, pixbuf, C_NEW, filename, C_USED, TRUE,
                     -1);
  set_widget_state("save", TRUE);
  set_widget_state("revert", TRUE);
  set_widget_state("toolsave", TRUE);
  set_widget_state("toolrevert", TRUE);
  if (acount == 0 && !title_has_marker()) {
    std::string title = std::string("*") + gtk_window_get_title(GTK_WINDOW(mwindow));
    gtk_window_set_title(GTK_WINDOW(mwindow), title.c_str());
  }
  acount++;
}

/* Returns TRUE when the drop replaced the icon under (x, y). */
gboolean drop_file(GtkIconView *view, gint x, gint y, GtkSelectionData *seldata)
{
  /* a save that hands events to the main loop reads the rows we would change */
  if (is_busy()) return FALSE;

  std::string uri = first_dropped_line(seldata);
  if (uri.empty()) return FALSE;

  GErrorPtr error;
  GCharPtr filename(g_filename_from_uri(uri.c_str(), nullptr, out_ptr(error)));
  if (!filename) {
    GCharPtr text(g_strdup_printf("g_filename_from_uri():%s\n", error->message));
    report_error(text.get());
    return FALSE;
  }
  if (g_file_test(filename.get(), G_FILE_TEST_IS_SYMLINK)) return FALSE;

  GObjectPtr<GdkPixbuf> pixbuf(load_icon(filename.get()));

  gint bx = 0, by = 0;
  gtk_icon_view_convert_widget_to_bin_window_coords(view, x, y, &bx, &by);
  TreePathPtr path(gtk_icon_view_get_path_at_pos(view, bx, by));
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  if (!path || !view_to_store_iter(view, path.get(), &iter)) return FALSE;

  gtk_icon_view_set_drag_dest_item(view, path.get(), GTK_ICON_VIEW_DROP_INTO);
  if (!pixbuf) return FALSE;
  replace_row(model, &iter, pixbuf.get(), filename.get());
  return TRUE;
}

}  // namespace

void add_dropped_icon(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                      GtkSelectionData *seldata, guint, guint time, gpointer)
{
  gboolean replaced = drop_file(GTK_ICON_VIEW(widget), x, y, seldata);
  gtk_drag_finish(context, replaced, FALSE, time);
  /* The icon view's own handler would hand the data to the list store, which
     takes only its own rows, and finish the drag a second time as failed. */
  g_signal_stop_emission_by_name(widget, "drag_data_received");
}

void on_revert_activate(GtkMenuItem *, gpointer user_data)
{
  if (is_busy()) return;

  GtkIconView *view = GTK_ICON_VIEW(user_data);
  GtkTreePath *raw_path = nullptr;
  if (acount != 0 && gtk_icon_view_get_cursor(view, &raw_path, nullptr)) {
    TreePathPtr path(raw_path);
    GtkTreeModel *model = icon_model();
    GtkTreeIter iter;
    if (view_to_store_iter(view, path.get(), &iter)) {
      gchar *raw_source = nullptr;
      gtk_tree_model_get(model, &iter, C_SOURCE, &raw_source, -1);
      GCharPtr source(raw_source);
      GObjectPtr<GdkPixbuf> pixbuf(source ? load_icon(source.get()) : nullptr);
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, C_PIXBUF, pixbuf.get(), C_NEW, nullptr,
                         C_USED, FALSE, -1);
      acount--;
    }
  }

  if (acount == 0) {
    reset_window_title();
    set_widget_state("revert", FALSE);
    set_widget_state("toolrevert", FALSE);
  }
}

gboolean replace_icon(GtkTreeIter *iter, const char *filename)
{
  if (is_busy()) return FALSE;
  GObjectPtr<GdkPixbuf> pixbuf(load_icon(filename));
  if (!pixbuf) return FALSE;
  replace_row(icon_model(), iter, pixbuf.get(), filename);
  return TRUE;
}
