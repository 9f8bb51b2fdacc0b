/* The Open dialog: theme discovery, the theme and context lists. */
#include "ui/open_dialog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "app/callbacks.h"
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

/* OPEN_WHERE is shown for themes that share their name with another row, and
   in Method Two for themes saved into the user's own copy;
   OPEN_KIND tells the fixed rows from themes, whatever a theme is called. */
enum { OPEN_PIXBUF, OPEN_NAME, OPEN_WHERE, OPEN_KIND, OPEN_COLUMNS };
enum { KIND_THEME, KIND_SEPARATOR, KIND_OTHER };

/* A theme found by the scan, before the list is sorted. */
struct FoundTheme {
  std::string path, name, collate_key;
  GObjectPtr<GdkPixbuf> picture;
};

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
                const char *where = "")
{
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(store, &iter, position, OPEN_PIXBUF, pixbuf, OPEN_NAME, text,
                                    OPEN_WHERE, where, OPEN_KIND, kind, -1);
}

/* A listed folder with a context that is there on disk: something to open. */
bool has_context_folder(const char *theme)
{
  std::vector<IconProperties> table;
  if (!read_icon_theme_or_report(table, theme)) return false;
  for (const IconProperties &record : table) {
    if (record.context.empty()) continue;
    GCharPtr folder(g_build_filename(theme, record.directory.c_str(), nullptr));
    if (g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) return true;
  }
  return false;
}

/* The theme's sample folder icon at 32 pixels; nullptr (the generic one)
   when it has none or it does not load. */
GdkPixbuf *theme_picture(const std::string &sample)
{
  GErrorPtr error;
  /* measured before it is decoded: a sample may declare any size */
  GdkPixbuf *picture = load_picture(sample.c_str(), 32, 32, out_ptr(error));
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
    /* an unreadable index gets a line on the output, not a report for every theme */
    ThemeInfo info;
    GErrorPtr read_error;
    if (!read_theme_info(path.get(), info, out_ptr(read_error))) {
      g_print("File Open Error:%s\n", read_error->message);
      continue;
    }
    if (!has_context_folder(path.get())) continue;
    FoundTheme theme;
    theme.path = path.get();
    theme.name = display_name(name);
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

/* The line beside each theme of theme_list, named names: rows of the same
   name say where each theme lives; the others say nothing. */
std::vector<std::string> where_lines(const std::vector<std::string> &names)
{
  std::map<std::string, int> count;
  for (const std::string &name : names) count[name]++;
  std::vector<std::string> lines;
  for (size_t i = 0; i < names.size() && i < theme_list.size(); ++i) {
    std::string where = count[names[i]] > 1 ? where_it_lives(theme_list[i]) : std::string();
    if (!method1 && access(theme_list[i].c_str(), W_OK) != 0)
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
  std::vector<std::string> names;
  for (const FoundTheme &theme : scan.found) {
    theme_list.push_back(theme.path);
    names.push_back(theme.name);
  }
  where = where_lines(names);
}

void insert_theme_row(GtkTreeModel *model, const FoundTheme &theme, const std::string &where)
{
  insert_row(GTK_LIST_STORE(model), -1, theme.picture.get(), theme.name.c_str(), KIND_THEME,
             where.c_str());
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

/* The lists start on the theme in use. */
void start_on_theme_in_use(GtkWidget *widget1, GtkWidget *widget2)
{
  if (current_theme.empty()) return;
  gtk_combo_box_set_active(GTK_COMBO_BOX(widget1), set_active_theme());
  get_selected_theme(widget1, widget2);
}

void build_open_dialog(const std::shared_ptr<OpenScan> &open);

/* The lines beside the themes, once a theme came into the list. */
void show_where_twins_live(GtkListStore *store)
{
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  std::vector<std::string> names;
  GtkTreeIter iter;
  const int themes = int(theme_list.size());
  for (int i = 0; i < themes && gtk_tree_model_iter_nth_child(model, &iter, nullptr, i); ++i)
    names.push_back(row_text(model, &iter, OPEN_NAME));
  const std::vector<std::string> lines = where_lines(names);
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
  if (start < 0 && !current_context.empty()) start = row_named(combo, 0, current_context);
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
              (*pictures)[i - from].reset(theme_picture(raw->scan.samples[i]));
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

void show_open_dialog(const std::shared_ptr<OpenScan> &open)
{
  GtkWidget *dialog = open->dialog, *combobox1 = open->themes, *combobox2 = open->contexts;
  GtkWidget *button2 = open->ok;
  open->busy.reset();
  if (!mwindow) {
    gtk_widget_destroy(dialog);
    return;
  }
  start_on_theme_in_use(combobox1, combobox2);

  g_signal_connect(combobox1, "changed", G_CALLBACK(get_selected_theme), combobox2);
  add_type_ahead(combobox1, OPEN_NAME, OPEN_KIND);
  add_type_ahead(combobox2, 0, -1);
  /* the context is read before the dialog goes */
  g_signal_connect(button2, "clicked", G_CALLBACK(open_icon_theme), combobox2);
  g_signal_connect_swapped(button2, "clicked", G_CALLBACK(gtk_widget_destroy), dialog);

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
  gtk_builder_add_from_string(builder.get(), ikonel_open_ui, -1, nullptr);
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *dialog = builder_widget(builder.get(), "dialog1");
  GtkWidget *combobox1 = builder_widget(builder.get(), "combobox1");
  open->dialog = dialog;
  open->themes = combobox1;
  open->contexts = builder_widget(builder.get(), "combobox2");
  open->ok = builder_widget(builder.get(), "button2");
  builder.reset();

  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(mwindow));
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_title(GTK_WINDOW(dialog), g_dgettext("gtk20", "Open"));

  GtkCellLayout *layout = GTK_CELL_LAYOUT(combobox1);
  gtk_cell_layout_clear(layout);
  GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
  gtk_cell_renderer_set_fixed_size(icon, 32, 32);
  gtk_cell_renderer_set_padding(icon, 0, 0);
  gtk_cell_layout_pack_start(layout, icon, FALSE);
  gtk_cell_layout_add_attribute(layout, icon, "pixbuf", OPEN_PIXBUF);
  /* the names take the width they need: a fixed one cut them at large font sizes */
  GtkCellRenderer *text = gtk_cell_renderer_text_new();
  g_object_set(text, "xalign", 0.0, "xpad", 6, nullptr);
  gtk_cell_layout_pack_start(layout, text, TRUE);
  gtk_cell_layout_add_attribute(layout, text, "text", OPEN_NAME);
  GtkCellRenderer *where = gtk_cell_renderer_text_new();
  g_object_set(where, "foreground", "#707070", "scale", PANGO_SCALE_SMALL, nullptr);
  gtk_cell_layout_pack_start(layout, where, FALSE);
  gtk_cell_layout_add_attribute(layout, where, "text", OPEN_WHERE);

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
  OpenScan *raw = open.get();
  std::vector<std::string> folders = theme_search_folders(method1);
  open->work.add([raw, folders] { scan_theme_folders(folders, raw->scan); },
                 [open] { read_samples(open); });
}

GtkTreeModel *create_model_open(void)
{
  return GTK_TREE_MODEL(
      gtk_list_store_new(OPEN_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT));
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
  auto found = std::find(theme_list.begin(), theme_list.end(), current_theme);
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
  /* the pick stays with the dialog: the context on view changes only when its load completes */
  set_picked_theme(GTK_WIDGET(user_data), folder);
  if (folder.empty()) return;

  std::vector<IconProperties> table;
  if (read_icon_theme_or_report(table, folder.c_str()))
    fill_context_list(GTK_COMBO_BOX(user_data), table);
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
  if (!file) {
    gtk_combo_box_set_active(combo, -1);
    return nullptr;
  }

  GCharPtr folder(g_path_get_dirname(file.get()));
  GObjectPtr<GdkPixbuf> icon(generic_folder_icon(widget));
  GCharPtr shown(g_filename_display_basename(folder.get()));
  GtkListStore *store = GTK_LIST_STORE(gtk_combo_box_get_model(combo));
  insert_row(store, 0, icon.get(), shown.get(), KIND_THEME);
  theme_list.insert(theme_list.begin(), folder.get());
  show_where_twins_live(store);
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
