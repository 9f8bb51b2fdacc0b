/* Loading the icons of one context into the icon view. */
#include <algorithm>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "theme/theme_index.h"

namespace {

const char *const valid_size[] = {"48", "128"};

bool has_valid_size(const IconProperties &record)
{
  return std::any_of(std::begin(valid_size), std::end(valid_size),
                     [&](const char *size) { return record.size == size; });
}

bool is_icon_file_name(const char *name)
{
  return g_str_has_suffix(name, ".png") || g_str_has_suffix(name, ".svg");
}

/* A link gets no row; the writer re-creates it from these two names. */
void record_link(const char *path, const char *name)
{
  GCharPtr target(g_file_read_link(path, nullptr));
  if (!target) return; /* removed since it was listed */
  GCharPtr target_name(g_path_get_basename(target.get()));
  GCharPtr target_sname(remove_suffix(target_name.get()));
  GCharPtr link_sname(remove_suffix(name));
  flist.push_back(target_sname.get());
  llist.push_back(link_sname.get());
}

void report_unloaded(int count, const char *first)
{
  GCharPtr text(
      count == 1 ? g_strdup_printf("1 icon file could not be loaded and is not shown:\n%s", first)
                 : g_strdup_printf("%d icon files could not be loaded and are not shown, "
                                   "the first:\n%s",
                                   count, first));
  show_message(text.get(), GTK_MESSAGE_WARNING);
}

}  // namespace

void open_icon_theme(GtkButton *, gpointer user_data)
{
  /* a running save reads the model, the theme, the context and the link lists */
  if (is_busy()) return;
  GtkComboBox *combo = GTK_COMBO_BOX(user_data);
  GtkTreeIter active;
  if (!gtk_combo_box_get_active_iter(combo, &active)) return;
  gchar *raw = nullptr;
  gtk_tree_model_get(gtk_combo_box_get_model(combo), &active, 0, &raw, -1);
  GCharPtr context(raw);

  std::vector<IconProperties> table;
  if (!read_icon_theme(table, current_theme.c_str())) return;
  auto found = std::find_if(table.begin(), table.end(), [&](const IconProperties &record) {
    return record.context == context.get() && has_valid_size(record);
  });
  if (found == table.end()) {
    show_message("Theme not have a valid icon size\nCheck \"index.theme\" file",
                 GTK_MESSAGE_WARNING);
    return;
  }
  GCharPtr folder(g_build_filename(current_theme.c_str(), found->directory.c_str(), nullptr));
  if (!open_icons(folder.get())) return;
  acount = 0;
  current_context = context.get();
}

gboolean open_icons(const char *fullpath)
{
  GErrorPtr error;
  GDirPtr dir(g_dir_open(fullpath, 0, out_ptr(error)));
  if (!dir) {
    _display_message("Directory Open Error", error.get());
    return FALSE;
  }
  /* Thousands of rows: the view is detached and the store sorted once at the end,
     instead of both doing their work at every row. */
  GtkIconView *view = GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview"));
  GObjectPtr<GtkTreeModel> model = ref_object(gtk_icon_view_get_model(view));
  gtk_icon_view_set_model(view, nullptr);
  GtkListStore *store = GTK_LIST_STORE(model.get());
  GtkTreeSortable *sortable = GTK_TREE_SORTABLE(store);
  gtk_tree_sortable_set_sort_column_id(sortable, GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID,
                                       GTK_SORT_ASCENDING);
  gtk_list_store_clear(store);
  flist.clear();
  llist.clear();

  int unloaded = 0;
  GCharPtr first_unloaded;
  while (const char *name = g_dir_read_name(dir.get())) {
    if (!is_icon_file_name(name)) continue;
    GCharPtr path(g_build_filename(fullpath, name, nullptr));
    if (g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK)) {
      record_link(path.get(), name);
      continue;
    }
    /* names that are not UTF-8 are shown under a substitute; C_SOURCE keeps the real one */
    GCharPtr shown(g_filename_display_name(name));
    GErrorPtr load_error;
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_file_at_size(path.get(), 48, 48, out_ptr(load_error)));
    if (!pixbuf) {
      /* one bar for the whole load, not one per file */
      g_log(G_LOG_DOMAIN, G_LOG_LEVEL_CRITICAL, "Pixbuf Load Error:%s\n", load_error->message);
      if (unloaded++ == 0) first_unloaded.reset(g_strdup(shown.get()));
      continue;
    }
    /* the writers join C_SNAME into paths, so it keeps the file's own bytes */
    GCharPtr sname(remove_suffix(name));
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store, &iter, -1, C_PIXBUF, pixbuf.get(), C_NAME, shown.get(),
                                      C_SNAME, sname.get(), C_SOURCE, path.get(), C_NEW, nullptr,
                                      C_USED, FALSE, -1);
  }
  dir.reset();
  gtk_tree_sortable_set_sort_column_id(sortable, C_NAME, GTK_SORT_ASCENDING);
  gtk_icon_view_set_model(view, model.get());

  GCharPtr theme(g_filename_display_basename(current_theme.c_str()));
  GCharPtr title(g_strconcat("ikonel", "-(", theme.get(), ")", nullptr));
  gtk_window_set_title(GTK_WINDOW(mwindow), title.get());
  if (unloaded) report_unloaded(unloaded, first_unloaded.get());
  return TRUE;
}

void setup_icon_view(void) {}
