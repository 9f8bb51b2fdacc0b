/* One action of the user is one step of Undo and Redo, named in the Edit
   menu, whatever number of icons it changed; Select All and Select None, and
   Revert of the selection. */
#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

#include "app/callbacks.h"
#include "icons/unsaved.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::EndsWith;
using ::testing::Not;

namespace {

// The tests use the position of a name here as the number of its row, so row(1) is the icon b.
const char *const names[] = {"a", "b", "c", "d"};

// The members are public, and registered is made public again, because the lambdas in the table of
// cases reach them through a HistoryTest reference. Protected members can't be used that way from
// the class a TEST_F generates.
class HistoryTest : public MainWindowTest {
 public:
  using MainWindowTest::registered;
  void SetUp() override
  {
    MainWindowTest::SetUp();
    theme.write_index(
        "[Icon Theme]\nName=T\nDirectories=48x48/places\n"
        "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    std::vector<std::string> icons;
    for (const char *name : names) {
      theme.svg(std::string("48x48/places/") + name + ".svg", 48, 48, "#4caf50");
      icons.push_back(theme.path(std::string("48x48/places/") + name + ".svg"));
      // Each picture has the name of an icon, so the folder can be matched by names. They are red
      // where the theme's icons are green.
      drops.png(std::string("named/") + name + ".png", 48, 48, 0xff0000ff);
    }
    current_theme = theme.path();
    current_context = "Places";
    show_context();
    add_icon_rows(icons);
    pump_events();
  }

  GtkIconView *view() const { return GTK_ICON_VIEW(registered("iconview")); }

  GtkTreeIter row(int index) const
  {
    GtkTreeIter iter;
    EXPECT_TRUE(gtk_tree_model_iter_nth_child(icon_model(), &iter, nullptr, index));
    return iter;
  }

  /* What each icon shows: its replacement ("" for the theme's own) and picture. */
  struct Look {
    std::string replacement;
    // Only the address is kept: looks() gives its reference back, so this must not be
    // dereferenced. Two looks are equal when the row holds the very same pixbuf, not merely one
    // with equal pixels.
    GdkPixbuf *picture;
    bool operator==(const Look &o) const
    {
      return replacement == o.replacement && picture == o.picture;
    }
  };
  std::vector<Look> looks() const
  {
    std::vector<Look> all;
    for (int i = 0; i < int(G_N_ELEMENTS(names)); ++i) {
      GtkTreeIter iter = row(i);
      GdkPixbuf *picture = nullptr;
      gboolean used = FALSE;
      gtk_tree_model_get(icon_model(), &iter, C_PIXBUF, &picture, C_USED, &used, -1);
      // gtk_tree_model_get adds a reference to an object it hands out; the holder drops it at the
      // end of each turn.
      GObjectPtr<GdkPixbuf> held(picture);
      // The replacement is read only for rows marked as used, so the column's content in other
      // rows plays no part in the comparison.
      all.push_back({used ? row_text(icon_model(), &iter, C_NEW) : "", picture});
    }
    return all;
  }

  std::string label(const char *key) const
  {
    // The label comes with the underscore of its mnemonic, which is why the tests expect "_Undo"
    // and "_Redo".
    return gtk_menu_item_get_label(GTK_MENU_ITEM(registered(key)));
  }
  bool usable(const char *key) const { return gtk_widget_is_sensitive(registered(key)); }

  void select(const std::vector<int> &indices)
  {
    // The old selection is dropped first, so exactly the given rows end up selected.
    gtk_icon_view_unselect_all(view());
    for (int i : indices) {
      TreePathPtr path(gtk_tree_path_new_from_indices(i, -1));
      gtk_icon_view_select_path(view(), path.get());
    }
  }

  // Recolours through the window as a user would: opens it with Ctrl+Shift+C, enters the colour,
  // confirms with Return and waits until the work is done, so callers can compare the rows at
  // once.
  void recolour_all(const char *colour)
  {
    press_key(mwindow, GDK_KEY_c, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    pump_events();
    GtkWidget *entry = nullptr, *window = nullptr;
    // The window is recognised by the entry it contains, not by a title.
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_WINDOW))
      if (GtkWidget *found = find_widget(w, "recolourentry")) entry = found, window = w;
    ASSERT_TRUE(entry);
    gtk_entry_set_text(GTK_ENTRY(entry), colour);
    press_key(window, GDK_KEY_Return);
    /* the pictures are made on the workers, the rows change after */
    ASSERT_TRUE(run_until([] { return !is_busy(); }));
    pump_events();
  }

  ThemeDir theme;
  TempDir drops;
};

/* Each kind of action, of one icon or of many, is taken back by one Undo
   and given again by one Redo; the menu says what each would do. */
TEST_F(HistoryTest, OneActionIsOneStepNamedInTheMenu)
{
  struct Case {
    const char *name;
    std::function<void(HistoryTest &)> before; /* what the icons hold already */
    std::function<void(HistoryTest &)> action;
    const char *step; /* as the menu names it */
  } cases[] = {
      {"a drop of one picture", [](HistoryTest &) {},
       [](HistoryTest &t) {
         // The icon b gets the picture a.png, so the expected step shows that the menu names the
         // icon changed and not the picture used.
         GtkTreeIter iter = t.row(1);
         ASSERT_TRUE(replace_icon(&iter, t.drops.path("named/a.png").c_str()));
       },
       "Replace of b"},
      {"a replacement by names of a folder of pictures", [](HistoryTest &) {},
       [](HistoryTest &t) { ASSERT_EQ(replaced_by_names({t.drops.path("named")}), 4); },
       "Replace of 4 Icons"},
      {"a recolour of every icon on view", [](HistoryTest &) {},
       [](HistoryTest &t) { t.recolour_all("#ff00ff"); }, "Recolour of 4 Icons"},
      {"a recolour of the selected icons",
       [](HistoryTest &t) {
         // Only a and c are selected, so the same recolour as in the case above must count two
         // icons and leave the others alone.
         t.select({0, 2});
       },
       [](HistoryTest &t) { t.recolour_all("#ff00ff"); }, "Recolour of 2 Icons"},
      {"a revert of the selected icons",
       [](HistoryTest &t) {
         // All four icons are replaced first, and only b, c and d are then selected. The revert
         // therefore counts three, and its Undo must bring back these replacements, not the
         // theme's own pictures.
         ASSERT_EQ(replaced_by_names({t.drops.path("named")}), 4);
         t.select({1, 2, 3});
       },
       [](HistoryTest &t) { gtk_menu_item_activate(GTK_MENU_ITEM(t.registered("revert"))); },
       "Revert of 3 Icons"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from new rows, without the replacements the case before it left behind.
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    std::vector<std::string> icons;
    for (const char *name : names)
      icons.push_back(theme.path(std::string("48x48/places/") + name + ".svg"));
    add_icon_rows(icons);
    pump_events();
    c.before(*this);
    // This is taken after the preparation, so Undo is measured against the state right before the
    // action and not against the untouched theme.
    const std::vector<Look> before = looks();

    c.action(*this);
    const std::vector<Look> after = looks();
    // Without a visible change the comparisons after Undo and Redo would prove nothing.
    ASSERT_NE(after, before);
    EXPECT_EQ(label("menuundo"), std::string("_Undo ") + c.step);
    // A new action leaves nothing to redo.
    EXPECT_FALSE(usable("menuredo"));

    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuundo")));
    EXPECT_EQ(looks(), before) << "one Undo takes the whole action back";
    EXPECT_EQ(label("menuredo"), std::string("_Redo ") + c.step);

    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuredo")));
    EXPECT_EQ(looks(), after) << "one Redo gives it again";
    EXPECT_EQ(label("menuundo"), std::string("_Undo ") + c.step);
    // With no step left to give again, the item falls back to its bare name and can't be used.
    EXPECT_EQ(label("menuredo"), "_Redo");
    EXPECT_FALSE(usable("menuredo"));
  }
  /* a load of another context starts the history anew */
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  pump_events();
  EXPECT_EQ(label("menuundo"), "_Undo");
  EXPECT_FALSE(usable("menuundo"));
}

/* Ctrl+A selects every icon on view, Ctrl+Shift+A none, and the status line
   counts them; in the filter entry the keys select its text. */
TEST_F(HistoryTest, SelectAllAndNoneByTheirKeys)
{
  press_key(mwindow, GDK_KEY_a, GDK_CONTROL_MASK);
  pump_events();
  GList *selected = gtk_icon_view_get_selected_items(view());
  EXPECT_EQ(g_list_length(selected), G_N_ELEMENTS(names));
  // The caller owns both the list and the paths in it.
  g_list_free_full(selected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  // The two escaped bytes are the middle dot in UTF-8; the space after them also keeps the 4 out
  // of the escape.
  EXPECT_THAT(status_line(), EndsWith(" \xc2\xb7 4 selected"));

  press_key(mwindow, GDK_KEY_a, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  pump_events();
  // An empty selection is a null list, so there is nothing to free here.
  EXPECT_EQ(gtk_icon_view_get_selected_items(view()), nullptr);
  EXPECT_THAT(status_line(), Not(EndsWith("selected")));

  GtkWidget *entry = registered("filterentry");
  gtk_entry_set_text(GTK_ENTRY(entry), "abc");
  gtk_widget_grab_focus(entry);
  // Taking the focus can select the whole text by itself. The caret is set after the first
  // character with nothing selected, so that the selection found below can only come from the key.
  gtk_editable_select_region(GTK_EDITABLE(entry), 1, 1);
  press_key(mwindow, GDK_KEY_a, GDK_CONTROL_MASK);
  pump_events();
  gint start = -1, end = -1;
  EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end));
  // The bounds 0 and 3 span the whole of "abc".
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 3));
  EXPECT_EQ(gtk_icon_view_get_selected_items(view()), nullptr) << "the icons stay unselected";
}

}  // namespace
