/* Application state, the icon model and the small helpers that act on them. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/callbacks.h"
#include "util/glib_holders.h"

// Holds the state the program's parts share (main window, chosen theme and context, lists of
// names) and the helpers that act on it. The window doubles as a registry: widgets and the icon
// store are found as data attached to mwindow under string names, so these helpers need mwindow
// set first. Rows picked in the icon view pass through view_to_store_iter before they are used on
// the store, since the view may show another model. Being busy means that at least one BusyGuard
// is alive.
GtkWidget *mwindow = nullptr;
gboolean method1 = FALSE;
std::vector<std::string> theme_list;
std::string current_theme;
std::string current_context;
std::vector<std::string> flist;
std::vector<std::string> llist;

// The caller owns the reference returned. Rows keep themselves sorted by C_NAME, so a row may move
// as soon as its name is set.
GtkTreeModel *create_model(void)
{
  GtkListStore *store = gtk_list_store_new(C_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING,
                                           G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN);
  GtkTreeSortable *sortable = GTK_TREE_SORTABLE(store);
  gtk_tree_sortable_set_sort_column_id(sortable, C_NAME, GTK_SORT_ASCENDING);
  gtk_tree_sortable_set_default_sort_func(sortable, default_sort_func, nullptr, nullptr);
  return GTK_TREE_MODEL(store);
}

int default_sort_func(GtkTreeModel *model, GtkTreeIter *iter1, GtkTreeIter *iter2, gpointer)
{
  gchar *raw1 = nullptr;
  gchar *raw2 = nullptr;
  gtk_tree_model_get(model, iter1, C_NAME, &raw1, -1);
  gtk_tree_model_get(model, iter2, C_NAME, &raw2, -1);
  GCharPtr name1(raw1), name2(raw2);
  // Full normalization makes an accented letter equal whether it is stored as one character or as
  // a letter and a combining mark.
  GCharPtr norm1(g_utf8_normalize(raw1 ? raw1 : "", -1, G_NORMALIZE_ALL));
  GCharPtr norm2(g_utf8_normalize(raw2 ? raw2 : "", -1, G_NORMALIZE_ALL));
  /* a name that is not valid UTF-8 has no normal form; it sorts as empty */
  return g_utf8_collate(norm1 ? norm1.get() : "", norm2 ? norm2.get() : "");
}

// Cuts at the first dot, not the last: "a.b.png" gives "a", and ".png" gives an empty string. The
// caller frees the result with g_free.
char *remove_suffix(const char *name)
{
  return g_strndup(name, strcspn(name, "."));
}

std::string method_title(bool method_one)
{
  return method_one ? "Method One \u2014 make a new theme from this one"
                    : "Method Two \u2014 change this theme itself";
}

gboolean title_has_marker(void)
{
  const char *title = gtk_window_get_title(GTK_WINDOW(mwindow));
  return title && title[0] == '*';
}

void reset_window_title(void)
{
  std::string title = gtk_window_get_title(GTK_WINDOW(mwindow));
  if (!title.empty() && title[0] == '*') title.erase(0, 1);
  gtk_window_set_title(GTK_WINDOW(mwindow), title.c_str());
}

void set_widget_state(const char *widget_name, gboolean widget_state)
{
  // A name that nothing was attached under gives null and is passed over.
  gpointer widget = g_object_get_data(G_OBJECT(mwindow), widget_name);
  if (widget) gtk_widget_set_sensitive(GTK_WIDGET(widget), widget_state);
}

GtkTreeModel *icon_model(void)
{
  return GTK_TREE_MODEL(g_object_get_data(G_OBJECT(mwindow), "iconstore"));
}

// Calls follow once for the present state, then at each change between empty and filled. Adding
// three rows to an empty store calls it for the first only, when the count is 1.
void follow_whether_empty(GtkTreeModel *store, void (*follow)(GtkTreeModel *))
{
  using Follow = void (*)(GtkTreeModel *);
  // The plus turns the lambda into a plain function pointer. It can capture nothing, so follow
  // travels as the signal's data.
  auto inserted = +[](GtkTreeModel *model, GtkTreePath *, GtkTreeIter *, gpointer data) {
    if (gtk_tree_model_iter_n_children(model, nullptr) == 1) reinterpret_cast<Follow>(data)(model);
  };
  auto deleted = +[](GtkTreeModel *model, GtkTreePath *, gpointer data) {
    if (gtk_tree_model_iter_n_children(model, nullptr) == 0) reinterpret_cast<Follow>(data)(model);
  };
  g_signal_connect(store, "row-inserted", G_CALLBACK(inserted), reinterpret_cast<gpointer>(follow));
  g_signal_connect(store, "row-deleted", G_CALLBACK(deleted), reinterpret_cast<gpointer>(follow));
  follow(store);
}

gboolean view_to_store_iter(GtkIconView *view, GtkTreePath *view_path, GtkTreeIter *store_iter)
{
  GtkTreeModel *shown = gtk_icon_view_get_model(view);
  GtkTreeIter iter;
  if (!shown || !gtk_tree_model_get_iter(shown, &iter, view_path)) return FALSE;
  // An iterator is valid only for the model that made it, so one from another model must be
  // translated.
  if (shown != icon_model()) return shown_row_to_store_row(shown, &iter, store_iter);
  *store_iter = iter;
  return TRUE;
}

std::vector<GtkTreeIter> selected_store_rows(GtkIconView *view)
{
  std::vector<GtkTreeIter> rows;
  GList *selected = gtk_icon_view_get_selected_items(view);
  for (GList *l = selected; l; l = l->next) {
    GtkTreeIter iter;
    // A row that cannot be translated is left out, so the result may be shorter than the
    // selection.
    if (view_to_store_iter(view, static_cast<GtkTreePath *>(l->data), &iter)) rows.push_back(iter);
  }
  g_list_free_full(selected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return rows;
}

// The column must hold strings; a null one reads as empty.
std::string row_text(GtkTreeModel *model, GtkTreeIter *iter, int column)
{
  gchar *raw = nullptr;
  gtk_tree_model_get(model, iter, column, &raw, -1);
  GCharPtr text(raw);
  return text ? text.get() : "";
}

gboolean add_definition(GtkBuilder *builder, const char *definition)
{
  GErrorPtr error;
  if (gtk_builder_add_from_string(builder, definition, -1, out_ptr(error))) return TRUE;
  g_critical("A built-in window definition cannot be read: %s", error->message);
  report_failure("This window could not be opened", {error->message});
  return FALSE;
}

GtkWidget *builder_widget(GtkBuilder *builder, const char *id)
{
  // The builder keeps the reference; the caller gets a borrowed pointer.
  return GTK_WIDGET(gtk_builder_get_object(builder, id));
}

void free_globals(void)
{
  theme_list.clear();
  flist.clear();
  llist.clear();
  current_theme.clear();
  current_context.clear();
}

/* The guards held, oldest first; a load's guard may outlive a later one. */
static std::vector<const BusyGuard *> busy_guards;

BusyGuard::BusyGuard(const char *what) : what_(what)
{
  busy_guards.push_back(this);
}
BusyGuard::~BusyGuard()
{
  // Guards may end in any order, so this one is found by its address. If A and then B are held and
  // A ends, busy_reason still gives B's text.
  busy_guards.erase(std::find(busy_guards.begin(), busy_guards.end(), this));
}

gboolean is_busy(void)
{
  return !busy_guards.empty();
}

const char *busy_reason(void)
{
  return busy_guards.empty() ? nullptr : busy_guards.back()->what();
}

double font_scale(GtkWidget *widget)
{
  // The resolution is -1 when none is set, which gives 1.0. 120 dpi gives 1.25, 100 dpi rounds to
  // 1.0, and 72 dpi is raised from 0.75 to 1.0.
  const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(widget));
  /* in quarters: a screen near 96 dpi keeps the pictures at their own sizes,
     which a slightly larger side would blur */
  return dpi > 0 ? std::max(1.0, round(dpi / 96.0 * 4) / 4) : 1.0;
}
