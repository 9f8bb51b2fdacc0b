/* File > Restore Originals: putting back the files that Method Two replaced,
   and removing the files it wrote into a per-user overlay. */
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include <gdk/gdkkeysyms.h>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "io/icon_cache.h"
#include "io/originals.h"
#include "io/safe_read.h"
#include "save/writers.h"
#include "theme/lookup.h"
#include "ui/definitions/ikonel_restore_ui.h"

namespace {

enum { R_CHECKED, R_MIXED, R_NAME, R_WHERE, R_THEME, R_ICON, R_COLUMNS };
enum { RESPONSE_RESTORE = 1 };

/* One open window: what the store held when it opened, and its widgets. */
struct RestoreWindow {
  GtkWidget *dialog = nullptr;
  GtkTreeModel *model = nullptr; /* owned by the view */
  GtkWidget *restore = nullptr;
  std::vector<KeptTheme> themes;
};

/* What one restore did, for the one message that says it. */
struct RestoreOutcome {
  int icons = 0, put_back = 0, removed = 0;
  std::vector<std::string> failed;     /* "file: reason" */
  std::vector<std::string> unrefreshed; /* the cache refreshes that failed */
  std::set<std::pair<std::string, std::string>> tried; /* theme folder, icon name */
};

std::string display(const std::string &path)
{
  GCharPtr shown(g_filename_display_name(path.c_str()));
  return shown.get();
}

std::string basename_of(const std::string &path)
{
  GCharPtr base(g_path_get_basename(path.c_str()));
  return base.get();
}

std::string dirname_of(const std::string &path)
{
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

std::string real_or_self(const std::string &path)
{
  char *real = realpath(path.c_str(), nullptr);
  std::string out = real ? real : path;
  free(real);
  return out;
}

std::string file_icon(const KeptFile &file)
{
  return icon_name(basename_of(file.path).c_str());
}

/* The folder of the file inside its theme or overlay ("48x48/places"). */
std::string inner_folder(const KeptTheme &theme, const KeptFile &file)
{
  const std::string &root = file.overlay ? theme.overlay_root : theme.theme_dir;
  std::string dir = dirname_of(file.path);
  return dir.size() > root.size() ? dir.substr(root.size() + 1) : ".";
}

std::vector<const KeptFile *> icon_files(const KeptTheme &theme, const std::string &icon)
{
  std::vector<const KeptFile *> out;
  for (const KeptFile &file : theme.files)
    if (file_icon(file) == icon) out.push_back(&file);
  return out;
}

std::string plural(int n, const char *one, const char *many)
{
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void fill_model(RestoreWindow &w)
{
  GtkTreeStore *store = GTK_TREE_STORE(w.model);
  for (size_t t = 0; t < w.themes.size(); ++t) {
    const KeptTheme &theme = w.themes[t];
    GtkTreeIter parent;
    std::string where = display(home_relative(theme.theme_dir));
    if (!theme.overlay_root.empty())
      where += "  (overlay: " + display(home_relative(theme.overlay_root)) + ")";
    gtk_tree_store_insert_with_values(store, &parent, nullptr, -1, R_CHECKED, TRUE, R_MIXED, FALSE,
                                      R_NAME, display(basename_of(theme.theme_dir)).c_str(),
                                      R_WHERE, where.c_str(), R_THEME, int(t), R_ICON, "", -1);
    /* the files of one icon (its sizes, originals and overlay) are one line */
    std::map<std::string, std::vector<std::string>> folders;
    for (const KeptFile &file : theme.files)
      folders[file_icon(file)].push_back((file.overlay ? "overlay " : "") +
                                         display(inner_folder(theme, file)));
    for (auto &[icon, list] : folders) {
      /* sizes in the order of their numbers: 16, 22, ..., 128 */
      std::sort(list.begin(), list.end(), [](const std::string &a, const std::string &b) {
        GCharPtr ka(g_utf8_collate_key_for_filename(a.c_str(), -1));
        GCharPtr kb(g_utf8_collate_key_for_filename(b.c_str(), -1));
        return strcmp(ka.get(), kb.get()) < 0;
      });
      std::string text;
      for (const std::string &folder : list) text += (text.empty() ? "" : ", ") + folder;
      GtkTreeIter child;
      gtk_tree_store_insert_with_values(store, &child, &parent, -1, R_CHECKED, TRUE, R_MIXED,
                                        FALSE, R_NAME, display(icon).c_str(), R_WHERE,
                                        text.c_str(), R_THEME, int(t), R_ICON, icon.c_str(), -1);
    }
  }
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

void restore_icon(const KeptTheme &theme, const std::string &icon, RestoreOutcome &outcome,
                  bool &originals, bool &overlay)
{
  bool whole = true;
  for (const KeptFile *file : icon_files(theme, icon)) {
    GErrorPtr error;
    if (!restore_kept_file(theme, *file, out_ptr(error))) {
      outcome.failed.push_back(error->message);
      whole = false;
      continue;
    }
    (file->overlay ? outcome.removed : outcome.put_back)++;
    (file->overlay ? overlay : originals) = true;
  }
  if (whole) outcome.icons++;
  outcome.tried.insert({theme.theme_dir, icon});
}

void refresh(const std::string &folder, RestoreOutcome &outcome)
{
  /* an overlay that is gone altogether is a change that programs see themselves */
  if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return;
  GErrorPtr error;
  if (!refresh_theme_cache(folder, out_ptr(error))) outcome.unrefreshed.push_back(error->message);
}

/* The shown icons of the theme in use that were put back show their files
   again, unless they have a replacement that is not saved yet. */
void reshow_restored_icons(const RestoreOutcome &outcome)
{
  if (current_theme.empty()) return;
  const std::string theme = real_or_self(current_theme);
  std::set<std::string> unsaved;
  for (const ReplacedIcon &icon : replaced_icons()) unsaved.insert(icon.sname);
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar *raw_source = nullptr, *raw_sname = nullptr;
    gtk_tree_model_get(model, &iter, C_SOURCE, &raw_source, C_SNAME, &raw_sname, -1);
    GCharPtr source(raw_source), sname(raw_sname);
    if (!source || (sname && unsaved.count(sname.get()))) continue;
    std::string icon = icon_name(basename_of(source.get()).c_str());
    if (!outcome.tried.count({theme, icon})) continue;
    GObjectPtr<GdkPixbuf> picture(load_picture(source.get(), 48, 48, nullptr));
    if (picture) gtk_list_store_set(GTK_LIST_STORE(model), &iter, C_PIXBUF, picture.get(), -1);
  }
}

void report(const RestoreOutcome &outcome, const std::vector<KeptTheme> &themes)
{
  std::string what = "Restored " + plural(outcome.icons, "icon", "icons");
  std::vector<std::string> parts;
  if (outcome.put_back) parts.push_back(plural(outcome.put_back, "original", "originals") + " put back");
  if (outcome.removed) parts.push_back(plural(outcome.removed, "overlay file", "overlay files") + " removed");
  for (size_t i = 0; i < parts.size(); ++i) what += (i ? ", " : ": ") + parts[i];

  if (!outcome.failed.empty()) {
    int failed_icons = int(outcome.tried.size()) - outcome.icons;
    std::vector<std::string> details = outcome.failed;
    if (outcome.icons) details.insert(details.begin(), what + ".");
    report_failure(plural(failed_icons, "icon", "icons") + " could not be restored", details);
  } else if (!outcome.unrefreshed.empty()) {
    report_warning(what + "; running programs may show the old icons until they restart",
                   outcome.unrefreshed);
  } else {
    report_done(what, themes.size() == 1 ? themes[0].theme_dir : std::string());
  }
}

/* FALSE when it was refused and the window stays. */
bool restore_checked(RestoreWindow &w)
{
  if (is_busy()) {
    report_busy();
    return false;
  }
  RestoreOutcome outcome;
  std::vector<KeptTheme> touched;
  GtkTreeIter parent, child;
  for (gboolean p = gtk_tree_model_get_iter_first(w.model, &parent); p;
       p = gtk_tree_model_iter_next(w.model, &parent)) {
    int t = 0;
    gtk_tree_model_get(w.model, &parent, R_THEME, &t, -1);
    const KeptTheme &theme = w.themes[t];
    bool originals = false, overlay = false;
    for (gboolean c = gtk_tree_model_iter_children(w.model, &child, &parent); c;
         c = gtk_tree_model_iter_next(w.model, &child)) {
      gboolean checked = FALSE;
      gchar *raw = nullptr;
      gtk_tree_model_get(w.model, &child, R_CHECKED, &checked, R_ICON, &raw, -1);
      GCharPtr icon(raw);
      if (checked) restore_icon(theme, icon.get(), outcome, originals, overlay);
    }
    if (originals) refresh(theme.theme_dir, outcome);
    if (overlay) refresh(theme.overlay_root, outcome);
    if (originals || overlay) touched.push_back(theme);
  }
  reshow_restored_icons(outcome);
  report(outcome, touched);
  update_restore_item();
  return true;
}

void on_restore_response(GtkDialog *dialog, gint response, gpointer data)
{
  auto *w = static_cast<RestoreWindow *>(data);
  if (response == RESPONSE_RESTORE && !restore_checked(*w)) return;
  gtk_widget_destroy(GTK_WIDGET(dialog));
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
  gtk_tree_view_insert_column_with_attributes(view, -1, "Theme and icon",
                                              gtk_cell_renderer_text_new(), "text", R_NAME,
                                              nullptr);
  GtkCellRenderer *where = gtk_cell_renderer_text_new();
  g_object_set(where, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
      "Where", where, "text", R_WHERE, nullptr);
  gtk_tree_view_column_set_expand(column, TRUE);
  gtk_tree_view_append_column(view, column);
}

}  // namespace

void update_restore_item(void)
{
  set_widget_state("menurestore", !kept_themes().empty());
}

void on_restore_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  auto window = std::make_unique<RestoreWindow>();
  window->themes = kept_themes();
  if (window->themes.empty()) {
    update_restore_item();
    report_refusal("Nothing to restore: no icon that ikonel replaced has its original kept.");
    return;
  }
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  gtk_builder_add_from_string(builder.get(), ikonel_restore_ui, -1, nullptr);
  RestoreWindow *w = window.get();
  w->dialog = builder_widget(builder.get(), "restoredialog");
  w->restore = builder_widget(builder.get(), "restoreok");
  GtkTreeView *view = GTK_TREE_VIEW(builder_widget(builder.get(), "restoreview"));
  builder.reset();
  g_object_set_data_full(G_OBJECT(w->dialog), "restore-window", window.release(),
                         [](gpointer data) { delete static_cast<RestoreWindow *>(data); });

  GObjectPtr<GtkTreeStore> store(gtk_tree_store_new(R_COLUMNS, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN,
                                                    G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT,
                                                    G_TYPE_STRING));
  w->model = GTK_TREE_MODEL(store.get());
  gtk_tree_view_set_model(view, w->model);
  fill_model(*w);
  add_columns(view, w);
  gtk_tree_view_expand_all(view);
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
  g_signal_connect(view, "row-activated", G_CALLBACK(on_restore_row_activated), w);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_restore_key_press), w);
  gtk_widget_show_all(w->dialog);
  gtk_widget_grab_focus(GTK_WIDGET(view));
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
