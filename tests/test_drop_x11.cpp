/* Real drags from another program into the main window: the helper
   drag_source offers files the way a file manager does and moves the X
   pointer through XTest; the drop travels through the X server's drag and
   drop protocol into the main window that this process builds. */
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/callbacks.h"
#include "drag_source_client.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

const char base_title[] = "ikonel-(Fixture)";
const int window_x = 20, window_y = 20;
/* right of the main window, so the two never overlap */
const int source_x = 760, source_y = 120;

class DropX11Test : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    theme.png("places/48/a.png", 48, 48, 0x00ff00ff);
    theme.svg("places/48/b.svg", 48, 48, "#0000ff");
    theme.png("places/48/c.png", 48, 48, 0x808080ff);
    drops.png("red.png", 64, 64, 0xff0000ff);
    drops.png("b.png", 40, 40, 0x00ffffff);
    drops.svg("wide.svg", 96, 48, "#ffff00");
    drops.png("my pic \xc3\xa9.png", 40, 40, 0x800080ff);
    drops.write_file("notes.png", "no picture in here\n");
    drops.symlink("link.png", drops.path("red.png"));

    gtk_window_move(GTK_WINDOW(mwindow), window_x, window_y);
    gtk_window_resize(GTK_WINDOW(mwindow), 600, 480);
    g_signal_connect(registered("iconview"), "drag-motion", G_CALLBACK(record_motion), this);
    ASSERT_TRUE(run_until([] {
      GdkWindow *window = gtk_widget_get_window(mwindow);
      gint x = -1, y = -1;
      if (!window || !gdk_window_is_viewable(window) ||
          (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN))
        return false;
      gdk_window_get_origin(window, &x, &y);
      return x == window_x && y == window_y;
    })) << "the main window was not mapped in its place";
  }

  GtkIconView *view() const { return GTK_ICON_VIEW(registered("iconview")); }

  /* The fixture's context as a load leaves it, Save and Revert insensitive. */
  void load()
  {
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_icon_rows({theme.path("places/48/a.png"), theme.path("places/48/b.svg"),
                   theme.path("places/48/c.png")});
    gtk_window_set_title(GTK_WINDOW(mwindow), base_title);
    for (const char *key : {"save", "revert", "toolsave", "toolrevert"})
      gtk_widget_set_sensitive(registered(key), FALSE);
  }

  /* Waits until the view has laid out its items and returns the point (in
     the view's coordinates) that where names. */
  GdkPoint wait_for_point(bool between)
  {
    GdkPoint at = {-1, -1};
    run_until([&] {
      at = between ? gap_point(view(), 0) : item_point(view(), 1);
      return at.x >= 0;
    });
    return at;
  }

  static gboolean record_motion(GtkWidget *, GdkDragContext *, gint x, gint y, guint, gpointer data)
  {
    static_cast<DropX11Test *>(data)->last_motion = {x, y};
    return FALSE;
  }

  /* Drags from the source onto the view point at and lets go: press, a move
     past the drag threshold, a move onto the point and one pixel further,
     release.  Each step waits for the answer it needs instead of a pause. */
  void drag(DragSource &source, GdkPoint at)
  {
    std::string ready = source.wait_for("ready ");
    int sx = 0, sy = 0;
    ASSERT_EQ(sscanf(ready.c_str(), "ready %d %d", &sx, &sy), 2);
    gint vx = 0, vy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view())), &vx, &vy);

    source.send("move " + std::to_string(sx) + " " + std::to_string(sy));
    source.send("press");
    source.send("move " + std::to_string(sx + 20) + " " + std::to_string(sy));
    ASSERT_NE(source.wait_for("drag-begin"), "");

    last_motion = {-1, -1};
    source.send("move " + std::to_string(vx + at.x) + " " + std::to_string(vy + at.y));
    source.send("move " + std::to_string(vx + at.x + 1) + " " + std::to_string(vy + at.y));
    /* the view answers each position at once, so once it has seen the last
       one the source has every answer it needs for the drop */
    ASSERT_TRUE(run_until([&] { return last_motion.x == at.x + 1 && last_motion.y == at.y; }))
        << "the view saw the drag last at " << last_motion.x << "," << last_motion.y
        << " instead of " << at.x + 1 << "," << at.y;
    gdk_display_sync(gdk_display_get_default());
    source.send("release");
    ASSERT_NE(source.wait_for("drag-end "), "");

    /* a second finish would be on its way to the source by now */
    gdk_display_sync(gdk_display_get_default());
    pump_events();
    source.send("sync");
    ASSERT_NE(source.wait_for("synced"), "");
  }

  std::string row_replacement(int index, gboolean *used)
  {
    GtkTreeIter iter;
    EXPECT_TRUE(gtk_tree_model_iter_nth_child(icon_model(), &iter, nullptr, index));
    gchar *raw = nullptr;
    gtk_tree_model_get(icon_model(), &iter, C_NEW, &raw, C_USED, used, -1);
    GCharPtr replacement(raw);
    return raw ? raw : "";
  }

  ThemeDir theme;
  TempDir drops;
  GdkPoint last_motion = {-1, -1};
};

struct RealDrop {
  const char *name;
  const char *mode;
  std::vector<std::string> items;  // drop files by name, or the text for "text"
  bool between;
  const char *sent;         // start of the drag source's data-get line
  const char *replaced_by;  // the drop file that icon 1 must hold, or none
  const char *refusal;      // the warning bar that says why nothing was replaced
};

const RealDrop real_drops[] = {
    {"PNG", "uri", {"red.png"}, false, "data-get text/uri-list ", "red.png", nullptr},
    /* the view takes STRING first, and the STRING conversion ends the line
       with "\n" alone */
    {"SVG offered also as STRING",
     "uri+string",
     {"wide.svg"},
     false,
     "data-get STRING ",
     "wide.svg",
     nullptr},
    {"blank and accented letter",
     "uri",
     {"my pic \xc3\xa9.png"},
     false,
     "data-get text/uri-list file:///",
     "my pic \xc3\xa9.png",
     nullptr},
    {"between items",
     "uri",
     {"red.png"},
     true,
     "data-get text/uri-list ",
     nullptr,
     "Nothing was replaced: drop the picture onto the icon it replaces."},
    {"symbolic link",
     "uri",
     {"link.png"},
     false,
     "data-get text/uri-list ",
     nullptr,
     "link.png is a link: drop the file it points to."},
    {"not an image",
     "uri",
     {"notes.png"},
     false,
     "data-get text/uri-list ",
     nullptr,
     "notes.png is not a picture ikonel can read."},
    {"text that is no file URI",
     "text",
     {"just", "some", "words"},
     false,
     "data-get text/plain just some words",
     nullptr,
     "Nothing was replaced: the dropped text is not the address of a file."},
    /* onto any icon: each picture replaces the icon of its name */
    {"two files: by their names",
     "uri",
     {"b.png", "red.png"},
     false,
     "data-get text/uri-list ",
     "b.png",
     "Replaced 1 icon; 1 picture matched no icon by name:\nred.png"},
};

TEST_F(DropX11Test, DropsFromAnotherProgram)
{
  for (const RealDrop &c : real_drops) {
    SCOPED_TRACE(c.name);
    load();
    GdkPoint at = wait_for_point(c.between);
    ASSERT_GE(at.x, 0) << "the view laid out no item to drop on";
    std::vector<std::string> items = c.items;
    if (std::string(c.mode) != "text")
      for (std::string &item : items) item = drops.path(item);

    {
      DragSource source(c.mode, items, source_x, source_y);
      drag(source, at);
      if (HasFatalFailure()) return;

      std::vector<std::string> sent = source.lines_starting("data-get ");
      ASSERT_EQ(sent.size(), 1u) << testing::PrintToString(source.lines);
      EXPECT_EQ(sent[0].compare(0, strlen(c.sent), c.sent), 0) << sent[0];
      if (std::string(c.mode) == "uri+string") {
        EXPECT_TRUE(g_str_has_suffix(sent[0].c_str(), ".svg\\n"))
            << "the STRING conversion no longer ends the line with \\n alone: " << sent[0];
      }
      const char *finished = c.replaced_by ? "finished 1" : "finished 0";
      EXPECT_EQ(source.lines_starting("finished "), std::vector<std::string>{finished})
          << "the drop must be finished exactly once";
      EXPECT_EQ(source.lines_starting("drag-end "),
                std::vector<std::string>{c.replaced_by ? "drag-end 1" : "drag-end 0"});
    }

    /* pictures replaced by their names are read on the workers after the drop */
    ASSERT_TRUE(run_until([] { return !is_busy(); }, 20000));
    pump_events();
    EXPECT_EQ(take_logs(), std::vector<std::string>{});
    EXPECT_EQ(visible_bars(GTK_MESSAGE_WARNING),
              c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
    clear_messages();

    gboolean used = FALSE;
    std::string replacement = row_replacement(1, &used);
    bool replaced = c.replaced_by != nullptr;
    EXPECT_EQ(replacement, replaced ? drops.path(c.replaced_by) : "");
    EXPECT_EQ(used, replaced);
    EXPECT_EQ(unsaved_count(), replaced ? 1 : 0);
    EXPECT_EQ(title(), replaced ? std::string("*") + base_title : base_title);
    EXPECT_EQ(gtk_widget_get_sensitive(registered("save")), replaced);
    EXPECT_EQ(gtk_widget_get_sensitive(registered("toolrevert")), replaced);
    for (int other : {0, 2}) {
      gboolean other_used = TRUE;
      EXPECT_EQ(row_replacement(other, &other_used), "");
      EXPECT_FALSE(other_used);
    }
  }
}

/* The same path with the rows that loading a context gives. */
TEST_F(DropX11Test, DropOntoALoadedContext)
{
  current_theme = theme.path();
  ASSERT_TRUE(open_icons(theme.path("places/48").c_str()));
  std::string loaded_title = title();
  GdkPoint at = wait_for_point(false);
  ASSERT_GE(at.x, 0) << "the view laid out no item to drop on";
  {
    DragSource source("uri", {drops.path("red.png")}, source_x, source_y);
    drag(source, at);
    if (HasFatalFailure()) return;
    EXPECT_EQ(source.lines_starting("finished "), std::vector<std::string>{"finished 1"});
  }
  gboolean used = FALSE;
  EXPECT_EQ(row_replacement(1, &used), drops.path("red.png"));
  EXPECT_TRUE(used);
  EXPECT_EQ(unsaved_count(), 1);
  EXPECT_EQ(title(), "*" + loaded_title);
}

/* While a window that asks stands on the main window (here the New window,
   moved off the icons), a drop from another program does not reach it. */
TEST_F(DropX11Test, NoDropReachesTheMainWindowWhileAWindowAsks)
{
  current_theme = theme.path();
  ASSERT_TRUE(open_icons(theme.path("places/48").c_str()));
  GdkPoint at = wait_for_point(false);
  ASSERT_GE(at.x, 0) << "the view laid out no item to drop on";
  on_new_activate(nullptr, nullptr);
  std::vector<GtkWidget *> asking = toplevels_of_type(GTK_TYPE_WINDOW, "New");
  ASSERT_EQ(asking.size(), 1u);
  gtk_window_move(GTK_WINDOW(asking[0]), 1000, 800);
  ASSERT_TRUE(run_until([&] {
    gint x = 0, y = 0;
    GdkWindow *window = gtk_widget_get_window(asking[0]);
    if (window) gdk_window_get_origin(window, &x, &y);
    return window && x >= 900;
  }));
  {
    DragSource source("uri", {drops.path("red.png")}, source_x, source_y);
    drag(source, at);
    if (HasFatalFailure()) return;
    EXPECT_EQ(source.lines_starting("finished 1"), std::vector<std::string>{});
  }
  gboolean used = FALSE;
  EXPECT_EQ(row_replacement(1, &used), "");
  EXPECT_EQ(unsaved_count(), 0);
  gtk_widget_destroy(asking[0]);
}

}  // namespace
