/* Dropping files onto icons and reverting them, driven in-process through the
   icon view's drop signal and the Revert items of the real main window. */
/* the test framework comes before Xlib, whose macros clash with its names */
#include "support.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <map>

#include "app/callbacks.h"
#include "app/glib_holders.h"

namespace {

const char base_title[] = "ikonel-(Fixture)";

/* Centre colour of each picture, 0xRRGGBB. */
const guint32 green = 0x00ff00, blue = 0x0000ff, grey = 0x808080;
const guint32 red = 0xff0000, yellow = 0xffff00, purple = 0x800080, cyan = 0x00ffff;

/* How the drops were finished, one entry per XdndFinished message that
   reached the drop source: 1 successful, 0 failed. */
std::vector<long> finishes;
GdkDisplay *source_display = nullptr;
GdkWindow *source_window = nullptr;
Window source_xid = None;

GdkFilterReturn watch_finished(GdkXEvent *xevent, GdkEvent *, gpointer)
{
  XEvent *event = static_cast<XEvent *>(xevent);
  if (event->type != ClientMessage || event->xclient.window != source_xid ||
      event->xclient.message_type != gdk_x11_get_xatom_by_name("XdndFinished"))
    return GDK_FILTER_CONTINUE;
  finishes.push_back(event->xclient.data.l[1]);
  return GDK_FILTER_REMOVE;
}

guint32 centre_colour(GdkPixbuf *pixbuf)
{
  const guchar *p = gdk_pixbuf_get_pixels(pixbuf) +
                    gdk_pixbuf_get_height(pixbuf) / 2 * gdk_pixbuf_get_rowstride(pixbuf) +
                    gdk_pixbuf_get_width(pixbuf) / 2 * gdk_pixbuf_get_n_channels(pixbuf);
  return guint32(p[0]) << 16 | guint32(p[1]) << 8 | p[2];
}

struct Row {
  GObjectPtr<GdkPixbuf> pixbuf;
  std::string source;
  std::string replacement;  // empty: none
  gboolean used = FALSE;
};

Row read_row(int index)
{
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  Row row;
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) {
    ADD_FAILURE() << "no row " << index;
    return row;
  }
  GdkPixbuf *pixbuf = nullptr;
  gchar *source = nullptr, *replacement = nullptr;
  gtk_tree_model_get(model, &iter, C_PIXBUF, &pixbuf, C_SOURCE, &source, C_NEW, &replacement,
                     C_USED, &row.used, -1);
  GCharPtr held_source(source), held_replacement(replacement);
  row.pixbuf.reset(pixbuf);
  row.source = source ? source : "";
  row.replacement = replacement ? replacement : "";
  return row;
}

class DropRevertTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    drops.png("red.png", 64, 64, red << 8 | 0xff);
    drops.svg("wide.svg", 96, 48, "#ffff00");
    drops.png("my pic \xc3\xa9.png", 40, 40, purple << 8 | 0xff);
    drops.png("cyan.png", 48, 48, cyan << 8 | 0xff);
    std::rename(drops.path("cyan.png").c_str(), drops.path("picture.txt").c_str());
    drops.write_file("notes.png", "no picture in here\n");
    drops.symlink("link.png", drops.path("red.png"));
    files = {{"red", drops.path("red.png")},
             {"wide", drops.path("wide.svg")},
             {"accent", drops.path("my pic \xc3\xa9.png")},
             {"suffix", drops.path("picture.txt")},
             {"notes", drops.path("notes.png")},
             {"link", drops.path("link.png")},
             {"missing", drops.path("gone.png")}};
    start_case();

    /* The toolkit hands drop replies to windows of its own connection
       straight to its drag code, so a second connection to the X server
       stands for the program that the drops come from. */
    if (!source_display) {
      /* one for the whole run: the toolkit does not release a closed display */
      source_display = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
      ASSERT_NE(source_display, nullptr);
      GdkWindowAttr attributes = {};
      attributes.wclass = GDK_INPUT_ONLY;
      attributes.window_type = GDK_WINDOW_TEMP;
      attributes.width = attributes.height = 1;
      source_window =
          gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(source_display)),
                         &attributes, 0);
      gdk_display_sync(source_display);
      source_xid = GDK_WINDOW_XID(source_window);
    }
    gdk_window_add_filter(nullptr, watch_finished, nullptr);
  }

  void TearDown() override
  {
    gdk_window_remove_filter(nullptr, watch_finished, nullptr);
    /* the icon view does not release a drop highlight when it goes */
    gtk_icon_view_set_drag_dest_item(view(), nullptr, GTK_ICON_VIEW_DROP_LEFT);
    MainWindowTest::TearDown();
  }

  GtkIconView *view() const { return GTK_ICON_VIEW(registered("iconview")); }

  /* What loading the fixture's context leaves: its rows, its title, no
     unsaved replacements; the sensitivity of the items stays as it was. */
  void load()
  {
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_icon_rows({theme.path("places/48/a.png"), theme.path("places/48/b.svg"),
                   theme.path("places/48/c.png")});
    gtk_window_set_title(GTK_WINDOW(mwindow), base_title);
    acount = 0;
    clear_messages();
    pump_events();
  }

  /* A fresh start for each case of a table: the theme's files as they were,
     the context loaded, no cursor item, Save and Revert insensitive. */
  void start_case()
  {
    theme.png("places/48/a.png", 48, 48, green << 8 | 0xff);
    theme.svg("places/48/b.svg", 48, 48, "#0000ff");
    theme.png("places/48/c.png", 32, 32, grey << 8 | 0xff);
    load();
    for (const char *key : {"save", "revert", "toolsave", "toolrevert"})
      gtk_widget_set_sensitive(registered(key), FALSE);
  }

  /* "{key}" in text becomes the URI of that drop file. */
  std::string expand(const std::string &text) const
  {
    std::string out = text;
    for (const auto &[key, path] : files) {
      std::string placeholder = "{" + key + "}";
      GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
      for (size_t at; (at = out.find(placeholder)) != std::string::npos;)
        out.replace(at, placeholder.size(), uri.get());
    }
    return out;
  }

  /* Emits the icon view's drag_data_received as the toolkit does when a drop
     from another program delivers its data, and returns how it was finished.
     no_data stands for a selection that the source did not convert. */
  std::vector<long> drop(GdkPoint at, const char *target, const std::string &text,
                         bool no_data = false)
  {
    GtkWidget *widget = GTK_WIDGET(view());
    GdkDragContext *context = gdk_drag_context_new();
    context->protocol = GDK_DRAG_PROTO_XDND;
    context->source_window = gdk_window_foreign_new(source_xid);
    context->dest_window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    context->actions = context->suggested_action = context->action = GDK_ACTION_COPY;

    GtkSelectionData seldata = {};
    seldata.selection = gdk_atom_intern_static_string("XdndSelection");
    seldata.target = gdk_atom_intern(target, FALSE);
    seldata.length = -1;
    if (!no_data)
      gtk_selection_data_set(&seldata, seldata.target, 8,
                             reinterpret_cast<const guchar *>(text.data()), text.size());
    guint info = g_strcmp0(target, "text/uri-list") == 0 ? TARGET_URL : TARGET_STRING;

    finishes.clear();
    g_signal_emit_by_name(widget, "drag-data-received", context, at.x, at.y, &seldata, info,
                          GDK_CURRENT_TIME);
    gdk_display_sync(gdk_display_get_default());
    gdk_display_sync(source_display);
    pump_events();
    g_free(seldata.data);
    g_object_unref(context);
    return finishes;
  }

  void drop_on(int index, const char *key)
  {
    GdkPoint at = item_point(view(), index);
    ASSERT_GE(at.x, 0) << "no point on item " << index;
    EXPECT_EQ(drop(at, "text/uri-list", expand("{" + std::string(key) + "}\r\n")),
              std::vector<long>{1});
  }

  void set_cursor(int index)
  {
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_icon_view_set_cursor(view(), path, nullptr, FALSE);
    gtk_tree_path_free(path);
  }

  void expect_widgets(bool save_on, bool revert_on) const
  {
    EXPECT_EQ(gtk_widget_get_sensitive(registered("save")), save_on);
    EXPECT_EQ(gtk_widget_get_sensitive(registered("toolsave")), save_on);
    EXPECT_EQ(gtk_widget_get_sensitive(registered("revert")), revert_on);
    EXPECT_EQ(gtk_widget_get_sensitive(registered("toolrevert")), revert_on);
  }

  /* rows: one letter per icon. '.' the theme's own picture, 'x' not replaced
     and without a picture, otherwise the first letter of the drop file. */
  void expect_rows(const std::string &rows) const
  {
    const guint32 originals[] = {green, blue, grey};
    const std::map<char, std::pair<const char *, guint32>> replacements = {
        {'r', {"red", red}},
        {'w', {"wide", yellow}},
        {'a', {"accent", purple}},
        {'s', {"suffix", cyan}}};
    for (size_t i = 0; i < rows.size(); i++) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      Row row = read_row(int(i));
      if (rows[i] == '.' || rows[i] == 'x') {
        EXPECT_FALSE(row.used);
        EXPECT_EQ(row.replacement, "");
        if (rows[i] == 'x') {
          EXPECT_EQ(row.pixbuf, nullptr);
        } else {
          ASSERT_NE(row.pixbuf, nullptr);
          EXPECT_EQ(centre_colour(row.pixbuf.get()), originals[i]);
        }
        continue;
      }
      auto [key, colour] = replacements.at(rows[i]);
      EXPECT_TRUE(row.used);
      EXPECT_EQ(row.replacement, files.at(key));
      ASSERT_NE(row.pixbuf, nullptr);
      EXPECT_EQ(centre_colour(row.pixbuf.get()), colour);
    }
  }

  void expect_state(int count, bool marker, bool save_on, bool revert_on, const std::string &rows)
  {
    EXPECT_EQ(acount, count);
    EXPECT_EQ(title(), marker ? std::string("*") + base_title : base_title);
    expect_widgets(save_on, revert_on);
    expect_rows(rows);
  }

  ThemeDir theme;
  TempDir drops;
  std::map<std::string, std::string> files;
};

enum Where { ON_ITEM, BETWEEN_ITEMS, EMPTY_VIEW };

struct DropCase {
  const char *name;
  const char *target;
  const char *text;  // "{key}" stands for the URI of a drop file
  bool no_data;
  Where where;
  char replaced_by;    // letter of the file that replaces icon 1, or '.'
  const char *report;  // text of the expected error report, or none
};

const DropCase drop_cases[] = {
    {"uri-list with CRLF", "text/uri-list", "{red}\r\n", false, ON_ITEM, 'r', nullptr},
    {"STRING with LF, as real drags bring it", "STRING", "{red}\n", false, ON_ITEM, 'r', nullptr},
    {"no line end", "STRING", "{red}", false, ON_ITEM, 'r', nullptr},
    {"SVG, scaled to fit", "text/uri-list", "{wide}\r\n", false, ON_ITEM, 'w', nullptr},
    {"blank and accent, percent-encoded", "text/uri-list", "{accent}\r\n", false, ON_ITEM, 'a',
     nullptr},
    {"an image whatever its suffix", "text/uri-list", "{suffix}\r\n", false, ON_ITEM, 's', nullptr},
    {"several files: the first is used", "text/uri-list", "{red}\r\n{wide}\r\n", false, ON_ITEM,
     'r', nullptr},
    {"symbolic link", "text/uri-list", "{link}\r\n", false, ON_ITEM, '.', nullptr},
    {"not an image", "text/uri-list", "{notes}\r\n", false, ON_ITEM, '.', nullptr},
    {"missing file", "text/uri-list", "{missing}\r\n", false, ON_ITEM, '.', nullptr},
    {"root folder alone", "text/uri-list", "file:///", false, ON_ITEM, '.', nullptr},
    {"root folder with line end", "STRING", "file:///\n", false, ON_ITEM, '.', nullptr},
    {"empty first line", "text/uri-list", "\r\n{red}\r\n", false, ON_ITEM, '.', nullptr},
    {"empty data", "text/uri-list", "", false, ON_ITEM, '.', nullptr},
    {"no data", "text/uri-list", "", true, ON_ITEM, '.', nullptr},
    {"text that is no URI", "text/plain", "just some words", false, ON_ITEM, '.',
     "The URI \xe2\x80\x9cjust some words\xe2\x80\x9d is not an absolute URI using the "
     "\xe2\x80\x9c"
     "file\xe2\x80\x9d scheme"},
    {"between items", "text/uri-list", "{red}\r\n", false, BETWEEN_ITEMS, '.', nullptr},
    {"empty view", "text/uri-list", "{red}\r\n", false, EMPTY_VIEW, '.', nullptr},
};

TEST_F(DropRevertTest, DropCases)
{
  const std::map<char, const char *> keys = {
      {'r', "red"}, {'w', "wide"}, {'a', "accent"}, {'s', "suffix"}};
  for (const DropCase &c : drop_cases) {
    SCOPED_TRACE(c.name);
    start_case();
    if (c.where == EMPTY_VIEW) gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    pump_events();
    GdkPoint at = c.where == ON_ITEM         ? item_point(view(), 1)
                  : c.where == BETWEEN_ITEMS ? gap_point(view(), 1)
                                             : GdkPoint{100, 100};
    ASSERT_GE(at.x, 0);

    std::vector<long> finished = drop(at, c.target, expand(c.text), c.no_data);

    if (c.report) {
      std::string report = std::string("g_filename_from_uri():") + c.report;
      EXPECT_EQ(take_logs(), std::vector<std::string>{"ikonel: " + report + "\n"});
      std::vector<std::string> bars = visible_bars(GTK_MESSAGE_ERROR);
      EXPECT_EQ(bars, std::vector<std::string>{report});
    }
    bool replaced = c.replaced_by != '.';
    EXPECT_EQ(finished, std::vector<long>{replaced ? 1 : 0});
    if (c.where == EMPTY_VIEW) {
      EXPECT_EQ(gtk_tree_model_iter_n_children(icon_model(), nullptr), 0);
      EXPECT_EQ(acount, 0);
      EXPECT_EQ(title(), base_title);
      expect_widgets(false, false);
      continue;
    }
    expect_state(replaced ? 1 : 0, replaced, replaced, replaced,
                 std::string(".") + c.replaced_by + ".");
    if (replaced) {
      Row row = read_row(1);
      auto [width, height] = image_size(files.at(keys.at(c.replaced_by)));
      int longer = std::max(width, height);
      EXPECT_EQ(gdk_pixbuf_get_width(row.pixbuf.get()), width * 48 / longer);
      EXPECT_EQ(gdk_pixbuf_get_height(row.pixbuf.get()), height * 48 / longer);
    }
  }
}

enum Action { DROP, CURSOR, NO_CURSOR, REVERT, TOOL_REVERT, LOAD, REMOVE_SOURCE, MARKED_TITLE };

struct Step {
  Action action;
  int icon;
  const char *file;
  /* the state after the step */
  int count;
  bool marker, save_on, revert_on;
  const char *rows;
};

struct SequenceCase {
  const char *name;
  std::vector<Step> steps;
};

const SequenceCase sequences[] = {
    {"two drops on one icon, then two reverts",
     {{DROP, 1, "red", 1, true, true, true, ".r."},
      {DROP, 1, "wide", 2, true, true, true, ".w."},
      {CURSOR, 1, nullptr, 2, true, true, true, ".w."},
      {REVERT, 0, nullptr, 1, true, true, true, "..."},
      {TOOL_REVERT, 0, nullptr, 0, false, true, false, "..."}}},
    {"revert with the cursor on another icon",
     {{DROP, 0, "red", 1, true, true, true, "r.."},
      {CURSOR, 2, nullptr, 1, true, true, true, "r.."},
      {REVERT, 0, nullptr, 0, false, true, false, "r.."}}},
    {"revert at a count of 0 after a load",
     {{DROP, 0, "red", 1, true, true, true, "r.."},
      {LOAD, 0, nullptr, 0, false, true, true, "..."},
      {REMOVE_SOURCE, 0, nullptr, 0, false, true, true, "..."},
      {CURSOR, 0, nullptr, 0, false, true, true, "..."},
      {REVERT, 0, nullptr, 0, false, true, false, "..."}}},
    {"revert with no cursor item",
     {{DROP, 0, "red", 1, true, true, true, "r.."},
      {NO_CURSOR, 0, nullptr, 1, true, true, true, "r.."},
      {REVERT, 0, nullptr, 1, true, true, true, "r.."}}},
    {"a source that no longer loads",
     {{DROP, 1, "red", 1, true, true, true, ".r."},
      {REMOVE_SOURCE, 1, nullptr, 1, true, true, true, ".r."},
      {CURSOR, 1, nullptr, 1, true, true, true, ".r."},
      {REVERT, 0, nullptr, 0, false, true, false, ".x."}}},
    {"a marker already in the title is not doubled",
     {{MARKED_TITLE, 0, nullptr, 0, true, false, false, "..."},
      {DROP, 2, "red", 1, true, true, true, "..r"},
      {DROP, 0, "red", 2, true, true, true, "r.r"}}},
};

TEST_F(DropRevertTest, DropAndRevertSequences)
{
  for (const SequenceCase &c : sequences) {
    SCOPED_TRACE(c.name);
    start_case();
    int n = 0;
    for (const Step &step : c.steps) {
      SCOPED_TRACE(testing::Message() << "step " << ++n);
      switch (step.action) {
        case DROP:
          drop_on(step.icon, step.file);
          break;
        case CURSOR:
          set_cursor(step.icon);
          break;
        case NO_CURSOR:
          EXPECT_FALSE(gtk_icon_view_get_cursor(view(), nullptr, nullptr));
          break;
        case REVERT:
          gtk_menu_item_activate(GTK_MENU_ITEM(registered("revert")));
          break;
        case TOOL_REVERT:
          gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(registered("toolrevert")))));
          break;
        case LOAD:
          load();
          break;
        case REMOVE_SOURCE:
          EXPECT_EQ(unlink(read_row(step.icon).source.c_str()), 0);
          break;
        case MARKED_TITLE:
          gtk_window_set_title(GTK_WINDOW(mwindow), (std::string("*") + base_title).c_str());
          break;
      }
      pump_events();
      expect_state(step.count, step.marker, step.save_on, step.revert_on, step.rows);
    }
  }
}

/* A save that hands events to the main loop reads the rows; drops and
   reverts that arrive meanwhile must leave them alone. */
TEST_F(DropRevertTest, NothingChangesWhileBusy)
{
  drop_on(0, "red");
  set_cursor(0);
  {
    BusyGuard busy;
    EXPECT_EQ(drop(item_point(view(), 1), "text/uri-list", expand("{wide}\r\n")),
              std::vector<long>{0});
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("revert")));
    expect_state(1, true, true, true, "r..");
  }
  gtk_menu_item_activate(GTK_MENU_ITEM(registered("revert")));
  expect_state(0, false, true, false, "...");
}

}  // namespace
