/* Finding icons by name, and replacing them without dragging. */
#include <algorithm>
#include <map>
#include <set>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "app/settings.h"
#include "icons/icon_filter.h"
#include "icons/preview_pane.h"
#include "io/safe_read.h"
#include "theme/lookup.h"

namespace {

const char LAST_FOLDER_KEY[] = "replace_folder";
const int CHOOSER_PREVIEW_SIZE = 128;

struct TreePathDeleter {
  void operator()(GtkTreePath *path) const { gtk_tree_path_free(path); }
};
using TreePathPtr = std::unique_ptr<GtkTreePath, TreePathDeleter>;
struct RowReferenceDeleter {
  void operator()(GtkTreeRowReference *ref) const { gtk_tree_row_reference_free(ref); }
};
using RowReferencePtr = std::unique_ptr<GtkTreeRowReference, RowReferenceDeleter>;

GtkIconView *icon_view()
{
  return GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview"));
}

std::string plural(int count, const char *one, const char *many)
{
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string base_name(const std::string &path)
{
  GCharPtr base(g_path_get_basename(path.c_str()));
  return base.get();
}

std::string display_base_name(const std::string &path)
{
  GCharPtr shown(g_filename_display_basename(path.c_str()));
  return shown.get();
}

/* The lower-case file name suffixes of the picture formats GdkPixbuf loads. */
std::set<std::string> picture_suffixes()
{
  std::set<std::string> suffixes;
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *f = formats; f; f = f->next) {
    GStrvPtr extensions(gdk_pixbuf_format_get_extensions(static_cast<GdkPixbufFormat *>(f->data)));
    for (gchar **e = extensions.get(); e && *e; e++) suffixes.insert(*e);
  }
  g_slist_free(formats);
  return suffixes;
}

std::string lower_suffix(const std::string &file_name)
{
  size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  GCharPtr lower(g_ascii_strdown(file_name.c_str() + dot + 1, -1));
  return lower.get();
}

/* The icon a picture stands for: its file name without a picture suffix
   ("folder.jpeg" is folder, "org.gnome.Usage.svg" is org.gnome.Usage). */
std::string picture_icon_name(const std::string &file_name, const std::set<std::string> &suffixes)
{
  std::string suffix = lower_suffix(file_name);
  if (!suffix.empty() && suffixes.count(suffix))
    return file_name.substr(0, file_name.size() - suffix.size() - 1);
  return icon_name(file_name.c_str());
}

/* The pictures of a dropped or chosen folder, by name: regular files with a
   picture suffix, not hidden, not links (as a drop refuses links). */
std::vector<std::string> folder_pictures(const std::string &folder,
                                         const std::set<std::string> &suffixes)
{
  std::vector<std::string> pictures;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  if (!dir) return pictures;
  while (const char *name = g_dir_read_name(dir.get())) {
    if (name[0] == '.' || !suffixes.count(lower_suffix(name))) continue;
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    if (g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK) ||
        !g_file_test(path.get(), G_FILE_TEST_IS_REGULAR))
      continue;
    pictures.push_back(path.get());
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

/* Of two pictures for one icon, an SVG serves every size, and the writers
   copy it where the theme has an SVG. */
bool better_picture(const std::string &candidate, const std::string &held)
{
  return lower_suffix(candidate) == "svg" && lower_suffix(held) != "svg";
}

/* The alias matches said in a bar's headline: a few, then how many more. */
std::string alias_summary(const std::vector<std::string> &by_alias)
{
  const size_t shown = 3;
  std::string text;
  for (size_t i = 0; i < by_alias.size() && i < shown; ++i) text += (i ? "; " : " (") + by_alias[i];
  if (by_alias.size() > shown) text += "; " + std::to_string(by_alias.size() - shown) + " more";
  return text.empty() ? text : text + ")";
}

/* The outcome of a replacement by names.  caveats: "icon: what some of its
   sizes keep", one per replaced icon that has one; by_alias: "folder.svg
   replaced folder-blue (as its alias folder)"; not_taken: the pictures an
   icon matched but did not take, with the reason. */
struct NameMatches {
  int replaced = 0;
  int pictures = 0;
  std::vector<std::string> unmatched, not_taken, caveats, by_alias;
};

void report_matches(const NameMatches &m)
{
  std::string done = "Replaced " + plural(m.replaced, "icon", "icons");
  std::vector<std::string> reservations;
  if (!m.unmatched.empty())
    reservations.push_back(plural(m.unmatched.size(), "picture", "pictures") +
                           " matched no icon by name");
  if (!m.not_taken.empty())
    reservations.push_back(m.not_taken.size() == 1
                               ? std::string("1 match was not used")
                               : plural(m.not_taken.size(), "match", "matches") + " were not used");
  if (!m.caveats.empty())
    reservations.push_back(m.caveats.size() == 1 ? std::string("1 icon keeps some of its sizes")
                                                 : std::to_string(m.caveats.size()) +
                                                       " icons keep some of their sizes");
  if (reservations.empty()) {
    report_done(done + ": every picture matched an icon by name" + alias_summary(m.by_alias) + ".");
    return;
  }
  if (m.replaced == 0 && m.not_taken.empty() &&
      static_cast<int>(m.unmatched.size()) == m.pictures) {
    report_warning("No picture has the name of an icon of this context; these matched nothing:",
                   m.unmatched, BarLife::UNTIL_ICONS_CHANGE);
    return;
  }
  std::vector<std::string> details = m.unmatched;
  for (const auto *more : {&m.not_taken, &m.caveats, &m.by_alias})
    details.insert(details.end(), more->begin(), more->end());
  std::string headline = done;
  for (size_t i = 0; i < reservations.size(); ++i)
    headline += (i == 0 ? "; " : i + 1 == reservations.size() ? ", and " : ", ") + reservations[i];
  report_warning(headline + ":", details, BarLife::UNTIL_ICONS_CHANGE);
}

/* The row of the store that the view's selection, or else its cursor, is on. */
bool selected_store_row(GtkTreeIter *store_iter)
{
  GtkIconView *view = icon_view();
  std::vector<GtkTreeIter> selected = selected_store_rows(view);
  if (!selected.empty()) {
    *store_iter = selected.front();
    return true;
  }
  GtkTreePath *raw = nullptr;
  if (!gtk_icon_view_get_cursor(view, &raw, nullptr)) return false;
  TreePathPtr cursor(raw);
  return view_to_store_iter(view, cursor.get(), store_iter);
}

std::string row_text(GtkTreeModel *model, GtkTreeIter *iter, int column)
{
  gchar *raw = nullptr;
  gtk_tree_model_get(model, iter, column, &raw, -1);
  GCharPtr text(raw);
  return text ? text.get() : "";
}

void update_chooser_preview(GtkFileChooser *chooser, gpointer user_data)
{
  GCharPtr path(gtk_file_chooser_get_preview_filename(chooser));
  GObjectPtr<GdkPixbuf> picture;
  if (path && !g_file_test(path.get(), G_FILE_TEST_IS_DIR))
    picture.reset(load_picture(path.get(), CHOOSER_PREVIEW_SIZE, CHOOSER_PREVIEW_SIZE, nullptr));
  gtk_image_set_from_pixbuf(GTK_IMAGE(user_data), picture.get());
  gtk_file_chooser_set_preview_widget_active(chooser, picture != nullptr);
}

void show_hidden_folders(GtkWidget *dialog, gpointer)
{
  gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(dialog), TRUE);
}

void add_filter(GtkFileChooser *chooser, const char *name, const char *mime, const char *pattern)
{
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name);
  if (mime) {
    gtk_file_filter_add_mime_type(filter, mime);
    gtk_file_filter_add_pattern(filter, pattern);
  } else {
    gtk_file_filter_add_pixbuf_formats(filter);
  }
  gtk_file_chooser_add_filter(chooser, filter);
}

GtkWidget *create_replace_chooser(const std::string &icon)
{
  std::string title = icon.empty() ? "Replace Icons by Name" : "Replace " + icon;
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(mwindow), GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  /* the chooser reads the user's saved choice of hidden files when it is
     mapped; themes live in hidden folders, so they are shown after that */
  g_signal_connect_after(dialog, "map", G_CALLBACK(show_hidden_folders), nullptr);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filter(chooser, "All pictures", nullptr, nullptr);
  add_filter(chooser, "PNG pictures", "image/png", "*.png");
  add_filter(chooser, "SVG pictures", "image/svg+xml", "*.svg");

  GtkWidget *preview = gtk_image_new();
  gtk_widget_set_size_request(preview, CHOOSER_PREVIEW_SIZE + 8, -1);
  gtk_file_chooser_set_preview_widget(chooser, preview);
  g_signal_connect(dialog, "update-preview", G_CALLBACK(update_chooser_preview), preview);

  std::optional<std::string> last = setting_get(LAST_FOLDER_KEY);
  const char *start =
      last && g_file_test(last->c_str(), G_FILE_TEST_IS_DIR) ? last->c_str() : g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, start);
  return dialog;
}

/* Replace needs icons to replace. */
void follow_rows(GtkTreeModel *model)
{
  gboolean any = gtk_tree_model_iter_n_children(model, nullptr) > 0;
  set_widget_state("menureplace", any);
  set_widget_state("toolreplace", any);
}

void on_store_row_inserted(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *, gpointer)
{
  follow_rows(model);
}

void on_store_row_deleted(GtkTreeModel *model, GtkTreePath *, gpointer)
{
  follow_rows(model);
}

}  // namespace

int replace_by_names(const std::vector<std::string> &files)
{
  if (is_busy()) {
    report_busy();
    return 0;
  }
  const std::set<std::string> suffixes = picture_suffixes();
  std::vector<std::string> pictures;
  for (const std::string &file : files) {
    if (g_file_test(file.c_str(), G_FILE_TEST_IS_DIR)) {
      std::vector<std::string> inside = folder_pictures(file, suffixes);
      pictures.insert(pictures.end(), inside.begin(), inside.end());
    } else {
      pictures.push_back(file);
    }
  }
  if (pictures.empty()) {
    report_refusal("There is no picture to replace icons with.");
    return 0;
  }

  std::map<std::string, std::string> by_name;
  for (const std::string &picture : pictures) {
    std::string name = picture_icon_name(base_name(picture), suffixes);
    auto held = by_name.find(name);
    if (held == by_name.end())
      by_name.emplace(name, picture);
    else if (better_picture(picture, held->second))
      held->second = picture;
  }

  /* rows first, replacements after: a replacement must not move the walk */
  GtkTreeModel *model = icon_model();
  std::vector<std::pair<RowReferencePtr, std::string>> matches;
  std::set<std::string> matched_names;
  NameMatches outcome;
  outcome.pictures = int(pictures.size());
  std::vector<std::string> &by_alias = outcome.by_alias, &not_taken = outcome.not_taken;
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    std::string name = row_text(model, &iter, C_SNAME);
    GCharPtr shown(g_filename_display_name(name.c_str()));
    /* the icon's own name wins over its aliases; two aliases are one too many */
    std::vector<std::string> via;
    for (const std::string &alias : icon_aliases_of(name))
      if (by_name.count(alias)) via.push_back(alias);
    auto found = by_name.find(name);
    std::string picture;
    if (found != by_name.end()) {
      picture = found->second;
      for (const std::string &alias : via)
        not_taken.push_back(display_base_name(by_name[alias]) + ": " + shown.get() +
                            " took its own picture " + display_base_name(picture));
    } else if (via.size() == 1) {
      picture = by_name[via[0]];
      GCharPtr alias(g_filename_display_name(via[0].c_str()));
      by_alias.push_back(display_base_name(picture) + " replaced " + shown.get() +
                         " (as its alias " + alias.get() + ")");
    } else if (via.size() > 1) {
      std::string names;
      for (size_t i = 0; i < via.size(); ++i) {
        const char *between = i + 1 == via.size() ? " and " : ", ";
        names += (i == 0 ? "" : between) + display_base_name(by_name[via[i]]);
      }
      not_taken.push_back(std::string(shown.get()) + " was not replaced: " + names +
                          (via.size() == 2 ? " both" : " all") + " name it, by its aliases");
    }
    matched_names.insert(via.begin(), via.end());
    if (picture.empty()) continue;
    TreePathPtr path(gtk_tree_model_get_path(model, &iter));
    matches.emplace_back(RowReferencePtr(gtk_tree_row_reference_new(model, path.get())), picture);
    matched_names.insert(name);
  }

  int &replaced = outcome.replaced;
  std::vector<std::string> &caveats = outcome.caveats;
  for (auto &[row, picture] : matches) {
    TreePathPtr path(gtk_tree_row_reference_get_path(row.get()));
    if (!path || !gtk_tree_model_get_iter(model, &iter, path.get()) ||
        !replace_icon(&iter, picture.c_str()))
      continue;
    replaced++;
    std::string caveat = replacement_caveat(row_text(model, &iter, C_SNAME), picture);
    if (!caveat.empty()) caveats.push_back(icon_name(row_text(model, &iter, C_NAME).c_str()) +
                                           ": " + caveat);
  }

  for (const std::string &picture : pictures)
    if (!matched_names.count(picture_icon_name(base_name(picture), suffixes)))
      outcome.unmatched.push_back(display_base_name(picture));
  report_matches(outcome);
  return replaced;
}

void on_replace_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) return;
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  RowReferencePtr target;
  std::string shown;
  if (selected_store_row(&iter)) {
    TreePathPtr path(gtk_tree_model_get_path(model, &iter));
    target.reset(gtk_tree_row_reference_new(model, path.get()));
    shown = row_text(model, &iter, C_NAME);
  }

  GtkWidget *dialog = create_replace_chooser(shown);
  std::vector<std::string> files;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList *names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList *n = names; n; n = n->next) files.push_back(static_cast<char *>(n->data));
    g_slist_free_full(names, g_free);
    GCharPtr folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
    if (folder) setting_set(LAST_FOLDER_KEY, folder.get());
  }
  gtk_widget_destroy(dialog);
  if (files.empty()) return;

  /* the store may have changed while the chooser ran its own loop */
  TreePathPtr path(target ? gtk_tree_row_reference_get_path(target.get()) : nullptr);
  if (files.size() == 1 && path && gtk_tree_model_get_iter(model, &iter, path.get()) &&
      !g_file_test(files[0].c_str(), G_FILE_TEST_IS_DIR)) {
    replace_icon(&iter, files[0].c_str());
    return;
  }
  replace_by_names(files);
}

void on_find_activate(GtkMenuItem *, gpointer)
{
  GtkWidget *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "filterentry"));
  gtk_widget_grab_focus(entry);
}

void setup_find_replace(void)
{
  setup_icon_filter();
  setup_preview_pane();
  GObject *registry = G_OBJECT(mwindow);
  g_signal_connect(g_object_get_data(registry, "menureplace"), "activate",
                   G_CALLBACK(on_replace_activate), nullptr);
  g_signal_connect_swapped(g_object_get_data(registry, "toolreplace"), "clicked",
                           G_CALLBACK(gtk_widget_activate),
                           g_object_get_data(registry, "menureplace"));
  g_signal_connect(g_object_get_data(registry, "menufind"), "activate",
                   G_CALLBACK(on_find_activate), nullptr);
  GtkTreeModel *store = icon_model();
  g_signal_connect(store, "row-inserted", G_CALLBACK(on_store_row_inserted), nullptr);
  g_signal_connect(store, "row-deleted", G_CALLBACK(on_store_row_deleted), nullptr);
  follow_rows(store);
}

