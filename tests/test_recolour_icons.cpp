/* Edit > Recolour… in the main window: the icons the filter shows (or the
   selected ones) recoloured or pointed at a variant, shown in the view, the
   tooltip and the preview pane, and taken back by Undo and Revert. */
#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

#include "app/callbacks.h"
#include "colour/colour_space.h"
#include "icons/preview_pane.h"
#include "icons/unsaved.h"
#include "recolour_fixture.h"
#include "support.h"

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// Fixture for recolouring through the real window. The tests drive widgets and key presses, then
// read the outcome back from the icon list's columns, the tooltip, the pane and the title, so a
// change to column meaning or widget names shows up here first.
class RecolourIconsTest : public MainWindowTest {
 protected:
  ThemeDir theme;

  void SetUp() override
  {
    MainWindowTest::SetUp();
    theme.write_index(
        "[Icon Theme]\nName=T\nDirectories=16x16/places,48x48/places\n"
        "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n"
        "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    // The two-colour picture is written to a bare path, so its directory has to exist beforehand.
    theme.mkdir("48x48/places");
    fixture::write_two_colour_png(theme.path("48x48/places/folder-green.png"));
    // folder-green is the one icon with a second size. The pane checks rely on that: its 16 line
    // has a picture to recolour, but no folder-orange beside it to link to.
    theme.png("16x16/places/folder-green.png", 16, 16, 0x4caf50ff);
    theme.png("48x48/places/folder-orange.png", 48, 48, 0xff8000ff);
    theme.png("48x48/places/user-home.png", 48, 48, 0x808080ff);
    // show_context() takes no arguments; the theme and context to show are set in these globals
    // before it is called.
    current_theme = theme.path();
    current_context = "Places";
    show_context();
    add_icon_rows({theme.path("48x48/places/folder-green.png"),
                   theme.path("48x48/places/folder-orange.png"),
                   theme.path("48x48/places/user-home.png")});
    pump_events();
  }

  GtkIconView *view() const { return GTK_ICON_VIEW(registered("iconview")); }

  // Leaves iter on the first row with this name and returns true. After false, iter is past the
  // end and must not be used, so callers test the result first.
  bool row_named(const std::string &sname, GtkTreeIter *iter) const
  {
    GtkTreeModel *store = icon_model();
    for (gboolean more = gtk_tree_model_get_iter_first(store, iter); more;
         more = gtk_tree_model_iter_next(store, iter)) {
      gchar *name = nullptr;
      gtk_tree_model_get(store, iter, C_SNAME, &name, -1);
      // gtk_tree_model_get hands out a copy of the string; the holder frees it on the early return
      // as well as on each further turn of the loop.
      GCharPtr held(name);
      if (sname == name) return true;
    }
    return false;
  }

  /* The icon's replacement text ("" when none) and its picture. */
  std::string replacement(const std::string &sname) const
  {
    GtkTreeIter iter;
    // A missing row gives a text of its own rather than "", so a check that an icon has no
    // replacement can't pass because the icon vanished.
    if (!row_named(sname, &iter)) return "no row";
    gchar *text = nullptr;
    gboolean used = FALSE;
    gtk_tree_model_get(icon_model(), &iter, C_NEW, &text, C_USED, &used, -1);
    GCharPtr held(text);
    // Text counts only while C_USED is set; text left in a row that is not in use reads as "".
    return used && text ? text : "";
  }
  // Null when there is no such row. The reference that gtk_tree_model_get adds passes to the
  // returned pointer, so a picture kept by a test outlives its replacement in the list.
  GObjectPtr<GdkPixbuf> picture(const std::string &sname) const
  {
    GtkTreeIter iter;
    GdkPixbuf *shown = nullptr;
    if (row_named(sname, &iter)) gtk_tree_model_get(icon_model(), &iter, C_PIXBUF, &shown, -1);
    return GObjectPtr<GdkPixbuf>(shown);
  }
  std::string tooltip(const std::string &sname) const
  {
    GtkTreeIter iter;
    return row_named(sname, &iter) ? icon_tooltip_text(&iter) : "no row";
  }

  /* Ctrl+Shift+C and the window it opens. */
  GtkWidget *open_recolour()
  {
    press_key(mwindow, GDK_KEY_c, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    pump_events();
    GtkWidget *found = nullptr;
    GList *windows = gtk_window_list_toplevels();
    // Recognises the window by its visible state and its colour entry, not by title. Null when
    // none is open; if several matched, the last in the list would be returned. g_list_free
    // releases the list alone, not the windows.
    for (GList *l = windows; l; l = l->next)
      if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
          find_widget(GTK_WIDGET(l->data), "recolourentry"))
        found = GTK_WIDGET(l->data);
    g_list_free(windows);
    return found;
  }

  /* The colour put in the entry (tests that share the display may hold the
     keyboard's focus; the real program's test types it), then Enter. */
  void enter_colour(GtkWidget *dialog, const std::string &text)
  {
    gtk_entry_set_text(GTK_ENTRY(find_widget(dialog, "recolourentry")), text.c_str());
    press_key(dialog, GDK_KEY_Return);
    pump_events();
    // The pictures are made on workers, so the result can be checked only once the busy state has
    // ended.
    EXPECT_TRUE(run_until([] { return !is_busy(); }, 30000)) << "the recolour ends";
  }
};

TEST_F(RecolourIconsTest, TheIconsTheFilterShowsAreRecolouredAndUndoAndRevertTakeItBack)
{
  // Held for the whole test so that its address can't be reused: after Undo the list must show
  // this very pixbuf, not merely an equal one.
  GObjectPtr<GdkPixbuf> green = picture("folder-green");
  // Nothing is selected, so the filter alone decides what is recoloured: "green" matches
  // folder-green and leaves out the other two.
  gtk_entry_set_text(GTK_ENTRY(registered("filterentry")), "green");
  pump_events();
  GtkWidget *dialog = open_recolour();
  ASSERT_TRUE(dialog) << "Ctrl+Shift+C opens the Recolour window";
  enter_colour(dialog, "#ff0000");

  EXPECT_EQ(replacement("folder-green"), "#ff0000");
  EXPECT_EQ(replacement("folder-orange"), "") << "the filter hides it";
  EXPECT_EQ(replacement("user-home"), "");
  GObjectPtr<GdkPixbuf> red = picture("folder-green");
  ASSERT_TRUE(red);
  // The coloured part is compared by hue with a margin of 5, as its exact shade may differ from
  // pure red; the outline below must stay exactly as it was.
  double hue = rgb24_to_oklch(fixture::rgb_at(red.get(), fixture::TOP)).h;
  EXPECT_LT(std::abs(hue_difference(hue, rgb24_to_oklch(0xff0000).h)), 5.0);
  EXPECT_EQ(fixture::rgb_at(red.get(), fixture::EDGE), fixture::OUTLINE);
  EXPECT_EQ(title()[0], '*');
  EXPECT_TRUE(has_unsaved()) << "closing asks about it";
  EXPECT_THAT(tooltip("folder-green"), HasSubstr("\nRecoloured to #ff0000 (main colour)"));

  // The pane describes the selected icon. The filter is still on, so the first path is
  // folder-green.
  TreePathPtr first(gtk_tree_path_new_first());
  gtk_icon_view_select_path(view(), first.get());
  std::vector<std::string> pane = preview_pane_texts();
  EXPECT_THAT(pane, Contains(HasSubstr("Recoloured to #ff0000 (main colour). A save writes:")));
  EXPECT_THAT(pane, Contains(HasSubstr("16: PNG recoloured from this size's own picture")));
  EXPECT_THAT(pane, Contains(HasSubstr("48: PNG recoloured from this size's own picture")));

  gtk_widget_activate(registered("menuundo"));
  pump_events();
  EXPECT_EQ(replacement("folder-green"), "");
  EXPECT_EQ(picture("folder-green").get(), green.get());
  EXPECT_NE(title()[0], '*');
  // Redo brings the recolour back so that Revert has something to take away.
  gtk_widget_activate(registered("menuredo"));
  pump_events();
  EXPECT_EQ(replacement("folder-green"), "#ff0000");

  gtk_widget_activate(registered("revert"));
  pump_events();
  EXPECT_EQ(replacement("folder-green"), "");
  EXPECT_NE(title()[0], '*');
}

TEST_F(RecolourIconsTest, TheWholeIconOrTheThemesVariantReplaceTheSelectedIcon)
{
  GtkTreeIter iter;
  ASSERT_TRUE(row_named("folder-green", &iter));
  // Selecting one icon narrows the recolour to it, which is why user-home must stay untouched
  // below.
  TreePathPtr path(gtk_tree_model_get_path(icon_model(), &iter));
  gtk_icon_view_select_path(view(), path.get());
  GtkWidget *dialog = open_recolour();
  ASSERT_TRUE(dialog);
  GtkWidget *swatch = nullptr;
  // Keeps the last button found. With folder-orange as the sole other folder colour there is one
  // to find; another variant in SetUp could change which is clicked.
  walk_widgets(find_widget(dialog, "recolourswatches"), [&](GtkWidget *w) {
    if (GTK_IS_BUTTON(w)) swatch = w;
  });
  ASSERT_TRUE(swatch) << "the theme has an orange variant";
  // A swatch applies at once, with no Enter and no wait for workers.
  gtk_button_clicked(GTK_BUTTON(swatch));
  pump_events();
  // Replacement text has three forms: "@name" for a variant, "#rrggbb" for the main colour, and
  // "#rrggbb;Whole" for the whole icon.
  EXPECT_EQ(replacement("folder-green"), "@folder-orange");
  EXPECT_EQ(replacement("user-home"), "");
  // The variant's own pixbuf is shared, not copied, so the addresses match.
  EXPECT_EQ(picture("folder-green").get(), picture("folder-orange").get());
  EXPECT_THAT(tooltip("folder-green"), HasSubstr("\nUses the orange variant (folder-orange)"));
  EXPECT_THAT(preview_pane_texts(), Contains("48: a link to folder-orange.png"));
  EXPECT_THAT(preview_pane_texts(), Contains("16: unchanged: the theme has no folder-orange here"));

  // folder-green is still selected, so this second change lands on top of the variant, and one
  // Undo must return to "@folder-orange" rather than to no replacement.
  dialog = open_recolour();
  ASSERT_TRUE(dialog);
  gtk_button_clicked(GTK_BUTTON(find_widget(dialog, "recolourwhole")));
  enter_colour(dialog, "#2080ff");
  EXPECT_EQ(replacement("folder-green"), "#2080ff;Whole");
  EXPECT_THAT(tooltip("folder-green"), HasSubstr("\nRecoloured to #2080ff (whole icon)"));
  gtk_widget_activate(registered("menuundo"));
  pump_events();
  EXPECT_EQ(replacement("folder-green"), "@folder-orange") << "one step each";
}

/* The window starts from the first icon's main colour as it is drawn: taken
   as it is, that icon is the theme's own and not marked; a symbolic icon is
   left to the desktop, which the window says. */
TEST_F(RecolourIconsTest, AnIconInItsOwnColourIsNotMarkedAndASymbolicOneIsLeftWithAReason)
{
  theme.svg("48x48/places/folder-symbolic.svg", 16, 16, "#3070e0");
  // The fourth row, hence "1 of the 4 icons" in the note.
  add_icon_rows({theme.path("48x48/places/folder-symbolic.svg")});
  pump_events();
  GtkWidget *dialog = open_recolour();
  ASSERT_TRUE(dialog);
  GtkWidget *note = find_widget(dialog, "recoloursymbolic");
  ASSERT_TRUE(note);
  EXPECT_THAT(gtk_label_get_text(GTK_LABEL(note)),
              HasSubstr("1 of the 4 icons is symbolic: the desktop colours symbolic icons as it "
                        "draws them"));
  // Read before anything is typed, so this is the window's own suggestion.
  const std::string suggested = gtk_entry_get_text(GTK_ENTRY(find_widget(dialog, "recolourentry")));
  GObjectPtr<GdkPixbuf> green(picture("folder-green"));
  ColourFamily family = dominant_family(green.get());
  EXPECT_EQ(suggested, colour_hex(family.main)) << "a colour it is drawn in, not an average";
  // One colour goes to all four icons, with different outcomes: folder-green already has it,
  // folder-orange changes, the symbolic icon is skipped and the grey one has no colour to shift.
  enter_colour(dialog, suggested);
  EXPECT_EQ(replacement("folder-green"), "") << "its own colour: nothing to save";
  EXPECT_EQ(replacement("folder-orange"), suggested);
  EXPECT_EQ(replacement("folder-symbolic"), "");
  EXPECT_EQ(replacement("user-home"), "") << "all greys: nothing changes";

  /* asked for its own colour once recoloured, the icon is the theme's again */
  GtkTreeIter iter;
  ASSERT_TRUE(row_named("folder-orange", &iter));
  TreePathPtr path(gtk_tree_model_get_path(icon_model(), &iter));
  gtk_icon_view_select_path(view(), path.get());
  dialog = open_recolour();
  ASSERT_TRUE(dialog);
  // SetUp fills folder-orange with 0xff8000ff, which is #ff8000 plus full alpha. It was the one
  // icon still marked, so the title loses its star too.
  enter_colour(dialog, "#ff8000");
  EXPECT_EQ(replacement("folder-orange"), "");
  EXPECT_NE(title()[0], '*') << "nothing is unsaved: " << title();
}

TEST_F(RecolourIconsTest, TheStatusLineShowsTheRecolourAtOnceAndCancelLeavesEveryIconAsItWas)
{
  struct Case {
    const char *how;
    bool escape;
  };
  // Both ways run in the same window, so the second starts from whatever the first cancel left
  // behind.
  for (const Case &c : {Case{"Cancel", false}, Case{"Escape", true}}) {
    SCOPED_TRACE(c.how);
    GtkWidget *dialog = open_recolour();
    ASSERT_TRUE(dialog);
    gtk_entry_set_text(GTK_ENTRY(find_widget(dialog, "recolourentry")), "#ff0000");
    // The click runs its handler before returning. Calling pump_events() here could let finished
    // pictures in and end the busy state before it is checked.
    gtk_button_clicked(GTK_BUTTON(find_widget(dialog, "recolourok")));
    /* before the main loop runs again: the pictures are made on the workers */
    EXPECT_TRUE(is_busy());
    EXPECT_EQ(status_line_text(), "Recolouring 3 icons\u2026");
    ASSERT_TRUE(status_line_cancel());
    // Escape goes to the main window, not to the Recolour window.
    if (c.escape)
      press_key(mwindow, GDK_KEY_Escape);
    else
      gtk_button_clicked(GTK_BUTTON(status_line_cancel()));
    // Checked without running the main loop: cancelling has to clear the busy state itself, not
    // wait for the workers.
    EXPECT_FALSE(is_busy()) << "a save or a load may start at once";
    EXPECT_FALSE(status_line_cancel());
    EXPECT_EQ(status_line_text().find("Recolouring"), std::string::npos) << status_line_text();
  }

  /* the cancelled pictures never arrive: the next recolour is the only step */
  GtkWidget *dialog = open_recolour();
  ASSERT_TRUE(dialog);
  // This runs the main loop, so a late #ff0000 picture from a cancelled round would have its
  // chance to arrive and spoil the checks below.
  enter_colour(dialog, "#2080ff");
  for (const char *sname : {"folder-green", "folder-orange"})
    EXPECT_EQ(replacement(sname), "#2080ff") << sname;
  EXPECT_EQ(replacement("user-home"), "") << "an icon of greys keeps them";
  EXPECT_FALSE(status_line_cancel());
  gtk_widget_activate(registered("menuundo"));
  pump_events();
  for (const char *sname : {"folder-green", "folder-orange", "user-home"})
    EXPECT_EQ(replacement(sname), "") << sname;
  EXPECT_NE(title()[0], '*');
  // One Undo has emptied the history, which shows that neither cancelled round left a step of its
  // own.
  EXPECT_FALSE(gtk_widget_get_sensitive(registered("menuundo"))) << "nothing else to take back";
}

}  // namespace
