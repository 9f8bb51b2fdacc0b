/* Dropping files onto icons and reverting them, driven in-process through the
   icon view's drop signal and the Revert items of the real main window. */
/* the test framework comes before Xlib, whose macros clash with its names */
#include "support.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>

#include "app/callbacks.h"
#include "util/glib_holders.h"

namespace {

// Title without the unsaved marker. expect_state wants exactly this text when nothing is unsaved,
// and the same text behind a "*" otherwise, so load() has to set it again for each case.
const char base_title[] = "ikonel-(Fixture)";

/* Centre colour of each picture, 0xRRGGBB. */
const guint32 green = 0x00ff00, blue = 0x0000ff, grey = 0x808080;
const guint32 red = 0xff0000, yellow = 0xffff00, purple = 0x800080, cyan = 0x00ffff;
const guint32 orange = 0xff8000;

/* How the drops were finished, one entry per XdndFinished message that
   reached the drop source: 1 successful, 0 failed. */
std::vector<long> finishes;
// The drop source's connection, window and window id. The first SetUp that runs fills them and
// later tests reuse them, so they outlive each single fixture object.
GdkDisplay *source_display = nullptr;
GdkWindow *source_window = nullptr;
Window source_xid = None;

// Installed without a window, so it sees the events of both connections. Anything that is not a
// finish message for source_xid has to be passed on, or the toolkit would lose its own events.
GdkFilterReturn watch_finished(GdkXEvent *xevent, GdkEvent *, gpointer)
{
  XEvent *event = static_cast<XEvent *>(xevent);
  // Window ids and atoms belong to the X server, not to a connection, so an atom looked up on the
  // default display also matches an event read from source_display.
  if (event->type != ClientMessage || event->xclient.window != source_xid ||
      event->xclient.message_type != gdk_x11_get_xatom_by_name("XdndFinished"))
    return GDK_FILTER_CONTINUE;
  // The second data word holds the success flag. A drop that is finished twice leaves two entries
  // and one that is never finished leaves none, so comparing the whole vector catches both.
  finishes.push_back(event->xclient.data.l[1]);
  return GDK_FILTER_REMOVE;
}

// Identifies a picture by one pixel, which works because the test pictures are plain areas of
// distinct colours. Needs at least three channels of 8 bits; an alpha channel is ignored.
guint32 centre_colour(GdkPixbuf *pixbuf)
{
  // Rows may be padded, so the row offset uses the rowstride and not width times channels. For a
  // 48 by 48 picture this is the pixel at row 24, column 24.
  const guchar *p = gdk_pixbuf_get_pixels(pixbuf) +
                    gdk_pixbuf_get_height(pixbuf) / 2 * gdk_pixbuf_get_rowstride(pixbuf) +
                    gdk_pixbuf_get_width(pixbuf) / 2 * gdk_pixbuf_get_n_channels(pixbuf);
  // Red goes to the top byte, so pure green 00 ff 00 gives 0x00ff00 and compares directly with the
  // colour constants.
  return guint32(p[0]) << 16 | guint32(p[1]) << 8 | p[2];
}

// One row of the icon model, copied out so that it stays valid when the model changes afterwards.
// The pixbuf is null for an icon without a picture.
struct Row {
  GObjectPtr<GdkPixbuf> pixbuf;
  std::string source;
  std::string replacement;  // empty: none
  // Set while the replacement is unsaved. After a save it is FALSE although replacement still
  // names the dropped file; expect_rows tells small letters from capitals by this.
  gboolean used = FALSE;
};

/* A PNG that declares a picture of 30000 by 30000 pixels in a few bytes. */
void huge_png(const std::string &path)
{
  // The CRC that PNG puts behind each chunk, computed bit by bit. It has to be right, so that the
  // file is refused for its size and not as a damaged picture.
  auto crc = [](const std::string &bytes) {
    guint32 c = 0xffffffff;
    for (unsigned char b : bytes) {
      c ^= b;
      // 0 - (c & 1) is either all zeros or all ones, so the polynomial is mixed in only when the
      // bit shifted out was set.
      for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320 & (0 - (c & 1)));
    }
    return ~c;
  };
  // PNG stores its numbers with the highest byte first: 30000 is 0x7530 and becomes the bytes 00
  // 00 75 30.
  auto be32 = [](guint32 v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // Width and height follow the chunk type. The last part is built with an explicit length because
  // it contains zero bytes, at which a plain C string would end.
  std::string header = "IHDR" + be32(30000) + be32(30000) + std::string("\x08\x06\0\0\0", 5);
  // A chunk is length, type, data, checksum. body already starts with the four letters of the
  // type: the length leaves them out, the checksum includes them. The header's body has 4 + 4 + 4
  // + 5 = 17 bytes, so its length field says 13; for IEND it says 0.
  auto chunk = [&](const std::string &body) {
    return be32(body.size() - 4) + body + be32(crc(body));
  };
  /* the loader looks at the header only once it has seen some image data */
  std::string data = "IDAT" + std::string("\x78\x9c\x63\x60\x80\x01\x00\x00\x0a\x00\x01", 11);
  std::string png =
      std::string("\x89PNG\r\n\x1a\n", 8) + chunk(header) + chunk(data) + chunk("IEND");
  g_file_set_contents(path.c_str(), png.data(), png.size(), nullptr);
}

// Reads by position, top row first. A missing row is recorded as a test failure and an empty Row
// comes back, so callers must still check the pixbuf before they use it.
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
  // The model hands out new copies of the strings and a new reference to the pixbuf. The holders
  // below take them over, so each is released once.
  gtk_tree_model_get(model, &iter, C_PIXBUF, &pixbuf, C_SOURCE, &source, C_NEW, &replacement,
                     C_USED, &row.used, -1);
  GCharPtr held_source(source), held_replacement(replacement);
  row.pixbuf.reset(pixbuf);
  // A null string in the model becomes an empty one, since std::string cannot be built from null.
  // The tests therefore do not distinguish null from empty.
  row.source = source ? source : "";
  row.replacement = replacement ? replacement : "";
  return row;
}

// Each case follows one pattern: start_case puts theme, rows and title back, drop or a menu item
// acts on the real window, and expect_state compares count, title, usable items and rows. The
// icons are a, b and c at index 0, 1 and 2; b is the only SVG among them.
class DropRevertTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    // The picture helpers take colours as 0xRRGGBBAA, so the constants are shifted up by one byte
    // and get a full alpha: red becomes 0xff0000ff.
    drops.png("red.png", 64, 64, red << 8 | 0xff);
    drops.svg("wide.svg", 96, 48, "#ffff00");
    drops.png("my pic \xc3\xa9.png", 40, 40, purple << 8 | 0xff);
    drops.png("cyan.png", 48, 48, cyan << 8 | 0xff);
    // The content stays a PNG while the name says text, which shows whether a drop is judged by
    // its data or by its suffix.
    std::rename(drops.path("cyan.png").c_str(), drops.path("picture.txt").c_str());
    drops.write_file("notes.png", "no picture in here\n");
    drops.symlink("link.png", drops.path("red.png"));
    // Nothing ever writes to this FIFO, so an ordinary open for reading would block. The case that
    // drops it passes only if the file's type is looked at before it is opened.
    mkfifo(drops.path("pipe.png").c_str(), 0644);
    huge_png(drops.path("huge.png"));
    // The keys are what expand() and drop_on() accept. "missing" names a file that is never
    // created, and "temp" is written by start_case rather than here.
    files = {{"red", drops.path("red.png")},        {"temp", drops.path("temp.png")},
             {"pipe", drops.path("pipe.png")},      {"huge", drops.path("huge.png")},
             {"wide", drops.path("wide.svg")},      {"accent", drops.path("my pic \xc3\xa9.png")},
             {"suffix", drops.path("picture.txt")}, {"notes", drops.path("notes.png")},
             {"link", drops.path("link.png")},      {"missing", drops.path("gone.png")}};
    start_case();

    /* The toolkit hands drop replies to windows of its own connection
       straight to its drag code, so a second connection to the X server
       stands for the program that the drops come from. */
    if (!source_display) {
      /* one for the whole run: the toolkit does not release a closed display */
      source_display = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
      ASSERT_NE(source_display, nullptr);
      GdkWindowAttr attributes = {};
      // An input-only window of one pixel that is never shown is enough: it only has to exist as
      // an address to which the finish message can be sent.
      attributes.wclass = GDK_INPUT_ONLY;
      attributes.window_type = GDK_WINDOW_TEMP;
      attributes.width = attributes.height = 1;
      source_window =
          gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(source_display)),
                         &attributes, 0);
      // The id is about to be used through the other connection, so the server must have created
      // the window first. Without the round trip the request could still sit in this connection's
      // buffer.
      gdk_display_sync(source_display);
      source_xid = GDK_WINDOW_XID(source_window);
    }
    // Added for each test and taken away in TearDown with the same arguments. A second copy left
    // behind would outlive the test that installed it.
    gdk_window_add_filter(nullptr, watch_finished, nullptr);
  }

  void TearDown() override
  {
    // Filter and highlight are dealt with before the base class tears down, because view() still
    // needs the window's registered widgets.
    gdk_window_remove_filter(nullptr, watch_finished, nullptr);
    /* the icon view does not release a drop highlight when it goes */
    gtk_icon_view_set_drag_dest_item(view(), nullptr, GTK_ICON_VIEW_DROP_LEFT);
    MainWindowTest::TearDown();
  }

  GtkIconView *view() const { return GTK_ICON_VIEW(registered("iconview")); }

  /* What loading the fixture's context leaves: its rows, its title, no
     unsaved replacements, no bars about the context before. */
  void load()
  {
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    // The order fixes the indexes that all cases use: 0 is a.png, 1 is b.svg, 2 is c.png.
    add_icon_rows({theme.path("places/48/a.png"), theme.path("places/48/b.svg"),
                   theme.path("places/48/c.png")});
    gtk_window_set_title(GTK_WINDOW(mwindow), base_title);
    clear_messages();
    pump_events();
  }

  /* A fresh start for each case of a table: the theme's files as they were,
     Method Two on its one folder, the context loaded, nothing selected. */
  void start_case()
  {
    // One fixed-size folder of 48 pixels, which is why the row checks load and compare pictures at
    // 48.
    theme.write_index(
        "[Icon Theme]\nDirectories=places/48\n\n"
        "[places/48]\nSize=48\nContext=Places\nType=Fixed\n");
    // The pictures are written anew each time because a case that saves changes the files of the
    // theme itself.
    theme.png("places/48/a.png", 48, 48, green << 8 | 0xff);
    theme.svg("places/48/b.svg", 48, 48, "#0000ff");
    theme.png("places/48/c.png", 32, 32, grey << 8 | 0xff);
    // Written here and not in SetUp because the FAILED_SAVE step deletes it; the next case needs
    // it back.
    drops.png("temp.png", 64, 64, orange << 8 | 0xff);
    method1 = FALSE;
    // Set again for each case also because quitting empties current_theme, which is how the QUIT
    // step recognizes that the quit went through.
    current_theme = theme.path();
    current_context = "Places";
    show_context();
    load();
  }

  /* "{key}" in text becomes the URI of that drop file. */
  std::string expand(const std::string &text) const
  {
    // Text without placeholders passes unchanged, so cases can also give raw words, comment lines
    // or nothing at all.
    std::string out = text;
    for (const auto &[key, path] : files) {
      std::string placeholder = "{" + key + "}";
      // The URI is percent-encoded: the blank in "my pic" becomes %20 and the accented letter
      // %C3%A9.
      GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
      // Replaces each occurrence of the key. The loop ends because braces are encoded in a URI, so
      // the inserted text cannot contain a placeholder again.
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
    // The context is filled in by hand, as no real drag is going on. Protocol and source window
    // are what direct the toolkit's finish message to source_xid.
    GdkDragContext *context = gdk_drag_context_new();
    context->protocol = GDK_DRAG_PROTO_XDND;
    context->source_window = gdk_window_foreign_new(source_xid);
    // The context drops its references to both windows when it is freed, so it needs its own
    // reference to the view's window.
    context->dest_window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    context->actions = context->suggested_action = context->action = GDK_ACTION_COPY;

    GtkSelectionData seldata = {};
    seldata.selection = gdk_atom_intern_static_string("XdndSelection");
    seldata.target = gdk_atom_intern(target, FALSE);
    // A length of -1 marks a conversion that failed. Setting empty text instead gives length 0, so
    // "no data" and "empty data" really are two different inputs to the handler.
    seldata.length = -1;
    if (!no_data)
      gtk_selection_data_set(&seldata, seldata.target, 8,
                             reinterpret_cast<const guchar *>(text.data()), text.size());
    // The handler gets the number that goes with the target. Whatever is not a URI list, such as
    // STRING or text/plain, arrives as TARGET_STRING.
    guint info = g_strcmp0(target, "text/uri-list") == 0 ? TARGET_URL : TARGET_STRING;

    // Emptied right before the signal, so that the result holds the answers to this drop alone.
    finishes.clear();
    g_signal_emit_by_name(widget, "drag-data-received", context, at.x, at.y, &seldata, info,
                          GDK_CURRENT_TIME);
    // The order matters: the first sync brings the finish message from the view's connection to
    // the server, the second brings it to the source's connection, and only then can handling
    // events pass it to watch_finished.
    gdk_display_sync(gdk_display_get_default());
    gdk_display_sync(source_display);
    pump_events();
    /* several files are matched by name on the workers */
    run_until([] { return !is_busy(); });
    // gtk_selection_data_set allocated this copy. Without data it is still null, which g_free
    // accepts.
    g_free(seldata.data);
    g_object_unref(context);
    return finishes;
  }

  // For drops that are expected to succeed: a refused one counts as a test failure. Use drop()
  // directly where the answer is something else.
  void drop_on(int index, const char *key)
  {
    GdkPoint at = item_point(view(), index);
    // A negative coordinate means that no point was found. The assertion leaves only this helper,
    // so the calling test goes on with its next statement.
    ASSERT_GE(at.x, 0) << "no point on item " << index;
    EXPECT_EQ(drop(at, "text/uri-list", expand("{" + std::string(key) + "}\r\n")),
              std::vector<long>{1});
  }

  /* Selects the icon at index alone, or none with -1, as a click does. */
  void select(int index)
  {
    // Selecting a path adds to a multiple selection, so the old one must go first to leave the
    // icon at index alone.
    gtk_icon_view_unselect_all(view());
    if (index < 0) return;
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_icon_view_select_path(view(), path);
    gtk_tree_path_free(path);
  }

  // Indexes are in the order in which the view lists them. The model is flat, so the first number
  // of each path is the row.
  std::vector<int> selected() const
  {
    std::vector<int> out;
    GList *paths = gtk_icon_view_get_selected_items(view());
    for (GList *l = paths; l; l = l->next)
      out.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath *>(l->data))[0]);
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return out;
  }

  /* usable names the items that must be usable ("save revert undo redo");
     the others must not be. */
  void expect_usable(const std::string &usable) const
  {
    // Each action lists all its widgets, menu item and toolbar button, so the two cannot drift
    // apart unnoticed.
    const std::pair<const char *, std::vector<const char *>> items[] = {
        {"save", {"save", "toolsave"}},
        {"revert", {"revert", "toolrevert"}},
        {"undo", {"menuundo"}},
        {"redo", {"menuredo"}}};
    // A plain substring search will do because none of the four words is contained in another. An
    // empty string demands that all the items are unusable.
    for (const auto &[word, keys] : items)
      for (const char *key : keys)
        EXPECT_EQ(bool(gtk_widget_get_sensitive(registered(key))),
                  usable.find(word) != std::string::npos)
            << key;
  }

  /* rows: one letter per icon.  '.' the theme's own picture as its file
     now is, 'x' not replaced and without a picture; the first letter of a
     drop file for an unsaved replacement, the capital for a saved one. */
  void expect_rows(const std::string &rows) const
  {
    // Maps a letter to the key in files and the colour to expect. The first letters of these files
    // must stay distinct, since the case of the letter already means saved or unsaved.
    const std::map<char, std::pair<const char *, guint32>> replacements = {
        {'r', {"red", red}},
        {'w', {"wide", yellow}},
        {'a', {"accent", purple}},
        {'s', {"suffix", cyan}},
        {'t', {"temp", orange}}};
    for (size_t i = 0; i < rows.size(); i++) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      Row row = read_row(int(i));
      if (rows[i] == '.' || rows[i] == 'x') {
        EXPECT_FALSE(row.used);
        EXPECT_EQ(row.replacement, "");
        if (rows[i] == 'x') {
          EXPECT_EQ(row.pixbuf, nullptr);
          continue;
        }
        // Loaded afresh from the theme's file instead of compared with a fixed colour. After a
        // save and a new load "." therefore stands for the saved picture: icon 0 then shows red
        // and still counts as its own.
        GObjectPtr<GdkPixbuf> own(
            gdk_pixbuf_new_from_file_at_size(row.source.c_str(), 48, 48, nullptr));
        // Both pictures must exist before their pixels are read. A failed assertion ends the check
        // of the remaining rows as well.
        ASSERT_NE(row.pixbuf, nullptr);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(centre_colour(row.pixbuf.get()), centre_colour(own.get()));
        continue;
      }
      // 'r' and 'R' find the same file and colour; only the used flag must differ. For 'R' it is
      // FALSE, while the replacement still has to be the path of red.png.
      auto [key, colour] = replacements.at(g_ascii_tolower(rows[i]));
      EXPECT_EQ(bool(row.used), bool(g_ascii_islower(rows[i]))) << "unsaved";
      EXPECT_EQ(row.replacement, files.at(key));
      ASSERT_NE(row.pixbuf, nullptr);
      EXPECT_EQ(centre_colour(row.pixbuf.get()), colour);
    }
  }

  /* The marker and the count follow the unsaved replacements of rows. */
  void expect_state(const std::string &rows, const std::string &usable)
  {
    // 'x' is a small letter but no replacement, so it is left out. "RwS" gives 1: the capitals are
    // saved and only w is pending.
    int unsaved = std::count_if(rows.begin(), rows.end(),
                                [](char c) { return c != 'x' && g_ascii_islower(c); });
    EXPECT_EQ(unsaved_count(), unsaved);
    EXPECT_EQ(title(), unsaved ? std::string("*") + base_title : base_title);
    expect_usable(usable);
    expect_rows(rows);
  }

  // Reservations are shown as warnings too, so after a successful drop of a PNG on icon 1 this
  // list is not empty.
  std::vector<std::string> refusals() const { return visible_bars(GTK_MESSAGE_WARNING); }

  ThemeDir theme;
  TempDir drops;
  std::map<std::string, std::string> files;
};

enum Where { ON_ITEM, BETWEEN_ITEMS, EMPTY_VIEW };

// One drop and its whole expected outcome. All of them aim at icon 1 or at a place beside the
// icons, and each starts from a fresh case, so the order of the table does not matter.
struct DropCase {
  const char *name;
  const char *target;
  const char *text;  // "{key}" stands for the URI of a drop file, "[key]" for its path
  bool no_data;
  Where where;
  char replaced_by;  // letter of the file that replaces icon 1, or '.'
  const char *says;  // the refusal or reservation shown, as a regular expression, or none
};

/* Icon 1 is an SVG of a theme changed in place: a PNG replaces it with a reservation. */
const char KEPT_SVG[] =
    "b is replaced, with a reservation\nkept at 48: the theme's SVG is replaced only by an "
    "SVG";

// Dots and brackets in the expected texts are escaped because they are matched as regular
// expressions, and against the whole text of the bar. Only the SVG drop succeeds without a
// reservation, since icon 1 is itself an SVG.
const DropCase drop_cases[] = {
    {"uri-list with CRLF", "text/uri-list", "{red}\r\n", false, ON_ITEM, 'r', KEPT_SVG},
    {"STRING with LF, as real drags bring it", "STRING", "{red}\n", false, ON_ITEM, 'r', KEPT_SVG},
    {"no line end", "STRING", "{red}", false, ON_ITEM, 'r', KEPT_SVG},
    {"SVG, scaled to fit", "text/uri-list", "{wide}\r\n", false, ON_ITEM, 'w', nullptr},
    {"blank and accent, percent-encoded", "text/uri-list", "{accent}\r\n", false, ON_ITEM, 'a',
     KEPT_SVG},
    {"an image whatever its suffix", "text/uri-list", "{suffix}\r\n", false, ON_ITEM, 's',
     KEPT_SVG},
    {"comment lines before the URI", "text/uri-list", "# from a file manager\r\n#\r\n{red}\r\n",
     false, ON_ITEM, 'r', KEPT_SVG},
    {"an empty line before the URI", "text/uri-list", "\r\n{red}\r\n", false, ON_ITEM, 'r',
     KEPT_SVG},
    {"this computer named as localhost", "text/uri-list", "file://localhost[red]\r\n", false,
     ON_ITEM, 'r', KEPT_SVG},
    {"a file of another computer", "text/uri-list", "file://elsewhere.example[red]\r\n", false,
     ON_ITEM, '.',
     "Nothing was replaced: the file is on another computer \\(elsewhere\\.example\\); only "
     "files of this computer can be used\\."},
    {"symbolic link", "text/uri-list", "{link}\r\n", false, ON_ITEM, '.',
     "link\\.png is a link: drop the file it points to\\."},
    {"not an image", "text/uri-list", "{notes}\r\n", false, ON_ITEM, '.',
     "notes\\.png is not a picture ikonel can read\\."},
    {"missing file", "text/uri-list", "{missing}\r\n", false, ON_ITEM, '.',
     "gone\\.png is not there any more\\."},
    {"a FIFO", "text/uri-list", "{pipe}\r\n", false, ON_ITEM, '.',
     "pipe\\.png is not a picture file\\."},
    {"a picture too large to decode", "text/uri-list", "{huge}\r\n", false, ON_ITEM, '.',
     "huge\\.png is larger than 8192 pixels on a side: scale it down first\\."},
    {"empty data", "text/uri-list", "", false, ON_ITEM, '.',
     "Nothing was replaced: the drop held no file\\."},
    {"no data", "text/uri-list", "", true, ON_ITEM, '.',
     "Nothing was replaced: the drop held no file\\."},
    {"text that is no URI", "text/plain", "just some words", false, ON_ITEM, '.',
     "Nothing was replaced: the dropped text is not the address of a file\\."},
    {"between items", "text/uri-list", "{red}\r\n", false, BETWEEN_ITEMS, '.',
     "Nothing was replaced: drop the picture onto the icon it replaces\\."},
    {"empty view", "text/uri-list", "{red}\r\n", false, EMPTY_VIEW, '.',
     "Nothing was replaced: open a context first, then drop onto its icons\\."},
};

TEST_F(DropRevertTest, DropCases)
{
  // Leads from the letter of a successful case back to the dropped file, whose size is needed
  // below. A new letter in the table needs an entry here too, or at() throws.
  const std::map<char, const char *> keys = {
      {'r', "red"}, {'w', "wide"}, {'a', "accent"}, {'s', "suffix"}};
  for (const DropCase &c : drop_cases) {
    SCOPED_TRACE(c.name);
    start_case();
    // Done after start_case, which would fill the view again.
    if (c.where == EMPTY_VIEW) gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    pump_events();
    // With no icons in the view there is no item to measure from, so any point inside it serves.
    GdkPoint at = c.where == ON_ITEM         ? item_point(view(), 1)
                  : c.where == BETWEEN_ITEMS ? gap_point(view(), 1)
                                             : GdkPoint{100, 100};
    ASSERT_GE(at.x, 0);
    std::string text = expand(c.text);
    for (const auto &[key, path] : files)
      for (size_t i; (i = text.find("[" + key + "]")) != std::string::npos;)
        text.replace(i, key.size() + 2, path);

    std::vector<long> finished = drop(at, c.target, text, c.no_data);

    bool replaced = c.replaced_by != '.';
    EXPECT_EQ(finished, std::vector<long>{replaced ? 1 : 0});
    GtkTreePath *highlight = nullptr;
    // The view returns a new path if an icon is still highlighted as drop target. It is freed
    // below even when the expectation has failed.
    gtk_icon_view_get_drag_dest_item(view(), &highlight, nullptr);
    EXPECT_EQ(highlight, nullptr) << "the highlight is gone with the drop";
    if (highlight) gtk_tree_path_free(highlight);
    std::vector<std::string> said = refusals();
    if (c.says) {
      // Fatal, because the next line reads the first entry.
      ASSERT_EQ(said.size(), 1u);
      EXPECT_TRUE(std::regex_match(said[0], std::regex(c.says))) << said[0];
    } else {
      EXPECT_EQ(said, std::vector<std::string>{});
    }
    if (c.where == EMPTY_VIEW) {
      EXPECT_EQ(gtk_tree_model_iter_n_children(icon_model(), nullptr), 0);
      expect_state("", "");
      continue;
    }
    // Only the middle letter differs from the start, so this also proves that the neighbours a and
    // c were left alone.
    expect_state(std::string(".") + c.replaced_by + ".", replaced ? "save revert undo" : "");
    if (replaced) {
      EXPECT_EQ(selected(), std::vector<int>{1}) << "the replaced icon is the selected one";
      Row row = read_row(1);
      // The longer side becomes 48 and the other keeps the proportion: wide.svg with 96 by 48
      // gives 48 by 24. Smaller pictures are enlarged, so 40 by 40 gives 48 by 48.
      auto [width, height] = image_size(files.at(keys.at(c.replaced_by)));
      int longer = std::max(width, height);
      EXPECT_EQ(gdk_pixbuf_get_width(row.pixbuf.get()), width * 48 / longer);
      EXPECT_EQ(gdk_pixbuf_get_height(row.pixbuf.get()), height * 48 / longer);
    }
  }
}

/* A refusal is about the action that was refused: the next change of an icon
   takes its bar away; a report of what did happen stays. */
TEST_F(DropRevertTest, ARefusalGoesWithTheNextChange)
{
  const std::string refused = "notes.png is not a picture ikonel can read.";
  struct Case {
    const char *name;
    // before runs ahead of the refused drop and prepares something to undo or revert; then is the
    // action whose effect on the bar is tested.
    std::function<void()> before, then;
    std::vector<std::string> warnings, errors;
  } cases[] = {
      {"a drop that replaces", [] {}, [this] { drop_on(2, "red"); }, {}, {}},
      {"undo",
       [this] { drop_on(0, "red"); },
       [this] { gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo"))); },
       {},
       {}},
      {"revert",
       [this] { drop_on(0, "red"); },
       [this] { gtk_menu_item_activate(GTK_MENU_ITEM(registered("revert"))); },
       {},
       {}},
      {"another refused drop says its own reason",
       [] {},
       [this] { drop(item_point(view(), 1), "text/uri-list", expand("{link}\r\n")); },
       {"link.png is a link: drop the file it points to."},
       {}},
      {"a failure stays",
       [] {},
       [this] {
         // Reported while the refusal is showing. The good drop after it must take away the
         // warning and leave the error.
         report_failure("1 icon could not be saved");
         drop_on(2, "red");
       },
       {},
       {"1 icon could not be saved"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_case();
    // These drops go to icon 0, a PNG, and so bring no reservation. That leaves the refusal as the
    // only warning for the check that follows.
    c.before();
    drop(item_point(view(), 1), "text/uri-list", expand("{notes}\r\n"));
    ASSERT_EQ(refusals(), std::vector<std::string>{refused});
    c.then();
    EXPECT_EQ(visible_bars(GTK_MESSAGE_WARNING), c.warnings);
    EXPECT_EQ(visible_bars(GTK_MESSAGE_ERROR), c.errors);
    clear_messages();
  }
}

/* A bar goes when what it says is no longer true: the bars that said how the
   icons were go with their next change; what stays true (a failure, the
   files a load could not show) stays. */
TEST_F(DropRevertTest, EachBarGoesWhenWhatItSaysIsNoLongerTrue)
{
  // No icon is called zz or yy. Two files are needed because a single one replaces the icon it
  // lands on, whatever its name.
  drops.png("unmatched/zz.png", 16, 16, red << 8 | 0xff);
  drops.png("unmatched/yy.png", 16, 16, red << 8 | 0xff);
  files["zz"] = drops.path("unmatched/zz.png");
  files["yy"] = drops.path("unmatched/yy.png");
  const struct {
    const char *name;
    std::function<void()> show;
    const char *says;
    // True for bars that describe the icons as they were, false for those whose statement still
    // holds after an icon has changed.
    bool outdated_by_a_change;
  } bars[] = {
      {"a refused drop",
       [this] { drop(item_point(view(), 1), "text/uri-list", expand("{notes}\r\n")); },
       "notes.png is not a picture ikonel can read.", true},
      {"pictures that matched no icon",
       [this] { drop(item_point(view(), 1), "text/uri-list", expand("{zz}\r\n{yy}\r\n")); },
       "No picture has the name of an icon of this context", true},
      {"a replacement with a reservation", [this] { drop_on(1, "red"); }, "with a reservation",
       true},
      {"a save's report", [] { report_done("Saved 5 icons: 10 files in ~/x", "/tmp"); },
       "Saved 5 icons", true},
      {"a load's warning",
       [] { report_warning("1 icon file could not be loaded and is not shown:", {"x.png"}); },
       "could not be loaded", false},
      {"a failure", [] { report_failure("1 icon could not be saved"); }, "could not be saved",
       false},
  };
  const struct {
    const char *name;
    // before comes ahead of the bar, because it changes icons itself and would otherwise take away
    // the bar under test.
    std::function<void()> before, then;
    bool changes_the_icons;
  } events[] = {
      {"a good drop", [] {}, [this] { drop_on(2, "red"); }, true},
      {"undo", [this] { drop_on(0, "temp"); },
       [this] { gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo"))); }, true},
      {"revert", [this] { drop_on(0, "temp"); },
       [this] {
         // One of the bars comes from a drop on icon 1, which moves the selection there. Choosing
         // icon 0 aims the revert at the replacement that before made.
         select(0);
         gtk_menu_item_activate(GTK_MENU_ITEM(registered("revert")));
       },
       true},
      {"choosing another icon", [] {}, [this] { select(2); }, false},
  };
  // Looks for a part of the text in bars of every kind, since the table mixes warnings, reports
  // and failures.
  auto shown = [](const char *says) {
    for (const MessageBar &bar : message_bars())
      if (bar.text.find(says) != std::string::npos) return true;
    return false;
  };
  // Every event meets every bar, 4 times 6 cases, each from a fresh start.
  for (const auto &event : events)
    for (const auto &bar : bars) {
      SCOPED_TRACE(std::string(bar.name) + ", then " + event.name);
      start_case();
      event.before();
      bar.show();
      ASSERT_TRUE(shown(bar.says));
      event.then();
      // A bar disappears only if both flags are true. After "undo" the refused drop is gone but
      // the failure remains; after "choosing another icon" all of them remain.
      EXPECT_EQ(shown(bar.says), !(event.changes_the_icons && bar.outdated_by_a_change));
      clear_messages();
    }
}

/* Several files replace the icons of their names, wherever they are dropped;
   the drop is one step for Undo. */
TEST_F(DropRevertTest, SeveralFilesReplaceTheIconsOfTheirNames)
{
  // Named after icons 0 and 2 in a folder of their own. The name alone decides the match, so the
  // files must be called a and c.
  drops.png("named/a.png", 48, 48, red << 8 | 0xff);
  drops.png("named/c.png", 48, 48, yellow << 8 | 0xff);
  files["na"] = drops.path("named/a.png");
  files["nc"] = drops.path("named/c.png");

  // Dropped on icon 1 on purpose: b has no file of its name and must stay as it is, although it is
  // the one under the pointer.
  EXPECT_EQ(drop(item_point(view(), 1), "text/uri-list", expand("{na}\r\n{nc}\r\n")),
            std::vector<long>{1});

  EXPECT_EQ(read_row(0).replacement, files["na"]);
  EXPECT_EQ(read_row(1).replacement, "");
  EXPECT_EQ(read_row(2).replacement, files["nc"]);
  EXPECT_EQ(unsaved_count(), 2);
  EXPECT_EQ(title(), std::string("*") + base_title);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(registered("menuundo"))),
               "_Undo Replace of 2 Icons");
  // One activation has to bring back both icons. If the drop were stored as two steps, one icon
  // would stay replaced and Undo would stay usable.
  gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo")));
  expect_state("...", "redo");
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(registered("menuredo"))),
               "_Redo Replace of 2 Icons");
}

enum Action { DROP, SELECT, REVERT, TOOL_REVERT, UNDO, REDO, SAVE, FAILED_SAVE, LOAD, CLOSE, QUIT };
/* How the question is answered; NOT_ASKED: there must be none. */
enum Answer { NOT_ASKED, DISCARD, CANCEL, ESCAPE, CLOSE_QUESTION, SAVE_FIRST };

// One action and the state expected after it. Fields that a step leaves out keep their defaults,
// which demand that no question appears and nothing is let through; rows has no default and must
// be given.
struct Step {
  Action action;
  int icon = -1;              /* DROP: onto it; SELECT: it alone, -1 none */
  const char *file = nullptr; /* DROP: the drop file */
  Answer answer = NOT_ASKED;
  /* after the step: */
  const char *rows;        /* as expect_rows reads them */
  const char *usable = ""; /* the usable items, as expect_usable reads them */
  const char *asked = "";  /* the question's text */
  // Checked for all steps; for actions other than these three it must stay false.
  bool went_on = false;    /* LOAD, CLOSE, QUIT: the action was let through */
};

struct SequenceCase {
  const char *name;
  std::vector<Step> steps;
};

const char *const ask_close_1 = "Save changes to 1 icon before closing?";

// State carries over from step to step within a sequence, and each sequence starts afresh. Revert
// acts on the selected icon, or on all with none selected, so selecting an unreplaced icon makes
// it unusable. A revert is itself a step for Undo, while a save ends the history.
const SequenceCase sequences[] = {
    {"revert follows the selection; a replacement left is asked about",
     {{.action = DROP, .icon = 0, .file = "red", .rows = "r..", .usable = "save revert undo"},
      {.action = SELECT, .icon = 1, .rows = "r..", .usable = "save undo"},
      {.action = REVERT, .rows = "r..", .usable = "save undo"},
      {.action = CLOSE,
       .answer = CANCEL,
       .rows = "r..",
       .usable = "save undo",
       .asked = ask_close_1},
      {.action = SELECT, .icon = -1, .rows = "r..", .usable = "save revert undo"},
      {.action = TOOL_REVERT, .rows = "...", .usable = "undo"},
      {.action = CLOSE, .rows = "...", .usable = "undo", .went_on = true}}},
    {"revert right after a drop, then undo and redo both ways",
     {{.action = DROP, .icon = 1, .file = "wide", .rows = ".w.", .usable = "save revert undo"},
      {.action = REVERT, .rows = "...", .usable = "undo"},
      {.action = UNDO, .rows = ".w.", .usable = "save revert undo redo"},
      {.action = UNDO, .rows = "...", .usable = "redo"},
      {.action = REDO, .rows = ".w.", .usable = "save revert undo redo"},
      {.action = REDO, .rows = "...", .usable = "undo"}}},
    {"two drops on one icon come back one at a time; a new drop ends redo",
     {{.action = DROP, .icon = 1, .file = "red", .rows = ".r.", .usable = "save revert undo"},
      {.action = DROP, .icon = 1, .file = "wide", .rows = ".w.", .usable = "save revert undo"},
      {.action = UNDO, .rows = ".r.", .usable = "save revert undo redo"},
      {.action = UNDO, .rows = "...", .usable = "redo"},
      {.action = REDO, .rows = ".r.", .usable = "save revert undo redo"},
      {.action = DROP, .icon = 0, .file = "accent", .rows = "ar.", .usable = "save revert undo"},
      {.action = QUIT,
       .answer = CANCEL,
       .rows = "ar.",
       .usable = "save revert undo",
       .asked = "Save changes to 2 icons before quitting?"}}},
    {"a save leaves nothing unsaved; only a later replacement is",
     {{.action = DROP, .icon = 0, .file = "red", .rows = "r..", .usable = "save revert undo"},
      {.action = DROP, .icon = 2, .file = "suffix", .rows = "r.s", .usable = "save revert undo"},
      {.action = SAVE, .rows = "R.S"},
      {.action = SELECT, .icon = 0, .rows = "R.S"},
      {.action = DROP, .icon = 1, .file = "wide", .rows = "RwS", .usable = "save revert undo"},
      {.action = QUIT,
       .answer = DISCARD,
       .rows = "RwS",
       .usable = "save revert undo",
       .asked = "Save changes to 1 icon before quitting?",
       .went_on = true}}},
    {"a failed save keeps the icon unsaved, also when the question saved",
     {{.action = DROP, .icon = 0, .file = "temp", .rows = "t..", .usable = "save revert undo"},
      {.action = FAILED_SAVE, .rows = "t..", .usable = "save revert undo"},
      {.action = CLOSE,
       .answer = SAVE_FIRST,
       .rows = "t..",
       .usable = "save revert undo",
       .asked = ask_close_1},
      {.action = CLOSE,
       .answer = DISCARD,
       .rows = "t..",
       .usable = "save revert undo",
       .asked = ask_close_1,
       .went_on = true}}},
    {"opening another context asks; saving first lets it go on",
     {{.action = DROP, .icon = 0, .file = "red", .rows = "r..", .usable = "save revert undo"},
      {.action = LOAD,
       .answer = CANCEL,
       .rows = "r..",
       .usable = "save revert undo",
       .asked = "Save changes to 1 icon before opening another context?"},
      {.action = LOAD,
       .answer = ESCAPE,
       .rows = "r..",
       .usable = "save revert undo",
       .asked = "Save changes to 1 icon before opening another context?"},
      {.action = LOAD,
       .answer = SAVE_FIRST,
       .rows = "...",
       .asked = "Save changes to 1 icon before opening another context?",
       .went_on = true}}},
    {"a new load ends the history; closing the question is Cancel",
     {{.action = DROP, .icon = 2, .file = "red", .rows = "..r", .usable = "save revert undo"},
      {.action = CLOSE,
       .answer = CLOSE_QUESTION,
       .rows = "..r",
       .usable = "save revert undo",
       .asked = ask_close_1},
      {.action = LOAD,
       .answer = DISCARD,
       .rows = "...",
       .asked = "Save changes to 1 icon before opening another context?",
       .went_on = true},
      {.action = QUIT, .rows = "...", .went_on = true}}},
    {"the question's Save writes the icons and the close goes on",
     {{.action = DROP, .icon = 0, .file = "red", .rows = "r..", .usable = "save revert undo"},
      {.action = UNDO, .rows = "...", .usable = "redo"},
      {.action = REDO, .rows = "r..", .usable = "save revert undo"},
      {.action = CLOSE,
       .answer = SAVE_FIRST,
       .rows = "R..",
       .asked = ask_close_1,
       .went_on = true}}},
};

/* Presses Escape in a window, as the keyboard does. */
void press_escape(GtkWidget *window)
{
  // The event goes straight into the toolkit's dispatch without passing the X server, so it does
  // not depend on which window has the keyboard focus.
  GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
  // Freeing the event releases its window, so the event must hold a reference of its own.
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  key->key.keyval = GDK_Escape;
  /* bindings are looked up by hardware key code */
  GdkKeymapKey *keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), GDK_Escape, &keys, &n);
  // The first key that produces Escape is taken; the fixed code is used only if the keymap lists
  // none.
  key->key.hardware_keycode = n ? keys[0].keycode : 9;
  g_free(keys);
  key->key.time = GDK_CURRENT_TIME;
  gtk_main_do_event(key);
  gdk_event_free(key);
}

/* The question's button with this label. */
GtkWidget *question_button(GtkWidget *question, const char *label)
{
  // Null if no button matches. Stock buttons carry the stock id as their label, so callers pass
  // GTK_STOCK_SAVE and not the text on the screen.
  GtkWidget *found = nullptr;
  walk_widgets(gtk_dialog_get_action_area(GTK_DIALOG(question)), [&](GtkWidget *w) {
    if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label) == 0) found = w;
  });
  return found;
}

TEST_F(DropRevertTest, UnsavedStateSequences)
{
  for (const SequenceCase &c : sequences) {
    SCOPED_TRACE(c.name);
    start_case();
    int n = 0;
    for (const Step &step : c.steps) {
      SCOPED_TRACE(testing::Message() << "step " << ++n);
      std::string asked;
      bool answered = false;
      // Scheduled before the action because the question holds up its caller until it is answered.
      // The callback runs inside that wait and presses the button.
      if (step.action == LOAD || step.action == CLOSE || step.action == QUIT)
        run_later([&] {
          answered = true;
          auto questions = toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG);
          // Without a question the callback only notes that it ran. asked stays empty, which is
          // what a step marked NOT_ASKED expects.
          if (questions.empty()) return;
          GtkWidget *question = questions[0];
          gchar *text = nullptr;
          g_object_get(question, "text", &text, nullptr);
          asked = text ? text : "";
          g_free(text);
          EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(question)));
          EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(question)), GTK_WINDOW(mwindow));
          switch (step.answer) {
            case DISCARD:
              gtk_button_clicked(GTK_BUTTON(question_button(question, "Close _without Saving")));
              break;
            case SAVE_FIRST:
              gtk_button_clicked(GTK_BUTTON(question_button(question, GTK_STOCK_SAVE)));
              break;
            case ESCAPE:
              press_escape(question);
              break;
            case CLOSE_QUESTION:
              send_delete_event(question);
              break;
            // An unexpected question is cancelled too, so the test does not hang. Its text was
            // already stored and makes the comparison with the empty string fail.
            case NOT_ASKED:
            case CANCEL:
              gtk_button_clicked(GTK_BUTTON(question_button(question, GTK_STOCK_CANCEL)));
              break;
          }
        });
      bool went_on = false;
      switch (step.action) {
        case DROP:
          drop_on(step.icon, step.file);
          break;
        case SELECT:
          select(step.icon);
          break;
        case REVERT:
          gtk_menu_item_activate(GTK_MENU_ITEM(registered("revert")));
          break;
        case TOOL_REVERT:
          // A tool button is a container; the click has to go to the real button inside it.
          gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(registered("toolrevert")))));
          break;
        case UNDO:
          gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo")));
          break;
        case REDO:
          gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuredo")));
          break;
        case FAILED_SAVE:
          // The save needs the dropped file, so removing it makes the save fail. This works only
          // in sequences that dropped "temp" before.
          unlink(files.at("temp").c_str());
          gtk_menu_item_activate(GTK_MENU_ITEM(registered("save")));
          EXPECT_EQ(visible_bars(GTK_MESSAGE_ERROR).size(), 1u) << "the failure is said";
          break;
        case SAVE:
          gtk_menu_item_activate(GTK_MENU_ITEM(registered("save")));
          break;
        case LOAD:
          // The program asks before it loads another context. load() stands in for the loading
          // itself, and only if the answer allowed it.
          went_on = confirm_discard("opening another context");
          if (went_on) load();
          break;
        case CLOSE:
          // The handler returns TRUE to stop the window from closing, hence the negation.
          went_on = !delete_event(mwindow, nullptr, nullptr);
          break;
        case QUIT:
          // Quitting is meant to end a running main loop, so it is started from inside one.
          run_later(
              [] {
                on_quit_activate(nullptr, nullptr);
                /* ends the loop also when the quit did not */
                gtk_main_quit();
              },
              0);
          gtk_main();
          went_on = current_theme.empty();
          break;
      }
      if (step.action == LOAD || step.action == CLOSE || step.action == QUIT) {
        // The callback refers to variables of this step, so it must have run before they go out of
        // scope. If no question came up, this is where it gets its turn.
        EXPECT_TRUE(run_until([&] { return answered; }));
      }
      pump_events();
      EXPECT_EQ(asked, step.asked);
      EXPECT_EQ(went_on, step.went_on);
      expect_state(step.rows, step.usable);
      if (step.went_on) break;
    }
    // A question left open by a failed step would be found as the first one in the next sequence
    // and answered in place of its own.
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG)) gtk_widget_destroy(w);
    take_logs();
  }
}

/* A save that hands events to the main loop reads the rows; drops, reverts,
   undo and redo that arrive meanwhile leave them alone, and say so. */
TEST_F(DropRevertTest, NothingChangesWhileBusy)
{
  // Prepares work for all three items: icon 0 has a replacement to revert and undo, and the undone
  // drop on icon 1 can be redone. With nothing selected, Revert applies to all icons.
  drop_on(0, "red");
  drop_on(1, "wide");
  gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo")));
  select(-1);
  {
    // Makes the program count as busy until the end of this block, without a real save.
    BusyGuard busy;
    EXPECT_EQ(drop(item_point(view(), 1), "text/uri-list", expand("{wide}\r\n")),
              std::vector<long>{0});
    EXPECT_EQ(refusals(), std::vector<std::string>{"A save is running: try again when it ends."});
    // The bars are cleared before each item, so that each must give the reason itself and cannot
    // pass on the bar of the one before.
    for (const char *item : {"revert", "menuundo", "menuredo"}) {
      clear_messages();
      gtk_menu_item_activate(GTK_MENU_ITEM(registered(item)));
      EXPECT_EQ(refusals(), std::vector<std::string>{"A save is running: try again when it ends."})
          << item;
    }
    // The items stay usable while busy; it is their action that is refused, and history and rows
    // are as before.
    expect_state("r..", "save revert undo redo");
  }
  // The same revert succeeds once the guard is gone, which shows that only the busy state held it
  // back.
  gtk_menu_item_activate(GTK_MENU_ITEM(registered("revert")));
  expect_state("...", "undo");
}

}  // namespace

/* The window keeps the size the user gave it while drops replace icons and
   bars come and go above the icons. */
TEST_F(DropRevertTest, TheWindowKeepsItsSizeThroughDropsAndBars)
{
  start_case();
  gtk_window_resize(GTK_WINDOW(mwindow), 900, 650);
  // A string, so that a failed comparison prints both sizes in full.
  auto size = [] {
    GtkAllocation given;
    gtk_widget_get_allocation(mwindow, &given);
    return std::to_string(given.width) + "x" + std::to_string(given.height);
  };
  // A resize is only a request and takes effect while events are handled. The later checks mean
  // nothing unless the window really has this size first.
  ASSERT_TRUE(run_until([&] { return size() == "900x650"; }, 5000)) << size();
  const struct {
    const char *name;
    std::function<void()> act;
  } steps[] = {
      {"a drop that replaces", [this] { drop_on(2, "red"); }},
      {"a refused drop",
       [this] { drop(item_point(view(), 1), "text/uri-list", expand("{notes}\r\n")); }},
      {"a long failure",
       [] {
         // Long runs without a blank offer no place to break the line, so a bar that asked for the
         // width of its text would push the window wider.
         report_failure(std::string(40, 'x') + " could not be saved: " + std::string(900, 'y'));
       }},
      {"a warning with files",
       [] {
         report_warning("2 icon files could not be loaded:", {"a.png", "b.png"});
       }},
      {"undo", [this] { gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo"))); }},
      {"bars cleared", [] { clear_messages(); }},
      {"another drop", [this] { drop_on(0, "red"); }},
  };
  // The steps build on each other without a fresh start: bars pile up until they are cleared, and
  // the undo takes back the first drop. The size is checked after each one.
  for (const auto &step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    pump_events();
    EXPECT_EQ(size(), "900x650");
  }
}
