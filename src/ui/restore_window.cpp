/* File > Restore Originals: the window that lists what the store of
   originals can put back, by theme and icon, and lets the user check what
   to restore. */
#include <gdk/gdkkeysyms.h>

#include <algorithm>

#include "io/store_files.h"
#include "io/user_dirs.h"
#include "theme/lookup.h"
#include "ui/definitions/ikonel_restore_ui.h"
#include "ui/restore_window.h"
#include "util/glib_holders.h"

std::string display(const std::string &path)
{
  GCharPtr shown(g_filename_display_name(path.c_str()));
  return shown.get();
}

std::string file_icon(const KeptFile &file)
{
  GCharPtr base(g_path_get_basename(file.path.c_str()));
  return icon_name(base.get());
}

std::string plural(int n, const char *one, const char *many)
{
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

enum { RESPONSE_RESTORE = 1 };

/* The longest the list is filled before the window gets its turn. */
constexpr gint64 FILL_SLICE_US = 30 * 1000;

/* The folder of the file inside its theme or overlay ("48x48/places"). */
std::string inner_folder(const KeptTheme &theme, const KeptFile &file)
{
  const std::string &root = file.overlay ? theme.overlay_root : theme.theme_dir;
  std::string dir = dirname_of(file.path);
  return dir.size() > root.size() ? dir.substr(root.size() + 1) : ".";
}

/* The files of each theme by icon, grouped once. */
void group_by_icon(RestoreWindow &w)
{
  for (const KeptTheme &theme : w.themes) {
    IconFiles icons;
    for (const KeptFile &file : theme.files) icons[file_icon(file)].push_back(&file);
    w.icons.push_back(std::move(icons));
  }
}

/* What the window says of the records of the store that failed their checks. */
std::string left_out_text(int left_out)
{
  return plural(left_out, "record", "records") + " of the store of originals " +
         (left_out == 1 ? "was" : "were") +
         " left out: " + (left_out == 1 ? "it names" : "they name") +
         " no file of a theme or of a copy that ikonel made.";
}

/* What the list shows, made on a worker from what the store holds. */
void describe(RestoreWindow &w)
{
  group_by_icon(w);
  for (size_t t = 0; t < w.themes.size(); ++t) {
    const KeptTheme &theme = w.themes[t];
    std::string where = display(home_relative(theme.theme_dir));
    if (!theme.overlay_root.empty())
      where += "  (overlay: " + display(home_relative(theme.overlay_root)) + ")";
    w.theme_where.push_back(where);
    std::vector<IconLine> lines;
    /* the files of one icon (its sizes, originals and overlay) are one line */
    for (const auto &[icon, files] : w.icons[t]) {
      std::vector<std::pair<std::string, std::string>> list; /* sort key, folder */
      for (const KeptFile *file : files) {
        std::string folder =
            (file->overlay ? "overlay " : "") + display(inner_folder(theme, *file));
        GCharPtr key(g_utf8_collate_key_for_filename(folder.c_str(), -1));
        list.emplace_back(key.get(), folder);
      }
      /* sizes in the order of their numbers: 16, 22, ..., 128 */
      std::sort(list.begin(), list.end());
      std::string text;
      for (const auto &each : list) text += (text.empty() ? "" : ", ") + each.second;
      lines.push_back({display(icon), text, icon, &files});
    }
    w.lines.push_back(std::move(lines));
  }
}

/* Adds the lines of the list from where it stopped, for at most a slice of
   time; TRUE when the list is whole.  The lines of a theme go in from its
   last to its first: the store finds the place of a row by walking the rows
   before it. */
bool fill_model(RestoreWindow &w)
{
  GtkTreeStore *store = GTK_TREE_STORE(w.model);
  const gint64 until = g_get_monotonic_time() + FILL_SLICE_US;
  for (; w.fill_theme < w.themes.size(); ++w.fill_theme, w.fill_left = size_t(-1)) {
    const size_t t = w.fill_theme;
    if (w.fill_left == size_t(-1)) {
      gtk_tree_store_insert_with_values(
          store, &w.fill_parent, nullptr, -1, R_CHECKED, TRUE, R_MIXED, FALSE, R_NAME,
          display(basename_of(w.themes[t].theme_dir)).c_str(), R_WHERE, w.theme_where[t].c_str(),
          R_THEME, int(t), R_LINE, -1, -1);
      w.fill_left = w.lines[t].size();
    }
    for (; w.fill_left > 0; --w.fill_left) {
      if (g_get_monotonic_time() > until) return false;
      const IconLine &line = w.lines[t][w.fill_left - 1];
      GtkTreeIter child;
      gtk_tree_store_insert_with_values(store, &child, &w.fill_parent, 0, R_CHECKED, TRUE, R_MIXED,
                                        FALSE, R_NAME, line.name.c_str(), R_WHERE,
                                        line.where.c_str(), R_THEME, int(t), R_LINE,
                                        int(w.fill_left - 1), -1);
    }
  }
  return true;
}

bool any_icon_checked(GtkTreeModel *model)
{
  GtkTreeIter parent, child;
  for (gboolean p = gtk_tree_model_get_iter_first(model, &parent); p;
       p = gtk_tree_model_iter_next(model, &parent))
    for (gboolean c = gtk_tree_model_iter_children(model, &child, &parent); c;
         c = gtk_tree_model_iter_next(model, &child)) {
      gboolean checked = FALSE;
      gtk_tree_model_get(model, &child, R_CHECKED, &checked, -1);
      if (checked) return true;
    }
  return false;
}

/* A theme line is checked when all its icons are, mixed when some are. */
void update_theme_line(GtkTreeStore *store, GtkTreeIter *parent)
{
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  int icons = 0, checked = 0;
  GtkTreeIter child;
  for (gboolean c = gtk_tree_model_iter_children(model, &child, parent); c;
       c = gtk_tree_model_iter_next(model, &child)) {
    gboolean on = FALSE;
    gtk_tree_model_get(model, &child, R_CHECKED, &on, -1);
    icons++;
    checked += on ? 1 : 0;
  }
  gtk_tree_store_set(store, parent, R_CHECKED, checked == icons, R_MIXED,
                     checked > 0 && checked < icons, -1);
}

void on_restore_toggled(GtkCellRendererToggle *, gchar *path_text, gpointer data)
{
  auto *w = static_cast<RestoreWindow *>(data);
  GtkTreeStore *store = GTK_TREE_STORE(w->model);
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(w->model, &iter, path_text)) return;
  gboolean checked = FALSE, mixed = FALSE;
  gtk_tree_model_get(w->model, &iter, R_CHECKED, &checked, R_MIXED, &mixed, -1);
  const gboolean now = !checked || mixed;
  GtkTreeIter parent, child;
  if (gtk_tree_model_iter_parent(w->model, &parent, &iter)) {
    gtk_tree_store_set(store, &iter, R_CHECKED, now, -1);
    update_theme_line(store, &parent);
  } else {
    for (gboolean c = gtk_tree_model_iter_children(w->model, &child, &iter); c;
         c = gtk_tree_model_iter_next(w->model, &child))
      gtk_tree_store_set(store, &child, R_CHECKED, now, -1);
    update_theme_line(store, &iter);
  }
  gtk_widget_set_sensitive(w->restore, any_icon_checked(w->model));
}
void on_restore_response(GtkDialog *dialog, gint response, gpointer data)
{
  auto *w = static_cast<RestoreWindow *>(data);
  if (w->busy) return; /* the restore ends the window itself */
  if (response == RESPONSE_RESTORE) {
    restore_checked(*w);
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

/* A window that is closed while it restores stays until the restore is done. */
gboolean on_restore_delete(GtkWidget *, GdkEvent *, gpointer data)
{
  return static_cast<RestoreWindow *>(data)->busy != nullptr;
}

void on_restore_row_activated(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer data)
{
  auto *w = static_cast<RestoreWindow *>(data);
  if (gtk_widget_get_sensitive(w->restore))
    gtk_dialog_response(GTK_DIALOG(w->dialog), RESPONSE_RESTORE);
}

/* The tree view's own keys would activate the check box under the focus
   column for Enter too; here Space checks and Enter restores. */
gboolean on_restore_key_press(GtkWidget *view, GdkEventKey *event, gpointer data)
{
  auto *w = static_cast<RestoreWindow *>(data);
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) return FALSE;
  switch (event->keyval) {
    case GDK_space:
    case GDK_KP_Space: {
      GtkTreePath *path = nullptr;
      gtk_tree_view_get_cursor(GTK_TREE_VIEW(view), &path, nullptr);
      if (!path) return FALSE;
      GCharPtr text(gtk_tree_path_to_string(path));
      gtk_tree_path_free(path);
      on_restore_toggled(nullptr, text.get(), w);
      return TRUE;
    }
    case GDK_Return:
    case GDK_KP_Enter:
    case GDK_ISO_Enter:
      if (gtk_widget_get_sensitive(w->restore))
        gtk_dialog_response(GTK_DIALOG(w->dialog), RESPONSE_RESTORE);
      return TRUE;
    default:
      return FALSE;
  }
}

void add_columns(GtkTreeView *view, RestoreWindow *w)
{
  GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
  g_signal_connect(toggle, "toggled", G_CALLBACK(on_restore_toggled), w);
  gtk_tree_view_insert_column_with_attributes(view, -1, "", toggle, "active", R_CHECKED,
                                              "inconsistent", R_MIXED, nullptr);
  gtk_tree_view_insert_column_with_attributes(
      view, -1, "Theme and icon", gtk_cell_renderer_text_new(), "text", R_NAME, nullptr);
  GtkCellRenderer *where = gtk_cell_renderer_text_new();
  g_object_set(where, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn *column =
      gtk_tree_view_column_new_with_attributes("Where", where, "text", R_WHERE, nullptr);
  gtk_tree_view_column_set_expand(column, TRUE);
  gtk_tree_view_append_column(view, column);
}

/* The lines the list shows at least, whatever the font and the dpi: the
   window's default size is in pixels and holds one line at a high dpi. */
constexpr int LIST_ROWS = 8;

void fit_list_rows(GtkWidget *view, GtkStyle *, gpointer)
{
  GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(view, "Xg"));
  int text = 0;
  pango_layout_get_pixel_size(layout.get(), nullptr, &text);
  gint separator = 0, indicator = 0;
  gtk_widget_style_get(view, "vertical-separator", &separator, nullptr);
  /* the check marks grow with the text too, and may be the taller */
  GList *cells =
      gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0)));
  if (cells) g_object_get(cells->data, "indicator-size", &indicator, nullptr);
  g_list_free(cells);
  const int row = std::max(text, indicator) + 4 + separator;
  /* and the column headers above them */
  gtk_widget_set_size_request(gtk_widget_get_parent(view), -1, (LIST_ROWS + 1) * row + 8);
}

}  // namespace

void update_restore_item(void)
{
  set_widget_state("menurestore", store_has_kept());
}

namespace {

void present_restore_window(RestoreWindow *w);

/* The store has been read on a worker: the window shows what it holds. */
void show_restore_window(RestoreWindow *w)
{
  w->busy.reset();
  if (w->themes.empty()) {
    update_restore_item();
    if (w->left_out)
      report_warning("Nothing to restore: " + left_out_text(w->left_out));
    else
      report_refusal("Nothing to restore: no icon that ikonel replaced has its original kept.");
    return; /* the main window keeps the object until the next opening */
  }
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  if (!add_definition(builder.get(), ikonel_restore_ui)) return;
  w->dialog = builder_widget(builder.get(), "restoredialog");
  w->restore = builder_widget(builder.get(), "restoreok");
  GtkTreeView *view = GTK_TREE_VIEW(builder_widget(builder.get(), "restoreview"));
  w->view = GTK_WIDGET(view);
  builder.reset();
  /* the window owns it from now on */
  g_object_steal_data(G_OBJECT(mwindow), "restore-window");
  g_object_set_data_full(G_OBJECT(w->dialog), "restore-window", w,
                         [](gpointer data) { delete static_cast<RestoreWindow *>(data); });

  w->store.reset(gtk_tree_store_new(R_COLUMNS, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_STRING,
                                    G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT));
  w->model = GTK_TREE_MODEL(w->store.get());
  /* a long list is filled a slice at a time, and shown once whole */
  w->filling = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto *w = static_cast<RestoreWindow *>(data);
        if (!fill_model(*w)) return G_SOURCE_CONTINUE;
        w->filling = 0;
        present_restore_window(w);
        return G_SOURCE_REMOVE;
      },
      w, nullptr);
  w->busy = std::make_unique<BusyGuard>("the originals are being read");
}

/* The list is whole: the window shows it. */
void present_restore_window(RestoreWindow *w)
{
  w->busy.reset();
  GtkTreeView *view = GTK_TREE_VIEW(w->view);
  gtk_tree_view_set_model(view, w->model);
  add_columns(view, w);
  gtk_tree_view_expand_all(view);
  fit_list_rows(w->view, nullptr, nullptr);
  g_signal_connect(view, "style-set", G_CALLBACK(fit_list_rows), nullptr);
  GtkWidget *box = gtk_dialog_get_content_area(GTK_DIALOG(w->dialog));
  if (w->left_out) {
    GtkWidget *bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget *text = gtk_label_new(left_out_text(w->left_out).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_misc_set_alignment(GTK_MISC(text), 0.0, 0.5);
    gtk_buildable_set_name(GTK_BUILDABLE(text), "restoreleftout");
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
  }
  w->progress = gtk_progress_bar_new();
  gtk_widget_set_no_show_all(w->progress, TRUE);
  gtk_box_pack_start(GTK_BOX(box), w->progress, FALSE, FALSE, 0);
  /* a line under the cursor, so that Space toggles and Enter restores at once */
  GtkTreePath *first = gtk_tree_path_new_first();
  gtk_tree_view_set_cursor(view, first, nullptr, FALSE);
  gtk_tree_path_free(first);

  gtk_window_set_transient_for(GTK_WINDOW(w->dialog), GTK_WINDOW(mwindow));
  gtk_window_set_modal(GTK_WINDOW(w->dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(w->dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(w->dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_dialog_set_default_response(GTK_DIALOG(w->dialog), RESPONSE_RESTORE);
  g_signal_connect(w->dialog, "response", G_CALLBACK(on_restore_response), w);
  g_signal_connect(w->dialog, "delete-event", G_CALLBACK(on_restore_delete), w);
  g_signal_connect(view, "row-activated", G_CALLBACK(on_restore_row_activated), w);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_restore_key_press), w);
  gtk_widget_show_all(w->dialog);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

}  // namespace

void on_restore_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  /* the store is read, and its records checked, on a worker */
  auto *w = new RestoreWindow;
  g_object_set_data_full(G_OBJECT(mwindow), "restore-window", w,
                         [](gpointer data) { delete static_cast<RestoreWindow *>(data); });
  w->busy = std::make_unique<BusyGuard>("the originals are being read");
  w->work = std::make_unique<WorkBatch>();
  w->work->add(
      [w] {
        w->themes = kept_themes(&w->left_out);
        describe(*w);
      },
      [w] { show_restore_window(w); });
}

void setup_restore(void)
{
  GtkWidget *item = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "menurestore"));
  g_signal_connect(item, "activate", G_CALLBACK(on_restore_activate), nullptr);
  /* a save may have kept originals since: looked at each time the menu opens */
  g_signal_connect_swapped(gtk_widget_get_parent(item), "map", G_CALLBACK(update_restore_item),
                           nullptr);
  update_restore_item();
}
