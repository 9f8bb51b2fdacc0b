/* The icon view shows the store's rows that a filter by name leaves: the
   filter bar above it, type-ahead, each icon's tooltip, and a hint while it
   is empty. */
#include "icons/icon_filter.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <tuple>

#include "app/callbacks.h"
#include "icons/filter_entry.h"
#include "icons/view_rows.h"
#include "save/replacement.h"
#include "theme/lookup.h"
#include "theme/theme_index.h"
#include "util/glib_holders.h"

namespace {

const char STATE_KEY[] = "icon-filter";

/* What the filter shows, and the context's folders the tooltips read. */
struct FilterState {
  std::string query; /* casefolded */
  bool replaced_only = false;
  std::string folders_of; /* the theme and context the folders were read for */
  std::vector<IconProperties> folders;
  std::unique_ptr<ViewRows> rows; /* what the view shows */
  guint status_idle = 0;          /* the status line counts what the view shows */
  ~FilterState()
  {
    if (status_idle) g_source_remove(status_idle);
  }
};

/* Once for many rows shown or hidden at a time: the status line reads every row. */
void queue_status(FilterState *filter)
{
  if (filter->status_idle) return;
  /* after the idle work of the same moment (the title and buttons read every
     row too): the window answers between them */
  filter->status_idle = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        static_cast<FilterState *>(data)->status_idle = 0;
        update_status();
        return G_SOURCE_REMOVE;
      },
      filter, nullptr);
}

FilterState &state()
{
  return *static_cast<FilterState *>(g_object_get_data(G_OBJECT(mwindow), STATE_KEY));
}

GtkIconView *icon_view()
{
  return GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview"));
}

GtkEntry *filter_entry()
{
  return GTK_ENTRY(g_object_get_data(G_OBJECT(mwindow), "filterentry"));
}

std::string casefold(const char *text)
{
  GCharPtr folded(g_utf8_casefold(text, -1));
  return folded.get();
}

bool contains(const std::string &name, const std::string &query)
{
  GCharPtr folded(g_utf8_casefold(name.c_str(), -1));
  return strstr(folded.get(), query.c_str()) != nullptr;
}

/* An icon is found by its name or by one of its aliases; *alias says which
   alias when its own name did not match. */
bool icon_visible(GtkTreeModel *model, GtkTreeIter *iter, const FilterState *filter,
                  std::string *alias)
{
  if (filter->replaced_only) {
    gboolean used = FALSE;
    gtk_tree_model_get(model, iter, C_USED, &used, -1);
    if (!used) return FALSE;
  }
  if (filter->query.empty()) return TRUE;
  gchar *raw = nullptr, *raw_sname = nullptr;
  gtk_tree_model_get(model, iter, C_NAME, &raw, C_SNAME, &raw_sname, -1);
  GCharPtr name(raw), sname(raw_sname);
  if (!name) return FALSE;
  if (contains(icon_name(name.get()), filter->query)) return TRUE;
  if (!sname) return FALSE;
  for (const std::string &other : icon_aliases_of(sname.get()))
    if (contains(other, filter->query)) {
      GCharPtr shown(g_filename_display_name(other.c_str()));
      *alias = std::string("as ") + shown.get();
      return TRUE;
    }
  return FALSE;
}

void on_store_rows_reordered(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer, gpointer)
{
  forget_drop_target(icon_view());
}

/* The longest the first slice of a refilter takes: a small context is
   filtered at once, a large one in slices, the view keeping what it shows. */
const gint64 FILTER_SLICE_US = 15000;

void refilter()
{
  ViewRows &rows = *state().rows;
  /* while the loader refills the store, it shows the rows once they are in */
  if (!rows.active()) return;
  rows.refill();
  if (!rows.fill(g_get_monotonic_time() + FILTER_SLICE_US)) rows.fill_at_idle();
}

}  // namespace

void hold_icon_view_changes(void)
{
  if (mwindow) state().rows->hold_changes();
}

void release_icon_view_changes(void)
{
  if (mwindow) state().rows->release_changes();
}

namespace {

void on_filterentry_changed(GtkEditable *editable, gpointer)
{
  /* names have no blanks at their ends: a stray space typed before a name
     must not hide every icon */
  GCharPtr typed(g_strdup(gtk_entry_get_text(GTK_ENTRY(editable))));
  state().query = casefold(g_strstrip(typed.get()));
  refilter();
}

void on_replacedonly_toggled(GtkToggleButton *button, gpointer)
{
  state().replaced_only = gtk_toggle_button_get_active(button);
  refilter();
}

/* The row of the icons shown whose name, or one of whose aliases, is the
   query itself; else the first.  -1 when none is shown. */
int row_to_go_to(GtkTreeModel *shown, const std::string &query)
{
  GtkTreeIter iter;
  int row = 0, alias_row = -1;
  for (gboolean more = gtk_tree_model_get_iter_first(shown, &iter); more;
       more = gtk_tree_model_iter_next(shown, &iter), ++row) {
    if (query.empty()) return 0;
    gchar *raw = nullptr, *raw_sname = nullptr;
    gtk_tree_model_get(shown, &iter, C_NAME, &raw, C_SNAME, &raw_sname, -1);
    GCharPtr name(raw), sname(raw_sname);
    if (name && casefold(icon_name(name.get()).c_str()) == query) return row;
    if (alias_row < 0 && sname)
      for (const std::string &other : icon_aliases_of(sname.get()))
        if (casefold(other.c_str()) == query) alias_row = row;
  }
  if (row == 0) return -1;
  return alias_row >= 0 ? alias_row : 0;
}

/* Enter in the filter bar goes to the icon of the very name typed, else to
   the first icon it left. */
void on_filterentry_activate(GtkEntry *, gpointer)
{
  GtkIconView *view = icon_view();
  GtkTreeModel *shown = gtk_icon_view_get_model(view);
  const int row = shown ? row_to_go_to(shown, state().query) : -1;
  if (row < 0) return;
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  gtk_icon_view_unselect_all(view);
  gtk_icon_view_select_path(view, path);
  gtk_icon_view_set_cursor(view, path, nullptr, FALSE);
  gtk_tree_path_free(path);
  /* the first icon is at the top; scroll_to_path would hold a row reference,
     the cursor brings any other into view */
  GtkWidget *scrolled = gtk_widget_get_ancestor(GTK_WIDGET(view), GTK_TYPE_SCROLLED_WINDOW);
  if (scrolled && row == 0)
    gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)), 0);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

/* Escape empties the filter bar, and a second one goes back to the icons. */
gboolean on_filterentry_key_press(GtkWidget *entry, GdkEventKey *event, gpointer)
{
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  if (*gtk_entry_get_text(GTK_ENTRY(entry)))
    gtk_entry_set_text(GTK_ENTRY(entry), "");
  else
    gtk_widget_grab_focus(GTK_WIDGET(icon_view()));
  return TRUE;
}

/* Typing a name in the icon view types it into the filter bar. */
gboolean on_iconview_key_press(GtkWidget *, GdkEventKey *event, gpointer)
{
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
  gunichar typed = gdk_keyval_to_unicode(event->keyval);
  if (!typed || !g_unichar_isgraph(typed)) return FALSE;
  GtkWidget *entry = GTK_WIDGET(filter_entry());
  gtk_widget_grab_focus(entry);
  gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  GdkEvent *copy = gdk_event_copy(reinterpret_cast<GdkEvent *>(event));
  g_object_unref(copy->key.window);
  copy->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(entry)));
  gtk_widget_event(entry, copy);
  gdk_event_free(copy);
  return TRUE;
}

/* The context's folders in the theme in use, read again when either changed. */
const std::vector<IconProperties> &context_folders()
{
  FilterState &filter = state();
  std::string key = current_theme + '\n' + current_context;
  if (filter.folders_of != key) {
    filter.folders.clear();
    std::vector<IconProperties> table;
    /* a tooltip is no place for the reader's complaints about a missing index */
    GCharPtr index(g_build_filename(current_theme.c_str(), "index.theme", nullptr));
    if (!current_context.empty() && g_file_test(index.get(), G_FILE_TEST_IS_REGULAR) &&
        read_theme_folders(table, current_theme.c_str(), nullptr))
      for (IconProperties &record : table)
        if (same_context(record.context, current_context))
          filter.folders.push_back(std::move(record));
    filter.folders_of = key;
  }
  return filter.folders;
}

/* How a folder's size reads to the user: 48, 24@2x, scalable, symbolic. */
struct SizeLabel {
  int order;
  int scale;
  std::string text;
  bool operator<(const SizeLabel &other) const
  {
    return std::tie(order, scale, text) < std::tie(other.order, other.scale, other.text);
  }
  bool operator==(const SizeLabel &other) const { return text == other.text; }
};

SizeLabel size_label(const IconProperties &dir)
{
  if (dir.directory.find("symbolic") != std::string::npos) return {1 << 30, 1, "symbolic"};
  if (dir_is_scalable(dir)) return {(1 << 30) - 1, 1, "scalable"};
  int scale = dir_scale(dir);
  std::string text = std::to_string(dir_size(dir));
  if (scale > 1) text += "@" + std::to_string(scale) + "x";
  return {dir_size(dir), scale, text};
}

bool folder_has_icon(const IconProperties &dir, const std::string &stem)
{
  for (const char *suffix : {".png", ".svg"}) {
    GCharPtr path(g_build_filename(current_theme.c_str(), dir.directory.c_str(),
                                   (stem + suffix).c_str(), nullptr));
    if (g_file_test(path.get(), G_FILE_TEST_EXISTS) ||
        g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK))
      return true;
  }
  return false;
}

std::string joined(const std::vector<std::string> &parts)
{
  std::string text;
  for (const std::string &part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string row_string(GtkTreeModel *model, GtkTreeIter *iter, int column)
{
  gchar *raw = nullptr;
  gtk_tree_model_get(model, iter, column, &raw, -1);
  GCharPtr text(raw);
  return text ? text.get() : "";
}

gboolean on_iconview_query_tooltip(GtkWidget *widget, gint x, gint y, gboolean keyboard_mode,
                                   GtkTooltip *tooltip, gpointer)
{
  GtkIconView *view = GTK_ICON_VIEW(widget);
  GtkTreeModel *shown = nullptr;
  GtkTreePath *raw_path = nullptr;
  GtkTreeIter iter;
  if (!gtk_icon_view_get_tooltip_context(view, &x, &y, keyboard_mode, &shown, &raw_path, &iter))
    return FALSE;
  GtkTreeIter store_iter;
  gboolean found = view_to_store_iter(view, raw_path, &store_iter);
  if (found) {
    gtk_tooltip_set_text(tooltip, icon_tooltip_text(&store_iter).c_str());
    gtk_icon_view_set_tooltip_item(view, tooltip, raw_path);
  }
  gtk_tree_path_free(raw_path);
  return found;
}

void queue_hint(void)
{
  gtk_widget_queue_draw(GTK_WIDGET(icon_view()));
}

/* Opening becomes possible once a method is chosen. */
void on_open_notify_sensitive(GObject *, GParamSpec *, gpointer)
{
  queue_hint();
}

/* The store's first row and its last: the only rows that change the hint. */
void on_store_row_inserted(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *, gpointer)
{
  forget_drop_target(icon_view());
  if (gtk_tree_model_iter_n_children(model, nullptr) == 1) queue_hint();
}

void on_store_row_deleted(GtkTreeModel *model, GtkTreePath *, gpointer)
{
  forget_drop_target(icon_view());
  if (gtk_tree_model_iter_n_children(model, nullptr) == 0) queue_hint();
}

gboolean on_iconview_expose(GtkWidget *widget, GdkEventExpose *event, gpointer)
{
  std::string hint = empty_view_hint();
  if (hint.empty() || event->window == gtk_widget_get_window(widget)) return FALSE;
  GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, nullptr));
  GCharPtr markup(g_markup_printf_escaped("<big>%s</big>", hint.c_str()));
  pango_layout_set_markup(layout.get(), markup.get(), -1);
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  const int margin = 20;
  pango_layout_set_width(layout.get(), std::max(area.width - 2 * margin, 1) * PANGO_SCALE);
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
  pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
  /* the layout centres its lines in its width itself */
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout.get(), &width, &height);
  gtk_paint_layout(gtk_widget_get_style(widget), event->window, GTK_STATE_INSENSITIVE, FALSE,
                   &event->area, widget, "hint", margin, (area.height - height) / 3, layout.get());
  return FALSE;
}

}  // namespace

void detach_icon_view_model(void)
{
  state().rows->detach();
  /* another context: the filter of the former one would hide its icons */
  gtk_entry_set_text(filter_entry(), "");
}

int filtered_icon_count(void)
{
  FilterState &filter = state();
  if (filter.query.empty() && !filter.replaced_only) return -1;
  if (!gtk_icon_view_get_model(icon_view())) return -1;
  return int(filter.rows->shown_count());
}

void attach_icon_view_model(void)
{
  refill_icon_view();
  if (!fill_icon_view(g_get_monotonic_time() + FILTER_SLICE_US)) state().rows->fill_at_idle();
  queue_hint();
}

void refill_icon_view(void)
{
  state().rows->refill();
}

gboolean fill_icon_view(gint64 until)
{
  return state().rows->fill(until);
}

gboolean shown_row_to_store_row(GtkTreeModel *shown, GtkTreeIter *shown_iter,
                                GtkTreeIter *store_iter)
{
  return state().rows->store_row(shown, shown_iter, store_iter);
}

std::string icon_tooltip_text(GtkTreeIter *store_iter)
{
  GtkTreeModel *model = icon_model();
  std::string name = row_string(model, store_iter, C_NAME);
  std::string sname = row_string(model, store_iter, C_SNAME);
  GCharPtr file_name(g_path_get_basename(row_string(model, store_iter, C_SOURCE).c_str()));
  std::string stem = icon_name(file_name.get());

  std::vector<SizeLabel> sizes;
  for (const IconProperties &dir : context_folders())
    if (folder_has_icon(dir, stem)) sizes.push_back(size_label(dir));
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  std::vector<std::string> size_texts;
  for (const SizeLabel &size : sizes) size_texts.push_back(size.text);

  std::vector<std::string> aliases;
  for (size_t i = 0; i < flist.size() && i < llist.size(); i++)
    if (flist[i] == sname) {
      GCharPtr shown(g_filename_display_name(llist[i].c_str()));
      aliases.push_back(shown.get());
    }

  std::string text = icon_name(name.c_str());
  std::string kind = icon_file_kind(row_string(model, store_iter, C_SOURCE));
  if (!kind.empty()) text += "\n" + kind;
  if (!size_texts.empty()) text += "\nSizes: " + joined(size_texts);
  if (!aliases.empty()) text += "\nAliases: " + joined(aliases);
  gboolean used = FALSE;
  gtk_tree_model_get(model, store_iter, C_USED, &used, -1);
  std::string replacement = row_string(model, store_iter, C_NEW);
  Replacement replaced = parse_replacement(replacement);
  if (used && replaced.kind == Replacement::PICTURE) {
    GCharPtr shown(g_filename_display_name(replaced.picture.c_str()));
    text += std::string("\nReplaced by: ") + shown.get();
  } else if (used && replaced.kind != Replacement::NONE) {
    text += "\n" + replacement_summary(replacement);
  }
  return text;
}

std::string icon_file_kind(const std::string &path)
{
  const char *file = path.c_str();
  std::string kind = g_str_has_suffix(file, ".svg")   ? "SVG"
                     : g_str_has_suffix(file, ".png") ? "PNG"
                                                      : "";
  if (kind.empty()) return kind;
  int width = 0, height = 0;
  /* reads the header of a PNG; an SVG's declared size */
  if (gdk_pixbuf_get_file_info(file, &width, &height) && width > 0 && height > 0)
    kind += ", " + std::to_string(width) + "\u00d7" + std::to_string(height) + " pixels";
  if (g_str_has_suffix(file, ".symbolic.png") || g_str_has_suffix(file, "-symbolic.svg"))
    kind += ", symbolic";
  return kind;
}

std::string folder_size_text(const std::string &directory)
{
  for (const IconProperties &dir : context_folders())
    if (dir.directory == directory) return size_label(dir).text;
  return directory;
}

int folder_shown_pixels(const std::string &directory)
{
  for (const IconProperties &dir : context_folders())
    if (dir.directory == directory) return dir_size(dir) * dir_scale(dir);
  return 0;
}

std::string empty_view_hint(void)
{
  GtkTreeModel *shown = gtk_icon_view_get_model(icon_view());
  if (!shown || gtk_tree_model_iter_n_children(shown, nullptr) > 0) return std::string();
  /* the status line counts the load; "Open a theme" would say it had not begun */
  if (context_loading()) return std::string();
  if (gtk_tree_model_iter_n_children(icon_model(), nullptr) == 0) {
    if (!current_context.empty())
      return "This context has no icons that can be shown.\nOpen another: File > Open";
    GtkWidget *open = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "open"));
    return gtk_widget_get_sensitive(open) ? "Open a theme: File > Open"
                                          : "Choose how to work: File > New";
  }
  std::string typed = gtk_entry_get_text(filter_entry());
  if (typed.empty()) {
    /* a save keeps what the icons were replaced by, as saved */
    GtkTreeModel *store = icon_model();
    int saved = 0;
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(store, &iter); more;
         more = gtk_tree_model_iter_next(store, &iter))
      saved += !row_text(store, &iter, C_NEW).empty();
    if (saved == 0) return "No icon is replaced yet.";
    return std::string(saved == 1 ? "The replaced icon is saved" : "All replaced icons are saved") +
           ": none waits for a save.";
  }
  std::string hint = "No icon name contains \u201c" + typed + "\u201d";
  return state().replaced_only ? hint + " among the replaced ones." : hint + ".";
}

void setup_icon_filter(void)
{
  FilterState *filter = new FilterState;
  filter->rows = std::make_unique<ViewRows>(
      icon_view(), icon_model(),
      [filter](GtkTreeModel *model, GtkTreeIter *iter, std::string *alias) {
        return icon_visible(model, iter, filter, alias);
      });
  g_object_set_data_full(G_OBJECT(mwindow), STATE_KEY, filter,
                         [](gpointer data) { delete static_cast<FilterState *>(data); });
  GObject *registry = G_OBJECT(mwindow);
  GtkWidget *entry = GTK_WIDGET(filter_entry());
  GtkWidget *view = GTK_WIDGET(icon_view());
  g_signal_connect(entry, "changed", G_CALLBACK(on_filterentry_changed), nullptr);
  g_signal_connect(entry, "activate", G_CALLBACK(on_filterentry_activate), nullptr);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_filterentry_key_press), nullptr);
  setup_filter_entry(GTK_ENTRY(entry));
  filter->rows->shown_changed = [filter] { queue_status(filter); };
  g_signal_connect(g_object_get_data(registry, "replacedonly"), "toggled",
                   G_CALLBACK(on_replacedonly_toggled), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_iconview_key_press), nullptr);
  gtk_widget_set_has_tooltip(view, TRUE);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_iconview_query_tooltip), nullptr);
  /* before the view's own handler, which ends the emission; an empty view
     draws nothing over the hint */
  g_signal_connect(view, "expose-event", G_CALLBACK(on_iconview_expose), nullptr);
  g_signal_connect(g_object_get_data(registry, "open"), "notify::sensitive",
                   G_CALLBACK(on_open_notify_sensitive), nullptr);
  g_signal_connect(icon_model(), "row-inserted", G_CALLBACK(on_store_row_inserted), nullptr);
  g_signal_connect(icon_model(), "row-deleted", G_CALLBACK(on_store_row_deleted), nullptr);
  g_signal_connect(icon_model(), "rows-reordered", G_CALLBACK(on_store_rows_reordered), nullptr);
  attach_icon_view_model();
}
