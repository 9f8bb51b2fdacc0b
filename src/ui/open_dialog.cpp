/* The Open dialog: theme discovery, the theme and context lists. */
#include "ui/open_dialog.h"

#include <algorithm>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "io/user_dirs.h"
#include "theme/theme_index.h"
#include "ui/definitions/ikonel_open_ui.h"

namespace {

enum { OPEN_PIXBUF, OPEN_NAME, OPEN_COLUMNS };

void append_theme_row(GtkListStore *store, GdkPixbuf *pixbuf, const char *text)
{
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(store, &iter, -1, OPEN_PIXBUF, pixbuf, OPEN_NAME, text, -1);
}

/* One theme folder gets a row and an entry of theme_list together, or neither. */
void scan_theme_folder(const std::string &folder, GtkListStore *store)
{
  GErrorPtr error;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, out_ptr(error)));
  if (!dir) {
    /* most users have no ~/.icons */
    if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
      _display_message("Directory Open Error:", error.get());
    return;
  }
  for (;;) {
    while (gtk_events_pending()) gtk_main_iteration();
    const char *name = g_dir_read_name(dir.get());
    if (!name) break;
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    if (!g_file_test(path.get(), G_FILE_TEST_IS_DIR)) continue;
    GCharPtr index(g_build_filename(path.get(), "index.theme", nullptr));
    if (!g_file_test(index.get(), G_FILE_TEST_EXISTS)) continue;
    int is_valid = 0;
    GCharPtr sample(check_icon_theme(path.get(), &is_valid));
    if (!is_valid) continue;
    GErrorPtr load_error;
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_file_at_size(sample.get(), 32, 32, out_ptr(load_error)));
    if (!pixbuf) {
      g_print("Pixbuf Load Error:%s\n", load_error->message);
      continue;
    }
    GCharPtr shown(g_filename_display_name(name));
    append_theme_row(store, pixbuf.get(), shown.get());
    theme_list.push_back(path.get());
  }
}

void fill_context_list(GtkComboBox *combo, const std::vector<IconProperties> &table)
{
  gtk_widget_set_sensitive(GTK_WIDGET(combo), TRUE);
  GObjectPtr<GtkListStore> store(gtk_list_store_new(1, G_TYPE_STRING));
  gtk_combo_box_set_model(combo, GTK_TREE_MODEL(store.get()));
  GtkCellLayout *layout = GTK_CELL_LAYOUT(combo);
  gtk_cell_layout_clear(layout);
  GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(layout, renderer, TRUE);
  gtk_cell_layout_add_attribute(layout, renderer, "text", 0);

  std::vector<std::string> seen;
  for (const IconProperties &record : table) {
    seen.push_back(record.context);
    if (!sort_context_list(seen, record.context.c_str())) {
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(store.get(), &iter, -1, 0, record.context.c_str(), -1);
    }
  }
}

}  // namespace

void on_open_activate(GtkMenuItem *, gpointer)
{
  /* choosing another context stops the one that is loading */
  cancel_context_load();
  /* a scan or a save is handing events to the main loop: it owns theme_list */
  if (is_busy()) return;

  GdkDisplay *display = gdk_display_get_default();
  GdkCursor *watch = gdk_cursor_new_from_name(display, "watch");
  if (!watch) watch = gdk_cursor_new_for_display(display, GDK_WATCH);
  gdk_window_set_cursor(gtk_widget_get_window(mwindow), watch);
  gdk_cursor_unref(watch);

  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  gtk_builder_add_from_string(builder.get(), ikonel_open_ui, -1, nullptr);
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *dialog = builder_widget(builder.get(), "dialog1");
  GtkWidget *combobox1 = builder_widget(builder.get(), "combobox1");
  GtkWidget *combobox2 = builder_widget(builder.get(), "combobox2");
  GtkWidget *button2 = builder_widget(builder.get(), "button2");
  builder.reset();

  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(mwindow));
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_title(GTK_WINDOW(dialog), g_dgettext("gtk20", "Open"));

  GObjectPtr<GtkTreeModel> model(create_model_open());
  gtk_combo_box_set_model(GTK_COMBO_BOX(combobox1), model.get());
  fill_model_open(combobox1, combobox2, model.get());
  gtk_combo_box_set_row_separator_func(GTK_COMBO_BOX(combobox1), combo_separator, nullptr, nullptr);
  model.reset();

  GtkCellLayout *layout = GTK_CELL_LAYOUT(combobox1);
  gtk_cell_layout_clear(layout);
  GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
  gtk_cell_renderer_set_fixed_size(icon, 32, 32);
  gtk_cell_renderer_set_padding(icon, 0, 0);
  gtk_cell_layout_pack_start(layout, icon, TRUE);
  gtk_cell_layout_add_attribute(layout, icon, "pixbuf", OPEN_PIXBUF);
  GtkCellRenderer *text = gtk_cell_renderer_text_new();
  gtk_cell_renderer_set_fixed_size(text, 100, -1);
  gtk_cell_layout_pack_start(layout, text, TRUE);
  gtk_cell_layout_add_attribute(layout, text, "text", OPEN_NAME);

  g_signal_connect(combobox1, "changed", G_CALLBACK(get_selected_theme), combobox2);
  /* the context is read before the dialog goes */
  g_signal_connect(button2, "clicked", G_CALLBACK(open_icon_theme), combobox2);
  g_signal_connect_swapped(button2, "clicked", G_CALLBACK(gtk_widget_destroy), dialog);

  gtk_widget_show_all(dialog);
  gdk_window_set_cursor(gtk_widget_get_window(mwindow), nullptr);
}

GtkTreeModel *create_model_open(void)
{
  return GTK_TREE_MODEL(gtk_list_store_new(OPEN_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING));
}

void fill_model_open(GtkWidget *widget1, GtkWidget *widget2, GtkTreeModel *model)
{
  GtkListStore *store = GTK_LIST_STORE(model);
  theme_list.clear();
  {
    /* the scan hands events to the main loop; nothing may rebuild theme_list,
       change the theme in use or close the main window meanwhile */
    BusyGuard busy;
    for (const std::string &folder : theme_search_folders()) scan_theme_folder(folder, store);
  }
  append_theme_row(store, nullptr, "separator");
  append_theme_row(store, nullptr, "other...");

  if (!current_theme.empty()) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget1), set_active_theme());
    get_selected_theme(widget1, widget2);
  }
}

int set_active_theme(void)
{
  auto found = std::find(theme_list.begin(), theme_list.end(), current_theme);
  return found == theme_list.end() ? -1 : int(found - theme_list.begin());
}

gboolean combo_separator(GtkTreeModel *model, GtkTreeIter *iter, gpointer)
{
  gchar *raw = nullptr;
  gtk_tree_model_get(model, iter, OPEN_NAME, &raw, -1);
  GCharPtr text(raw);
  return g_strcmp0(text.get(), "separator") == 0;
}

void get_selected_theme(GtkWidget *widget, gpointer user_data)
{
  /* theme_list is being rebuilt under a running scan */
  if (is_busy()) return;
  int active = gtk_combo_box_get_active(GTK_COMBO_BOX(widget));
  if (active < 0) return;

  const int themes = int(theme_list.size());
  std::string folder;
  if (active > themes) {
    GCharPtr other(get_other_theme(widget));
    if (other) folder = other.get();
  } else if (active < themes) {
    folder = theme_list[active];
  }
  current_theme = folder;
  if (folder.empty()) return;
  backup_theme = current_theme;

  std::vector<IconProperties> table;
  if (read_icon_theme(table, current_theme.c_str()))
    fill_context_list(GTK_COMBO_BOX(user_data), table);
}

char *get_other_theme(GtkWidget *widget)
{
  GtkComboBox *combo = GTK_COMBO_BOX(widget);
  gtk_widget_set_sensitive(widget, FALSE);
  GtkWidget *chooser = gtk_file_chooser_dialog_new(
      g_dgettext("gtk20", "Open"), GTK_WINDOW(mwindow), GTK_FILE_CHOOSER_ACTION_OPEN,
      GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "theme");
  gtk_file_filter_add_pattern(filter, "*.theme");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);

  GCharPtr file;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
    file.reset(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
  gtk_widget_destroy(chooser);
  gtk_widget_set_sensitive(widget, TRUE);
  if (!file) {
    gtk_combo_box_set_active(combo, -1);
    return nullptr;
  }

  GCharPtr folder(g_path_get_dirname(file.get()));
  /* a widget of its own only to render the stock icon with */
  GObjectPtr<GtkWidget> cellview(GTK_WIDGET(g_object_ref_sink(gtk_cell_view_new())));
  GObjectPtr<GdkPixbuf> icon(
      gtk_widget_render_icon(cellview.get(), GTK_STOCK_DIRECTORY, GTK_ICON_SIZE_DND, nullptr));
  gtk_widget_destroy(cellview.get());

  GCharPtr shown(g_filename_display_basename(folder.get()));
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(GTK_LIST_STORE(gtk_combo_box_get_model(combo)), &iter, 0,
                                    OPEN_PIXBUF, icon.get(), OPEN_NAME, shown.get(), -1);
  theme_list.insert(theme_list.begin(), folder.get());
  gtk_combo_box_set_active(combo, 0);
  return folder.release();
}

int sort_context_list(const std::vector<std::string> &list, const char *data)
{
  return std::count(list.begin(), list.end(), data) > 1;
}
