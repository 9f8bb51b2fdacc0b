/* View > Zoom: the menu and its keys change the side the view's cells draw
   pictures at, and the next window starts at the zoom the last one had. */
#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

#include "app/callbacks.h"
#include "icons/icon_cell.h"
#include "icons/view_zoom.h"
#include "support.h"

namespace {

// Shows two 48 px pictures in the main window's icon view and measures how large they are drawn.
// The measurements go through the widgets, so they see what a zoom or resolution change did to the
// view itself.
class ZoomTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    // GTK holds this setting in 1024ths of a dot per inch, which PANGO_SCALE supplies. It is fixed
    // before the window is built so that the starting side is 48 whatever the machine's own
    // resolution.
    gtk_settings_set_long_property(gtk_settings_get_default(), "gtk-xft-dpi", 96 * PANGO_SCALE,
                                   "test");
    MainWindowTest::SetUp();
    TempDir *files = new TempDir;
    files_.reset(files);
    files->png("folder.png", 48, 48);
    files->png("user-home.png", 48, 48);
    add_icon_rows({files->path("folder.png"), files->path("user-home.png")});
    pump_events();
  }

  /* The cell's fixed height and the picture side it draws. */
  std::pair<int, int> cell_size() const
  {
    // The list belongs to the caller but the renderers in it do not, so only the list is freed,
    // after the last read through it.
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(registered("iconview")));
    int width = 0, height = 0;
    gtk_cell_renderer_get_fixed_size(GTK_CELL_RENDERER(cells->data), &width, &height);
    const int side = icon_cell_picture_side(GTK_CELL_RENDERER(cells->data));
    g_list_free(cells);
    return {height, side};
  }

  /* The height of the view's first item as laid out. */
  int item_height() const
  {
    GtkIconView *view = GTK_ICON_VIEW(registered("iconview"));
    pump_events();
    GdkPoint first = item_point(view, 0, 0);
    GtkTreePath *path = nullptr;
    GtkCellRenderer *cell = nullptr;
    // On success the path is the caller's to free; the renderer stays the view's. No item at the
    // point gives 0.
    if (!gtk_icon_view_get_item_at_pos(view, first.x, first.y, &path, &cell)) return 0;
    gtk_tree_path_free(path);
    /* walk down from the top of the view until the item ends */
    int bottom = first.y;
    while (gtk_icon_view_get_item_at_pos(view, first.x, bottom + 1, nullptr, nullptr)) bottom++;
    // This is a y coordinate that still includes the space above the item. Callers subtract two
    // readings, which cancels that offset.
    return bottom;
  }

  std::unique_ptr<TempDir> files_;
};

TEST_F(ZoomTest, TheMenuAndItsKeysZoomThePicturesAndTheNextWindowKeepsTheZoom)
{
  const auto [normal_height, normal_side] = cell_size();
  EXPECT_EQ(normal_side, 48);
  EXPECT_FALSE(gtk_widget_is_sensitive(registered("menuzoomnormal")));
  const int normal_item = item_height();

  // The steps are cumulative: each expected side starts from the one before, so their order
  // matters. The sides 24, 36, 48, 72, 96 and 144 are 50, 75, 100, 150, 200 and 300% of 48.
  struct Step {
    const char *what;
    std::function<void()> act;
    int side;
  } steps[] = {
      {"View > Zoom In",
       [this] { gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuzoomin"))); }, 72},
      {"Ctrl+plus", [] { press_key(mwindow, GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK); },
       96},
      {"Ctrl+=", [] { press_key(mwindow, GDK_KEY_equal, GDK_CONTROL_MASK); }, 144},
      {"at the largest, Zoom In does nothing",
       [this] { gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuzoomin"))); }, 144},
      {"Ctrl+minus", [] { press_key(mwindow, GDK_KEY_minus, GDK_CONTROL_MASK); }, 96},
      {"Ctrl+0", [] { press_key(mwindow, GDK_KEY_0, GDK_CONTROL_MASK); }, 48},
      {"View > Zoom Out",
       [this] { gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuzoomout"))); }, 36},
      {"Ctrl+minus", [] { press_key(mwindow, GDK_KEY_minus, GDK_CONTROL_MASK); }, 24},
      {"Ctrl+minus at the smallest", [] { press_key(mwindow, GDK_KEY_minus, GDK_CONTROL_MASK); },
       24},
      {"View > Normal Size",
       [this] { gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuzoomnormal"))); }, 48},
      {"Zoom In twice",
       [this] {
         // Two activations with no events handled between them must still count as two steps, 48
         // to 72 to 96.
         gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuzoomin")));
         gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuzoomin")));
       },
       96},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    pump_events();
    const auto [height, side] = cell_size();
    EXPECT_EQ(side, step.side);
    // At 72 the picture is 24 px larger than at 48, so the cell must be exactly 24 px taller; the
    // rest of its height does not scale.
    EXPECT_EQ(height - normal_height, step.side - normal_side) << "the cell grows by the picture";
    EXPECT_EQ(view_picture_side(), step.side);
  }
  EXPECT_EQ(item_height() - normal_item, 96 - 48) << "the view lays out the larger items";
  EXPECT_TRUE(gtk_widget_is_sensitive(registered("menuzoomnormal")));

  /* the next window, as in the next run, starts at 200% */
  g_signal_handlers_disconnect_by_func(mwindow, (gpointer)gtk_main_quit, nullptr);
  // With its gtk_main_quit handler disconnected first, destroying the window does not try to end a
  // main loop.
  gtk_widget_destroy(mwindow);
  mwindow = nullptr;
  create_main_window();
  pump_events();
  EXPECT_EQ(view_zoom_percent(), 200);
  EXPECT_EQ(cell_size().second, 96);
}

TEST_F(ZoomTest, TheResolutionScalesThePicturesAndTheZoomScalesThemFurther)
{
  // The side is 48 * dpi / 96 * percent / 100, so 192 dpi at 150% gives 144. The 100 dpi case is
  // the exception: proportion would give 50, but a resolution this near 96 must leave 48.
  struct Case {
    int dpi;
    int percent;
    int side;
  } cases[] = {{96, 100, 48}, {100, 100, 48}, {144, 100, 72}, {192, 100, 96}, {192, 150, 144}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi at " + std::to_string(c.percent) + "%");
    // Clears whatever zoom an earlier case or window left, so that one Zoom In below lands on
    // 150%.
    press_key(mwindow, GDK_KEY_0, GDK_CONTROL_MASK);
    if (c.percent == 150) gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuzoomin")));
    gtk_settings_set_long_property(gtk_settings_get_default(), "gtk-xft-dpi", c.dpi * PANGO_SCALE,
                                   "test");
    pump_events();
    EXPECT_EQ(view_zoom_percent(), c.percent);
    EXPECT_EQ(cell_size().second, c.side);
    /* the toolbar's icons grow with the text, not with the zoom */
    GtkToolbar *toolbar = GTK_TOOLBAR(registered("toolbar"));
    int width = 0, height = 0;
    ASSERT_TRUE(gtk_icon_size_lookup(gtk_toolbar_get_icon_size(toolbar), &width, &height));
    // Dividing the zoom back out leaves the resolution's share, half of which is the toolbar's
    // size: 144 * 100 / 150 / 2 = 48.
    EXPECT_EQ(width, c.side * 100 / c.percent / 2);
  }
  // The settings object is shared by the whole process and outlives this window, so later tests
  // would inherit 192 dpi.
  gtk_settings_set_long_property(gtk_settings_get_default(), "gtk-xft-dpi", 96 * PANGO_SCALE,
                                 "test");
  pump_events();
}

}  // namespace
