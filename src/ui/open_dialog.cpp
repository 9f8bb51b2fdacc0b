/* The Open dialog: theme discovery, the theme and context lists. */
#include "ui/open_dialog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "app/recent.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "theme/lookup.h"
#include "theme/theme_index.h"
#include "ui/definitions/ikonel_open_ui.h"
#include "ui/dialog_keys.h"
#include "util/glib_holders.h"
#include "work/pool.h"

namespace {

const char PICKED_THEME[] = "picked-theme";

/* OPEN_NAME is the theme's own name (its folder's when the index has none);
   OPEN_WHERE is shown for themes that share their name with another row, in
   Method Two for themes saved into the user's own copy, and for a theme that
   cannot be opened, why (OPEN_REASON); OPEN_FOLDER is the theme's folder,
   for its tooltip.
   OPEN_KIND tells the fixed rows from themes, whatever a theme is called. */
enum {
  OPEN_PIXBUF,
  OPEN_NAME,
  OPEN_WHERE,
  OPEN_KIND,
  OPEN_FOLDER,
  OPEN_REASON,
  OPEN_CHOOSABLE,
  OPEN_COLUMNS
};
enum { KIND_THEME, KIND_SEPARATOR, KIND_OTHER, KIND_UNREADABLE };

/* A theme found by the scan, before the list is sorted; reason says why it
   cannot be opened, empty when it can. */
struct FoundTheme {
  std::string path, name, collate_key, reason;
  GObjectPtr<GdkPixbuf> picture;
};

/* What the dialog shows besides its lists, and what it keeps until OK or
   Cancel; held by the dialog. */
struct OpenControls {
  GtkWidget *ok = nullptr, *problem = nullptr, *problem_text = nullptr;
  int theme_row = -1;        /* the theme chosen last, to go back to */
  std::string start_context; /* the context the lists start on */
};
const char CONTROLS[] = "open-controls";

OpenControls *controls_of(GtkWidget *widget)
{
  GtkWidget *dialog = gtk_widget_get_toplevel(widget);
  return static_cast<OpenControls *>(g_object_get_data(G_OBJECT(dialog), CONTROLS));
}

std::string display_name(const char *name)
{
  GCharPtr shown(g_filename_display_name(name));
  return shown.get();
}

/* Case-insensitive order by characters, the same in every locale. */
std::string collate_key(const std::string &name)
{
  GCharPtr normal(g_utf8_normalize(name.c_str(), -1, G_NORMALIZE_ALL));
  GCharPtr folded(g_utf8_casefold(normal ? normal.get() : name.c_str(), -1));
  return folded.get();
}

/* The folder a theme lives in, as the user knows it ("~/.icons"). */
std::string where_it_lives(const std::string &theme)
{
  GCharPtr parent(g_path_get_dirname(theme.c_str()));
  std::string folder = parent.get();
  const std::string home = home_folder();
  if (home.size() > 1 && folder.compare(0, home.size(), home) == 0 &&
      (folder.size() == home.size() || folder[home.size()] == '/'))
    folder = "~" + folder.substr(home.size());
  return display_name(folder.c_str());
}

/* The stock folder icon, for themes without a sample folder icon of their own. */
GdkPixbuf *generic_folder_icon(GtkWidget *widget)
{
  return gtk_widget_render_icon(widget, GTK_STOCK_DIRECTORY, GTK_ICON_SIZE_DND, nullptr);
}

void insert_row(GtkListStore *store, int position, GdkPixbuf *pixbuf, const char *text, int kind,
                const char *where = "", const std::string &folder = std::string(),
                const std::string &reason = std::string())
{
  GtkTreeIter iter;
  const std::string shown_folder = folder.empty() ? "" : display_name(folder.c_str());
  gtk_list_store_insert_with_values(store, &iter, position, OPEN_PIXBUF, pixbuf, OPEN_NAME, text,
                                    OPEN_WHERE, where, OPEN_KIND, kind, OPEN_FOLDER,
                                    shown_folder.c_str(), OPEN_REASON, reason.c_str(),
                                    OPEN_CHOOSABLE, kind != KIND_UNREADABLE, -1);
}

/* Why a theme's index cannot be read, in the words of the list. */
std::string unreadable_reason(const GError *error)
{
  if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_ACCES))
    return "cannot be opened: you may not read its index.theme";
  if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
    return "cannot be opened: it has no index.theme";
  if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_ISDIR) ||
      g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_INVAL))
    return "cannot be opened: its index.theme is not a file";
  if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM))
    return "cannot be opened: its index.theme is too large";
  return "cannot be opened: its index.theme cannot be read";
}

/* The theme's own name, or its folder's when the index names none. */
std::string theme_shown_name(const char *theme, const ThemeInfo &info)
{
  if (!info.name.empty() && g_utf8_validate(info.name.c_str(), -1, nullptr)) return info.name;
  GCharPtr base(g_filename_display_basename(theme));
  return base.get();
}

/* A listed folder with a context that is there on disk: something to open. */
bool has_context_folder(const char *theme)
{
  /* read on the workers: nothing is reported from here */
  std::vector<IconProperties> table;
  if (!read_theme_table(table, theme, nullptr)) return false;
  for (const IconProperties &record : table) {
    if (record.context.empty()) continue;
    GCharPtr folder(g_build_filename(theme, record.directory.c_str(), nullptr));
    if (g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) return true;
  }
  return false;
}

/* The theme's sample folder icon at 32 pixels; nullptr (the generic one)
   when it has none or it does not load. */
GdkPixbuf *theme_picture(const std::string &sample, int side = 32)
{
  GErrorPtr error;
  /* measured before it is decoded: a sample may declare any size */
  GdkPixbuf *picture = load_picture(sample.c_str(), side, side, out_ptr(error));
  if (!picture) g_print("Pixbuf Load Error:%s\n", error->message);
  return picture;
}

/* What a scan found, and what it has to say on the main thread. */
struct ThemeScan {
  std::vector<FoundTheme> found;
  std::vector<std::string> samples; /* by theme, empty for none */
  std::vector<GErrorPtr> unlistable;
};

/* Every sub-folder with an index.theme that lists a context folder; no
   widget is touched, so that it runs on a worker. */
void scan_theme_folder(const std::string &folder, ThemeScan &scan)
{
  GErrorPtr error;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, out_ptr(error)));
  if (!dir) {
    /* most users have no ~/.icons, or no ~/.local/share/icons */
    if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
      scan.unlistable.push_back(std::move(error));
    return;
  }
  while (const char *name = g_dir_read_name(dir.get())) {
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    if (!g_file_test(path.get(), G_FILE_TEST_IS_DIR)) continue;
    GCharPtr index(g_build_filename(path.get(), "index.theme", nullptr));
    if (!g_file_test(index.get(), G_FILE_TEST_EXISTS)) continue;
    /* an unreadable index is listed with the reason, not chosen */
    ThemeInfo info;
    GErrorPtr read_error;
    FoundTheme theme;
    theme.path = path.get();
    if (!read_theme_info(path.get(), info, out_ptr(read_error))) {
      theme.name = display_name(name);
      theme.reason = unreadable_reason(read_error.get());
      theme.collate_key = collate_key(theme.name);
      scan.samples.push_back("");
      scan.found.push_back(std::move(theme));
      continue;
    }
    if (!has_context_folder(path.get())) continue;
    theme.name = theme_shown_name(path.get(), info);
    theme.collate_key = collate_key(theme.name);
    int is_valid = 0;
    GCharPtr sample(check_icon_theme(path.get(), &is_valid));
    scan.samples.push_back(is_valid ? sample.get() : "");
    scan.found.push_back(std::move(theme));
  }
}

void scan_theme_folders(const std::vector<std::string> &folders, ThemeScan &scan)
{
  for (const std::string &folder : folders) scan_theme_folder(folder, scan);
}

/* The samples are read on the workers; the list waits this long for them
   once the folders are read, the rest show the generic icon. */
constexpr gint64 SAMPLES_BUDGET_US = 300 * 1000;
/* Samples read by one worker job: one, so that a slow sample holds back no other. */
constexpr size_t SAMPLES_PER_JOB = 1;
/* Rows put into the list of themes in one turn of the main loop. */
constexpr gint64 ROWS_SLICE_US = 15 * 1000;

/* File > Open's scan on the workers.  The guard keeps the theme in use and
   the main window as they are until the dialog shows the list. */
struct OpenScan {
  std::unique_ptr<BusyGuard> busy = std::make_unique<BusyGuard>("the themes are being read");
  ThemeScan scan;
  std::vector<GObjectPtr<GdkPixbuf>> read; /* by theme, main thread only */
  int side = 32;                           /* of the samples: 32 pixels at 96 dpi */
  std::atomic<bool> over{false};
  size_t samples_pending = 0;
  guint deadline = 0;
  WorkBatch work;
  /* the dialog, built while the rows go into its list */
  GtkWidget *dialog = nullptr, *themes = nullptr, *contexts = nullptr, *ok = nullptr;
  GObjectPtr<GtkTreeModel> model;
  std::vector<std::string> where; /* the line beside each theme */
  size_t inserted = 0;
  bool measured = false;
};

/* The theme folder as the user knows it ("~/.icons/Broken3"). */
std::string folder_as_known(const std::string &theme)
{
  GCharPtr base(g_path_get_basename(theme.c_str()));
  GCharPtr shown(g_filename_display_name(base.get()));
  return where_it_lives(theme) + "/" + shown.get();
}

/* The line beside each theme of theme_list, named names, that cannot be
   opened for reasons (empty when it can): rows of the same name say where
   each theme lives (its folder when two live side by side); a theme that
   cannot be opened says why; the others say nothing. */
std::vector<std::string> where_lines(const std::vector<std::string> &names,
                                     const std::vector<std::string> &reasons)
{
  const size_t themes = std::min(names.size(), theme_list.size());
  std::map<std::string, int> count, beside;
  for (size_t i = 0; i < themes; ++i) count[names[i]]++;
  for (size_t i = 0; i < themes; ++i)
    if (count[names[i]] > 1) beside[names[i] + '\n' + where_it_lives(theme_list[i])]++;
  std::vector<std::string> lines;
  for (size_t i = 0; i < themes; ++i) {
    std::string where;
    if (count[names[i]] > 1) {
      where = where_it_lives(theme_list[i]);
      if (beside[names[i] + '\n' + where] > 1) where = folder_as_known(theme_list[i]);
    }
    const std::string reason = i < reasons.size() ? reasons[i] : std::string();
    if (!reason.empty())
      where += (where.empty() ? "" : " \u2014 ") + reason;
    else if (saves_into_user_copy(theme_list[i], method1))
      where += (where.empty() ? "" : " \u2014 ") + std::string("saved into your own copy");
    lines.push_back(where);
  }
  return lines;
}

/* The themes of a scan sorted into theme_list (widget1's generic icon for
   those without a picture), after the reports of folders that could not be
   listed; the lines beside them in where. */
void sort_scan(GtkWidget *widget1, ThemeScan &scan, std::vector<GObjectPtr<GdkPixbuf>> &pictures,
               std::vector<std::string> &where)
{
  for (const GErrorPtr &error : scan.unlistable)
    _display_message("Directory Open Error:", error.get());
  GObjectPtr<GdkPixbuf> generic(generic_folder_icon(widget1));
  for (size_t i = 0; i < scan.found.size(); ++i)
    scan.found[i].picture = pictures[i] ? std::move(pictures[i]) : ref_object(generic.get());
  /* by name, the very same names together in the order of the folders scanned */
  std::stable_sort(
      scan.found.begin(), scan.found.end(), [](const FoundTheme &a, const FoundTheme &b) {
        return a.collate_key != b.collate_key ? a.collate_key < b.collate_key : a.name < b.name;
      });
  theme_list.clear();
  std::vector<std::string> names, reasons;
  for (const FoundTheme &theme : scan.found) {
    theme_list.push_back(theme.path);
    names.push_back(theme.name);
    reasons.push_back(theme.reason);
  }
  where = where_lines(names, reasons);
}

void insert_theme_row(GtkTreeModel *model, const FoundTheme &theme, const std::string &where)
{
  insert_row(GTK_LIST_STORE(model), -1, theme.picture.get(), theme.name.c_str(),
             theme.reason.empty() ? KIND_THEME : KIND_UNREADABLE, where.c_str(), theme.path,
             theme.reason);
}

void insert_fixed_rows(GtkTreeModel *model)
{
  insert_row(GTK_LIST_STORE(model), -1, nullptr, "separator", KIND_SEPARATOR);
  insert_row(GTK_LIST_STORE(model), -1, nullptr, "other...", KIND_OTHER);
}

void fill_from_scan(GtkWidget *widget1, GtkTreeModel *model, ThemeScan &scan,
                    std::vector<GObjectPtr<GdkPixbuf>> &pictures)
{
  std::vector<std::string> where;
  sort_scan(widget1, scan, pictures, where);
  for (size_t i = 0; i < scan.found.size(); ++i) insert_theme_row(model, scan.found[i], where[i]);
  insert_fixed_rows(model);
}

/* The theme the user opened: one this program made, over its reference on view. */
std::string theme_in_use(void)
{
  const std::string &own = loaded_context().own_theme;
  return own.empty() ? current_theme : own;
}

/* The lists start on the theme in use. */
void start_on_theme_in_use(GtkWidget *widget1, GtkWidget *widget2)
{
  if (theme_in_use().empty()) return;
  gtk_combo_box_set_active(GTK_COMBO_BOX(widget1), set_active_theme());
  get_selected_theme(widget1, widget2);
}

void show_where_twins_live(GtkListStore *store);

/* Says in the dialog what keeps the chosen theme from being opened; an
   empty text hides it. */
void show_problem(GtkWidget *widget, const std::string &text)
{
  OpenControls *controls = controls_of(widget);
  if (!controls) return;
  gtk_label_set_text(GTK_LABEL(controls->problem_text), text.c_str());
  gtk_widget_set_visible(controls->problem, !text.empty());
}

/* OK can be pressed once a theme and one of its contexts are chosen. */
void follow_choice(GtkWidget *context_list)
{
  OpenControls *controls = controls_of(context_list);
  if (!controls) return;
  const bool chosen = !picked_theme(context_list).empty() &&
                      gtk_combo_box_get_active(GTK_COMBO_BOX(context_list)) >= 0;
  gtk_widget_set_sensitive(controls->ok, chosen);
}

/* The theme list's tooltip is the folder of the theme chosen. */
void show_theme_folder(GtkComboBox *combo)
{
  GtkTreeModel *model = gtk_combo_box_get_model(combo);
  GtkTreeIter iter;
  std::string folder;
  if (model && gtk_combo_box_get_active_iter(combo, &iter))
    folder = row_text(model, &iter, OPEN_FOLDER);
  gtk_widget_set_tooltip_text(GTK_WIDGET(combo), folder.empty() ? nullptr : folder.c_str());
}

/* Each theme of the open list has its folder for a tooltip; the items are
   made anew when rows change, so they are looked at each time it opens. */
void on_themes_popup_shown(GObject *combo, GParamSpec *, gpointer)
{
  gboolean shown = FALSE;
  g_object_get(combo, "popup-shown", &shown, nullptr);
  GList *menus = shown ? gtk_menu_get_for_attach_widget(GTK_WIDGET(combo)) : nullptr;
  if (!menus) return;
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GList *items = gtk_container_get_children(GTK_CONTAINER(menus->data));
  GtkTreeIter iter;
  gboolean more = model && gtk_tree_model_get_iter_first(model, &iter);
  for (GList *l = items; l && more; l = l->next, more = gtk_tree_model_iter_next(model, &iter)) {
    if (gtk_widget_get_has_tooltip(GTK_WIDGET(l->data))) continue;
    const std::string folder = row_text(model, &iter, OPEN_FOLDER);
    if (!folder.empty()) gtk_widget_set_tooltip_text(GTK_WIDGET(l->data), folder.c_str());
  }
  g_list_free(items);
}

/* Why the theme of folder cannot be opened, in a line; empty when it can. */
std::string why_not_openable(const std::string &folder, std::vector<IconProperties> *table_out)
{
  GCharPtr base(g_filename_display_basename(folder.c_str()));
  const std::string quoted = std::string("\u201c") + base.get() + "\u201d ";
  std::vector<IconProperties> table;
  GErrorPtr error;
  if (!read_theme_table(table, folder.c_str(), out_ptr(error)))
    return quoted + unreadable_reason(error.get()) + ". Choose another theme.";
  if (!has_context_folder(folder.c_str()))
    return quoted +
           "has no icons to open: its index.theme names no folder of icons with a "
           "context that is there. Choose another theme.";
  if (table_out) *table_out = std::move(table);
  return std::string();
}

/* Puts a theme that is not listed at the front of the list, as "other..."
   does; the theme's own name is shown, its folder says where it lives. */
void add_theme_at_front(GtkComboBox *combo, const std::string &folder)
{
  ThemeInfo info;
  read_theme_info(folder.c_str(), info, nullptr);
  GObjectPtr<GdkPixbuf> icon(generic_folder_icon(GTK_WIDGET(combo)));
  GtkListStore *store = GTK_LIST_STORE(gtk_combo_box_get_model(combo));
  insert_row(store, 0, icon.get(), theme_shown_name(folder.c_str(), info).c_str(), KIND_THEME, "",
             folder);
  theme_list.insert(theme_list.begin(), folder);
  show_where_twins_live(store);
}

/* The lists start on the theme and context in use, else on those opened
   last; a theme opened last that is not listed goes at the front. */
void start_on_last_theme(GtkWidget *themes, GtkWidget *contexts)
{
  std::string theme = theme_in_use(), context = current_context;
  if (theme.empty()) {
    const std::vector<RecentContext> recent = recent_contexts_present();
    if (!recent.empty()) {
      theme = recent.front().theme;
      context = recent.front().context;
    }
  }
  if (OpenControls *controls = controls_of(themes)) controls->start_context = context;
  if (theme.empty()) return;
  auto found = std::find(theme_list.begin(), theme_list.end(), theme);
  if (found == theme_list.end()) {
    if (!why_not_openable(theme, nullptr).empty()) return;
    add_theme_at_front(GTK_COMBO_BOX(themes), theme);
    found = theme_list.begin();
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(themes), int(found - theme_list.begin()));
  get_selected_theme(themes, contexts);
}

void build_open_dialog(const std::shared_ptr<OpenScan> &open);

/* The lines beside the themes, once a theme came into the list. */
void show_where_twins_live(GtkListStore *store)
{
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  std::vector<std::string> names, reasons;
  GtkTreeIter iter;
  const int themes = int(theme_list.size());
  for (int i = 0; i < themes && gtk_tree_model_iter_nth_child(model, &iter, nullptr, i); ++i) {
    names.push_back(row_text(model, &iter, OPEN_NAME));
    reasons.push_back(row_text(model, &iter, OPEN_REASON));
  }
  const std::vector<std::string> lines = where_lines(names, reasons);
  for (size_t i = 0;
       i < lines.size() && gtk_tree_model_iter_nth_child(model, &iter, nullptr, int(i)); ++i)
    /* a changed row costs the list shown its menu item again: only those that change */
    if (lines[i] != row_text(model, &iter, OPEN_WHERE))
      gtk_list_store_set(store, &iter, OPEN_WHERE, lines[i].c_str(), -1);
}

/* The chooser of "other..." starts where themes live and shows hidden folders
   (~/.icons): the folder of the theme in use, else the first themes' folder there is. */
void show_hidden(GtkWidget *chooser)
{
  gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(chooser), TRUE);
}

void start_in_theme_folders(GtkFileChooser *chooser)
{
  /* the chooser reads the user's saved choice when it is mapped: set after that */
  g_signal_connect_after(chooser, "map", G_CALLBACK(show_hidden), nullptr);
  std::vector<std::string> folders = theme_search_folders(method1);
  if (std::find(folders.begin(), folders.end(), system_icons_folder()) == folders.end())
    folders.push_back(system_icons_folder());
  bool started = false;
  if (!current_theme.empty()) {
    GCharPtr parent(g_path_get_dirname(current_theme.c_str()));
    if (g_file_test(parent.get(), G_FILE_TEST_IS_DIR))
      started = gtk_file_chooser_set_current_folder(chooser, parent.get());
  }
  for (const std::string &folder : folders) {
    if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) continue;
    gtk_file_chooser_add_shortcut_folder(chooser, folder.c_str(), nullptr);
    if (!started) started = gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
}

/* The contexts users look for most come first, in this order; the others
   follow by name. */
const char *const common_contexts[] = {
    "Places", "Apps",       "Applications", "MimeTypes", "Actions",       "Devices",
    "Status", "Categories", "Emblems",      "Emotes",    "International", "Animations",
};

size_t common_rank(const std::string &context)
{
  size_t rank = 0;
  for (const char *common : common_contexts) {
    if (g_ascii_strcasecmp(common, context.c_str()) == 0) return rank;
    ++rank;
  }
  return rank;
}

/* Each context of the table once, in the order of the list; names that
   differ only in case are one context, under the common spelling when the
   theme has it, else the first. */
std::vector<std::string> ordered_contexts(const std::vector<IconProperties> &table)
{
  std::vector<std::string> contexts;
  for (const IconProperties &record : table) {
    if (record.context.empty()) continue;
    contexts.push_back(record.context);
    if (!sort_context_list(contexts, record.context.c_str())) continue;
    contexts.pop_back();
    const size_t rank = common_rank(record.context);
    if (rank < std::size(common_contexts) && record.context == common_contexts[rank])
      for (std::string &context : contexts)
        if (same_context(context, record.context)) context = record.context;
  }
  std::stable_sort(contexts.begin(), contexts.end(),
                   [](const std::string &a, const std::string &b) {
                     const size_t rank_a = common_rank(a), rank_b = common_rank(b);
                     if (rank_a != rank_b) return rank_a < rank_b;
                     return collate_key(a) < collate_key(b);
                   });
  return contexts;
}

/* The row whose text is name, or -1. */
int row_named(GtkComboBox *combo, int column, const std::string &name)
{
  GtkTreeModel *model = gtk_combo_box_get_model(combo);
  GtkTreeIter iter;
  int index = 0;
  for (gboolean more = model && gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter), ++index) {
    gchar *raw = nullptr;
    gtk_tree_model_get(model, &iter, column, &raw, -1);
    GCharPtr text(raw);
    if (text && name == text.get()) return index;
  }
  return -1;
}

/* The context chosen before keeps its place when another theme has it too;
   else the list starts on the context in use. */
void fill_context_list(GtkComboBox *combo, const std::vector<IconProperties> &table)
{
  std::string chosen;
  GtkTreeIter active;
  if (gtk_combo_box_get_model(combo) && gtk_combo_box_get_active_iter(combo, &active)) {
    gchar *raw = nullptr;
    gtk_tree_model_get(gtk_combo_box_get_model(combo), &active, 0, &raw, -1);
    GCharPtr text(raw);
    if (text) chosen = text.get();
  }

  gtk_widget_set_sensitive(GTK_WIDGET(combo), TRUE);
  GObjectPtr<GtkListStore> store(gtk_list_store_new(1, G_TYPE_STRING));
  gtk_combo_box_set_model(combo, GTK_TREE_MODEL(store.get()));
  GtkCellLayout *layout = GTK_CELL_LAYOUT(combo);
  gtk_cell_layout_clear(layout);
  GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(layout, renderer, TRUE);
  gtk_cell_layout_add_attribute(layout, renderer, "text", 0);

  for (const std::string &context : ordered_contexts(table)) {
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store.get(), &iter, -1, 0, context.c_str(), -1);
  }
  int start = chosen.empty() ? -1 : row_named(combo, 0, chosen);
  OpenControls *controls = controls_of(GTK_WIDGET(combo));
  const std::string &preferred = controls ? controls->start_context : current_context;
  if (start < 0 && !preferred.empty()) start = row_named(combo, 0, preferred);
  if (start >= 0) gtk_combo_box_set_active(combo, start);
}

/* Typing in a closed list chooses the first row that starts with what was
   typed; a pause of a second starts a new word. */
struct TypeAhead {
  int text_column, kind_column; /* kind_column -1: every row is a choice */
  std::string typed;
  gint64 last = 0;
};
const gint64 TYPE_AHEAD_PAUSE_US = G_USEC_PER_SEC;

bool row_starts_with(GtkTreeModel *model, GtkTreeIter *iter, const TypeAhead &ahead,
                     const std::string &folded)
{
  if (ahead.kind_column >= 0) {
    int kind = KIND_THEME;
    gtk_tree_model_get(model, iter, ahead.kind_column, &kind, -1);
    if (kind != KIND_THEME) return false;
  }
  gchar *raw = nullptr;
  gtk_tree_model_get(model, iter, ahead.text_column, &raw, -1);
  GCharPtr text(raw);
  return text && collate_key(text.get()).compare(0, folded.size(), folded) == 0;
}

gboolean on_list_key_press(GtkWidget *widget, GdkEventKey *event, gpointer data)
{
  TypeAhead *ahead = static_cast<TypeAhead *>(data);
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
  gunichar typed = gdk_keyval_to_unicode(event->keyval);
  if (!typed || !g_unichar_isgraph(typed)) return FALSE;
  const gint64 now = g_get_monotonic_time();
  if (now - ahead->last > TYPE_AHEAD_PAUSE_US) ahead->typed.clear();
  ahead->last = now;
  char utf8[8] = {};
  g_unichar_to_utf8(typed, utf8);
  ahead->typed += utf8;

  GtkComboBox *combo = GTK_COMBO_BOX(widget);
  GtkTreeModel *model = gtk_combo_box_get_model(combo);
  const std::string folded = collate_key(ahead->typed);
  GtkTreeIter iter;
  for (gboolean more = model && gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter))
    if (row_starts_with(model, &iter, *ahead, folded)) {
      gtk_combo_box_set_active_iter(combo, &iter);
      break;
    }
  return TRUE;
}

void add_type_ahead(GtkWidget *combo, int text_column, int kind_column)
{
  auto *ahead = new TypeAhead{text_column, kind_column, {}, 0};
  g_object_set_data_full(G_OBJECT(combo), "typeahead", ahead,
                         [](gpointer p) { delete static_cast<TypeAhead *>(p); });
  g_signal_connect(combo, "key-press-event", G_CALLBACK(on_list_key_press), ahead);
}

}  // namespace

namespace {

void samples_over(const std::shared_ptr<OpenScan> &open)
{
  if (open->over) return;
  open->over = true;
  if (open->deadline) g_source_remove(open->deadline);
  open->deadline = 0;
  build_open_dialog(open);
}

/* The folders are read: the samples go to the workers, with a limit on the wait. */
void read_samples(const std::shared_ptr<OpenScan> &open)
{
  const size_t themes = open->scan.found.size();
  open->read.resize(themes);
  for (size_t from = 0; from < themes; from += SAMPLES_PER_JOB) {
    const size_t to = std::min(themes, from + SAMPLES_PER_JOB);
    auto pictures = std::make_shared<std::vector<GObjectPtr<GdkPixbuf>>>(to - from);
    OpenScan *raw = open.get();
    open->samples_pending++;
    open->work.add(
        [raw, pictures, from, to] {
          for (size_t i = from; i < to && !raw->over; ++i)
            if (!raw->scan.samples[i].empty())
              (*pictures)[i - from].reset(theme_picture(raw->scan.samples[i], raw->side));
        },
        [open, pictures, from] {
          if (open->over) return;
          for (size_t i = 0; i < pictures->size(); ++i)
            open->read[from + i] = std::move((*pictures)[i]);
          if (--open->samples_pending == 0) samples_over(open);
        });
  }
  if (open->samples_pending == 0) {
    samples_over(open);
    return;
  }
  /* the deadline holds the scan only by a weak reference: the samples may end first */
  auto *held = new std::weak_ptr<OpenScan>(open);
  open->deadline = g_timeout_add_full(
      G_PRIORITY_DEFAULT, SAMPLES_BUDGET_US / 1000,
      [](gpointer data) -> gboolean {
        auto open = static_cast<std::weak_ptr<OpenScan> *>(data)->lock();
        if (open) {
          open->deadline = 0;
          samples_over(open);
        }
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::weak_ptr<OpenScan> *>(data); });
}

/* The context is read before the dialog goes; a click that reaches OK
   while it cannot be pressed does nothing. */
void on_ok_clicked(GtkButton *button, gpointer context_list)
{
  if (!gtk_widget_is_sensitive(GTK_WIDGET(button))) return;
  GtkWidget *dialog = gtk_widget_get_toplevel(GTK_WIDGET(button));
  open_icon_theme(button, context_list);
  gtk_widget_destroy(dialog);
}

void show_open_dialog(const std::shared_ptr<OpenScan> &open)
{
  GtkWidget *dialog = open->dialog, *combobox1 = open->themes, *combobox2 = open->contexts;
  GtkWidget *button2 = open->ok;
  open->busy.reset();
  if (!mwindow) {
    gtk_widget_destroy(dialog);
    return;
  }
  start_on_last_theme(combobox1, combobox2);

  g_signal_connect(combobox1, "changed", G_CALLBACK(get_selected_theme), combobox2);
  g_signal_connect(combobox2, "changed", G_CALLBACK(follow_choice), nullptr);
  g_signal_connect(combobox1, "notify::popup-shown", G_CALLBACK(on_themes_popup_shown), nullptr);
  add_type_ahead(combobox1, OPEN_NAME, OPEN_KIND);
  add_type_ahead(combobox2, 0, -1);
  g_signal_connect(button2, "clicked", G_CALLBACK(on_ok_clicked), combobox2);

  /* Enter is OK, Escape is Cancel */
  add_dialog_keys(dialog, button2);
  gtk_widget_show_all(dialog);
  gdk_window_set_cursor(gtk_widget_get_window(mwindow), nullptr);
}

/* With thousands of themes, the list makes a menu item for each row and
   measures every row before it shows (each a good part of the time a
   window may leave a ping unanswered): the rows go in a slice at a time
   while the dialog is built, the list measures them in a turn of the main
   loop of its own, and the dialog shows in the next. */
gboolean fill_open_dialog(const std::shared_ptr<OpenScan> &open)
{
  if (!mwindow) {
    show_open_dialog(open);
    return G_SOURCE_REMOVE;
  }
  const std::vector<FoundTheme> &found = open->scan.found;
  if (open->inserted < found.size()) {
    const gint64 end = g_get_monotonic_time() + ROWS_SLICE_US;
    for (; open->inserted < found.size() && g_get_monotonic_time() < end; ++open->inserted)
      insert_theme_row(open->model.get(), found[open->inserted], open->where[open->inserted]);
    if (open->inserted == found.size()) insert_fixed_rows(open->model.get());
    return G_SOURCE_CONTINUE;
  }
  if (!open->measured) {
    GtkRequisition size;
    gtk_widget_size_request(open->themes, &size);
    open->measured = true;
    return G_SOURCE_CONTINUE;
  }
  show_open_dialog(open);
  return G_SOURCE_REMOVE;
}

void build_open_dialog(const std::shared_ptr<OpenScan> &open)
{
  if (!mwindow) return;
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  if (!add_definition(builder.get(), ikonel_open_ui)) return;
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *dialog = builder_widget(builder.get(), "dialog1");
  GtkWidget *combobox1 = builder_widget(builder.get(), "combobox1");
  open->dialog = dialog;
  open->themes = combobox1;
  open->contexts = builder_widget(builder.get(), "combobox2");
  open->ok = builder_widget(builder.get(), "button2");
  auto *controls = new OpenControls;
  controls->ok = open->ok;
  controls->problem = builder_widget(builder.get(), "problem");
  controls->problem_text = builder_widget(builder.get(), "problemtext");
  g_object_set_data_full(G_OBJECT(dialog), CONTROLS, controls,
                         [](gpointer data) { delete static_cast<OpenControls *>(data); });
  gtk_widget_set_sensitive(open->ok, FALSE);
  builder.reset();

  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(mwindow));
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_title(GTK_WINDOW(dialog), g_dgettext("gtk20", "Open"));
  /* no key or drop reaches the main window while it asks */
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);

  GtkCellLayout *layout = GTK_CELL_LAYOUT(combobox1);
  gtk_cell_layout_clear(layout);
  GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
  gtk_cell_renderer_set_fixed_size(icon, open->side, open->side);
  gtk_cell_renderer_set_padding(icon, 0, 0);
  gtk_cell_layout_pack_start(layout, icon, FALSE);
  gtk_cell_layout_add_attribute(layout, icon, "pixbuf", OPEN_PIXBUF);
  gtk_cell_layout_add_attribute(layout, icon, "sensitive", OPEN_CHOOSABLE);
  /* the names take the width they need: a fixed one cut them at large font sizes */
  GtkCellRenderer *text = gtk_cell_renderer_text_new();
  g_object_set(text, "xalign", 0.0, "xpad", 6, nullptr);
  gtk_cell_layout_pack_start(layout, text, TRUE);
  gtk_cell_layout_add_attribute(layout, text, "text", OPEN_NAME);
  gtk_cell_layout_add_attribute(layout, text, "sensitive", OPEN_CHOOSABLE);
  GtkCellRenderer *where = gtk_cell_renderer_text_new();
  g_object_set(where, "foreground", "#707070", "scale", PANGO_SCALE_SMALL, nullptr);
  gtk_cell_layout_pack_start(layout, where, FALSE);
  gtk_cell_layout_add_attribute(layout, where, "text", OPEN_WHERE);
  gtk_cell_layout_add_attribute(layout, where, "sensitive", OPEN_CHOOSABLE);

  gtk_combo_box_set_row_separator_func(GTK_COMBO_BOX(combobox1), combo_separator, nullptr, nullptr);
  open->model.reset(create_model_open());
  sort_scan(combobox1, open->scan, open->read, open->where);
  gtk_combo_box_set_model(GTK_COMBO_BOX(combobox1), open->model.get());

  /* the guard stays held until the dialog shows */
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        return fill_open_dialog(*static_cast<std::shared_ptr<OpenScan> *>(data));
      },
      new std::shared_ptr<OpenScan>(open),
      [](gpointer data) { delete static_cast<std::shared_ptr<OpenScan> *>(data); });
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

  /* the list shows once the folders and the samples are read, off the main thread */
  auto open = std::make_shared<OpenScan>();
  /* drawn at the size shown, sharp at a high dpi */
  open->side = int(32 * font_scale(mwindow));
  OpenScan *raw = open.get();
  std::vector<std::string> folders = theme_search_folders(method1);
  open->work.add([raw, folders] { scan_theme_folders(folders, raw->scan); },
                 [open] { read_samples(open); });
}

GtkTreeModel *create_model_open(void)
{
  return GTK_TREE_MODEL(gtk_list_store_new(OPEN_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING,
                                           G_TYPE_STRING, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING,
                                           G_TYPE_BOOLEAN));
}

void fill_model_open(GtkWidget *widget1, GtkWidget *widget2, GtkTreeModel *model)
{
  ThemeScan scan;
  scan_theme_folders(theme_search_folders(method1), scan);
  std::vector<GObjectPtr<GdkPixbuf>> pictures(scan.found.size());
  for (size_t i = 0; i < scan.found.size(); ++i)
    if (!scan.samples[i].empty()) pictures[i].reset(theme_picture(scan.samples[i]));
  fill_from_scan(widget1, model, scan, pictures);
  start_on_theme_in_use(widget1, widget2);
}

int set_active_theme(void)
{
  auto found = std::find(theme_list.begin(), theme_list.end(), theme_in_use());
  return found == theme_list.end() ? -1 : int(found - theme_list.begin());
}

gboolean combo_separator(GtkTreeModel *model, GtkTreeIter *iter, gpointer)
{
  int kind = KIND_THEME;
  gtk_tree_model_get(model, iter, OPEN_KIND, &kind, -1);
  return kind == KIND_SEPARATOR;
}

void get_selected_theme(GtkWidget *widget, gpointer user_data)
{
  /* theme_list is being rebuilt under a running scan */
  if (is_busy()) return;
  GtkComboBox *combo = GTK_COMBO_BOX(widget);
  GtkWidget *context_list = GTK_WIDGET(user_data);
  const int active = gtk_combo_box_get_active(combo);
  const int themes = int(theme_list.size());
  std::string folder;
  if (active > themes) {
    /* a theme chosen there is put at the front and chosen in its turn;
       else the choice before it stands again */
    GCharPtr other(get_other_theme(widget));
    return;
  }
  if (active >= 0 && active < themes) folder = theme_list[active];
  std::vector<IconProperties> table;
  const std::string problem = folder.empty() ? std::string() : why_not_openable(folder, &table);
  if (!problem.empty()) folder.clear();
  show_problem(widget, problem);
  show_theme_folder(combo);
  /* the pick stays with the dialog: the context on view changes only when its load completes */
  set_picked_theme(context_list, folder);
  if (folder.empty()) {
    gtk_combo_box_set_model(GTK_COMBO_BOX(context_list), nullptr);
  } else {
    fill_context_list(GTK_COMBO_BOX(context_list), table);
    if (OpenControls *controls = controls_of(widget)) controls->theme_row = active;
  }
  follow_choice(context_list);
}

char *get_other_theme(GtkWidget *widget)
{
  GtkComboBox *combo = GTK_COMBO_BOX(widget);
  GtkWidget *dialog = gtk_widget_get_toplevel(widget);
  GtkWindow *parent = GTK_WINDOW(gtk_widget_is_toplevel(dialog) ? dialog : mwindow);
  gtk_widget_set_sensitive(widget, FALSE);
  GtkWidget *chooser = gtk_file_chooser_dialog_new(
      g_dgettext("gtk20", "Open"), parent, GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "theme");
  gtk_file_filter_add_pattern(filter, "*.theme");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  start_in_theme_folders(GTK_FILE_CHOOSER(chooser));

  GCharPtr file;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
    file.reset(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
  gtk_widget_destroy(chooser);
  gtk_widget_set_sensitive(widget, TRUE);
  /* the insensitive list lost the focus; it goes back where the user left it */
  if (GTK_IS_WINDOW(parent) && GTK_WIDGET(parent) != mwindow) gtk_window_present(parent);
  gtk_widget_grab_focus(widget);

  GCharPtr folder(file ? g_path_get_dirname(file.get()) : nullptr);
  const std::string problem = folder ? why_not_openable(folder.get(), nullptr) : std::string();
  if (!folder || !problem.empty()) {
    OpenControls *controls = controls_of(widget);
    gtk_combo_box_set_active(combo, controls ? controls->theme_row : -1);
    /* said after the row before it is chosen again, which clears what was said */
    show_problem(widget, problem);
    return nullptr;
  }
  add_theme_at_front(combo, folder.get());
  gtk_combo_box_set_active(combo, 0);
  return folder.release();
}

void set_picked_theme(GtkWidget *context_list, const std::string &theme)
{
  g_object_set_data_full(G_OBJECT(context_list), PICKED_THEME, g_strdup(theme.c_str()), g_free);
}

std::string picked_theme(GtkWidget *context_list)
{
  const char *theme =
      static_cast<const char *>(g_object_get_data(G_OBJECT(context_list), PICKED_THEME));
  return theme ? theme : "";
}

int sort_context_list(const std::vector<std::string> &list, const char *data)
{
  return std::count_if(list.begin(), list.end(),
                       [data](const std::string &each) { return same_context(each, data); }) > 1;
}
