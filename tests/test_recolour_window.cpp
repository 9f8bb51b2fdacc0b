/* The Recolour window driven by its keys and widgets: the entry and the
   colour button in step, the after-preview, the mode, the swatches of the
   theme's variants, and the one answer it gives. */
#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

#include <optional>

#include "colour/colour_space.h"
#include "recolour_fixture.h"
#include "support.h"
#include "ui/recolour_window.h"
#include "util/glib_holders.h"

namespace {

using Kind = RecolourChoice::Kind;

/* The table of ways out below drives the fixture from its rows. */
class RecolourWindowTest : public LogCheckedTest {
 public:
  // The parent is shown before any dialog opens, since the dialogs are made transient for it. The
  // three files are the icons the tests choose from: one PNG, one SVG in the same two colours, and
  // one SVG drawn only in greys.
  void SetUp() override
  {
    parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    fixture::write_two_colour_png(dir.path("folder-green.png"));
    dir.write_file("folder-green-documents.svg", fixture::two_colour_svg());
    dir.write_file("folder-grey.svg", fixture::two_colour_svg("#808080", "#404040", "#808080"));
    pump_events();
  }
  // Either pointer may be null here: the dialog's once it has closed, the parent's after the table
  // row that destroys it. The dialog goes first, and the events are handled before the base class
  // finishes.
  void TearDown() override
  {
    if (dialog) gtk_widget_destroy(dialog);
    if (parent) gtk_widget_destroy(parent);
    pump_events();
    LogCheckedTest::TearDown();
  }

  // The last member, the picture, stays null here; the preview test fills it in for one icon. The
  // name must match the file's stem in dir, because the path is made from it.
  RecolourIcon icon(const std::string &name, const std::string &suffix)
  {
    return {name, dir.path(name + suffix), nullptr};
  }

  // Every answer is counted as well as kept, so a window that answers twice shows up as 2 and not
  // as a repeated choice.
  void open(const std::vector<RecolourIcon> &icons, const std::vector<std::string> &names = {})
  {
    dialog =
        open_recolour_window(GTK_WINDOW(parent), icons, names, [this](const RecolourChoice &c) {
          ++answers;
          choice = c;
        });
    // The handler sets dialog to null when the widget is destroyed. The tests read that as "the
    // window is gone", and TearDown relies on it so as not to destroy the dialog twice.
    g_signal_connect(dialog, "destroy", G_CALLBACK(gtk_widget_destroyed), &dialog);
    pump_events();
  }

  GtkWidget *widget(const char *id) const { return find_widget(dialog, id); }
  std::string entry_text() const { return gtk_entry_get_text(GTK_ENTRY(widget("recolourentry"))); }

  // Keys go to the dialog and so to whichever widget has the focus; the entry must have it first.
  // Each byte becomes one key, so only ASCII text is typed correctly; the cast keeps a byte from
  // turning negative.
  void type(const std::string &text)
  {
    for (char c : text) press_key(dialog, gdk_unicode_to_keyval(guchar(c)));
  }
  // Leaves the focus in the entry, so that type() can follow directly.
  void clear_entry()
  {
    gtk_widget_grab_focus(widget("recolourentry"));
    gtk_editable_select_region(GTK_EDITABLE(widget("recolourentry")), 0, -1);
    press_key(dialog, GDK_KEY_BackSpace);
  }

  /* The pictures of the preview's row (0: before, 1: after), left to right. */
  std::vector<GdkPixbuf *> preview_row(int row) const
  {
    // The column is kept beside each picture because the container's order of children need not be
    // the order on screen. The pictures are borrowed from the images, without a reference, so they
    // should be read again after the preview changes.
    std::vector<std::pair<guint, GdkPixbuf *>> found;
    GtkWidget *table = widget("recolourpreview");
    GList *children = gtk_container_get_children(GTK_CONTAINER(table));
    for (GList *l = children; l; l = l->next) {
      if (!GTK_IS_IMAGE(l->data)) continue;
      guint top = 0, left = 0;
      gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "top-attach", &top,
                              "left-attach", &left, nullptr);
      if (int(top) == row) found.push_back({left, gtk_image_get_pixbuf(GTK_IMAGE(l->data))});
    }
    // Frees only the list; the widgets still belong to the table.
    g_list_free(children);
    std::sort(found.begin(), found.end());
    std::vector<GdkPixbuf *> out;
    for (auto &[left, picture] : found) out.push_back(picture);
    return out;
  }

  std::vector<GtkWidget *> swatches() const
  {
    std::vector<GtkWidget *> out;
    walk_widgets(widget("recolourswatches"), [&](GtkWidget *w) {
      if (GTK_IS_BUTTON(w)) out.push_back(w);
    });
    return out;
  }

  // Reads one pixel of the graded body near its top, in the "after" row. An icon that has no
  // picture there throws from at() rather than reading past the end.
  double after_hue(size_t icon) const
  {
    return rgb24_to_oklch(fixture::rgb_at(preview_row(1).at(icon), fixture::TOP)).h;
  }

  TempDir dir;
  GtkWidget *parent = nullptr;
  GtkWidget *dialog = nullptr;
  int answers = 0;
  RecolourChoice choice;
};

TEST_F(RecolourWindowTest, TypingAColourUpdatesTheAfterPreviewAndEnterGivesIt)
{
  open({icon("folder-green", ".png"), icon("folder-green-documents", ".svg")});
  ASSERT_TRUE(dialog);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(dialog)), GDK_WINDOW_TYPE_HINT_DIALOG);
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog)), widget("recolourentry"));
  EXPECT_EQ(preview_row(0).size(), 2u);
  /* it starts from the first icon's own colour, selected so that typing replaces it */
  guint32 start = 0;
  ASSERT_TRUE(parse_colour_text(entry_text(), start)) << entry_text();
  // Only the hue is compared, with some room, because the body is a gradient and the colour found
  // need not be exactly BODY.
  EXPECT_NEAR(hue_difference(rgb24_to_oklch(start).h, rgb24_to_oklch(fixture::BODY).h), 0, 6);
  EXPECT_FALSE(swatches().size()) << "no variants in the context";
  EXPECT_FALSE(gtk_widget_get_visible(widget("recolourvariants")));

  /* another program's selection on the shared display takes this one away,
     as X selections do: it is checked while this program holds the selection,
     and made again so that the rest reads only this window */
  gint from = 0, to = 0;
  GtkWidget *entry = widget("recolourentry");
  if (gdk_selection_owner_get(GDK_SELECTION_PRIMARY)) { /* a window of this process */
    EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &from, &to));
    EXPECT_EQ(to - from, int(entry_text().size()));
  }
  /* emptied rather than selected: another program's selection could clear
     this one between selecting and typing */
  gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
  type("#ff0000");
  EXPECT_EQ(entry_text(), "#ff0000");
  const double red = rgb24_to_oklch(0xff0000).h;
  // One icon is a PNG and the other an SVG, so both kinds of recolouring must follow the typed
  // colour.
  for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(hue_difference(after_hue(i), red), 0, 5) << i;
  GObjectPtr<GdkPixbuf> drawn(fixture::two_colour_pixbuf());
  EXPECT_EQ(fixture::rgb_at(preview_row(0)[0], fixture::TOP),
            fixture::rgb_at(drawn.get(), fixture::TOP))
      << "before stays";
  GdkColor button;
  gtk_color_button_get_color(GTK_COLOR_BUTTON(widget("recolourbutton")), &button);
  // GdkColor has 16 bits a channel; the shift leaves the upper 8, so 0xffff becomes 0xff.
  EXPECT_EQ(button.red >> 8, 0xff);
  EXPECT_EQ(button.green >> 8, 0);

  press_key(dialog, GDK_KEY_Return);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(choice.kind, Kind::COLOUR);
  EXPECT_EQ(choice.colour, 0xff0000u);
  EXPECT_EQ(choice.mode, RecolourMode::MAIN_COLOUR);
  EXPECT_EQ(dialog, nullptr) << "the window is gone";
}

TEST_F(RecolourWindowTest, BadTextKeepsRecolourInsensitiveAndThePreviewAsItWas)
{
  open({icon("folder-green", ".png")});
  clear_entry();
  // The three-digit form is valid and gives the blue that must survive all the bad texts below.
  type("#00f");
  const guint32 blue = fixture::rgb_at(preview_row(1)[0], fixture::TOP);
  EXPECT_NEAR(hue_difference(rgb24_to_oklch(blue).h, rgb24_to_oklch(0x0000ff).h), 0, 5);
  // Keys arrive one at a time, so a bad text can pass through good ones. "#0000ff0" is black at
  // "#000" and blue again at "#0000ff" before the last 0 spoils it; "#00f0" passes "#00f". "x" and
  // the empty text pass through none. In each case the last good colour is blue.
  for (const char *bad : {"#00f0", "#00f0z", "x", "", "#0000ff0"}) {
    clear_entry();
    type(bad);
    EXPECT_FALSE(gtk_widget_is_sensitive(widget("recolourok"))) << entry_text();
    EXPECT_EQ(fixture::rgb_at(preview_row(1)[0], fixture::TOP), blue) << entry_text();
    press_key(dialog, GDK_KEY_Return);
    EXPECT_EQ(answers, 0) << "Enter does nothing with " << entry_text();
    ASSERT_TRUE(dialog);
  }
  press_key(dialog, GDK_KEY_Escape);
  // Still one answer in all, so none of the Enter presses above gave a late one.
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(choice.kind, Kind::CANCELLED);
  EXPECT_EQ(dialog, nullptr);
}

TEST_F(RecolourWindowTest, EachWayOutGivesOneAnswer)
{
  // act drives an open window until it closes; the other members are the answer expected. Rows
  // that give no colour expect the 0 and MAIN_COLOUR of a fresh RecolourChoice.
  struct Case {
    const char *what;
    std::function<void(RecolourWindowTest &)> act;
    Kind kind;
    guint32 colour;
    RecolourMode mode;
    std::string variant;
  };
  const Case cases[] = {
      {"Escape", [](RecolourWindowTest &t) { press_key(t.dialog, GDK_KEY_Escape); },
       Kind::CANCELLED, 0, RecolourMode::MAIN_COLOUR, ""},
      {"Cancel",
       [](RecolourWindowTest &t) { gtk_button_clicked(GTK_BUTTON(t.widget("recolourcancel"))); },
       Kind::CANCELLED, 0, RecolourMode::MAIN_COLOUR, ""},
      {"the window manager's close", [](RecolourWindowTest &t) { send_delete_event(t.dialog); },
       Kind::CANCELLED, 0, RecolourMode::MAIN_COLOUR, ""},
      {"the parent goes",
       [](RecolourWindowTest &t) {
         gtk_widget_destroy(t.parent);
         // Cleared so that neither the next row nor TearDown uses the destroyed window; the loop
         // below makes a new parent.
         t.parent = nullptr;
       },
       Kind::CANCELLED, 0, RecolourMode::MAIN_COLOUR, ""},
      {"Whole icon, then the Recolour button",
       [](RecolourWindowTest &t) {
         t.clear_entry();
         t.type("#123456");
         gtk_button_clicked(GTK_BUTTON(t.widget("recolourwhole")));
         gtk_button_clicked(GTK_BUTTON(t.widget("recolourok")));
       },
       Kind::COLOUR, 0x123456, RecolourMode::WHOLE_ICON, ""},
      {"a colour name",
       [](RecolourWindowTest &t) {
         t.clear_entry();
         t.type("orange");
         press_key(t.dialog, GDK_KEY_Return);
       },
       Kind::COLOUR, 0xffa500, RecolourMode::MAIN_COLOUR, ""},
      {"the colour button, then Enter on the Whole icon choice",
       [](RecolourWindowTest &t) {
         // The first member is the unused pixel value. The channels 0x2020, 0x8080 and 0xffff
         // shorten to 20, 80 and ff, the text expected in the entry.
         GdkColor picked = {0, 0x2020, 0x8080, 0xffff};
         gtk_color_button_set_color(GTK_COLOR_BUTTON(t.widget("recolourbutton")), &picked);
         // GTK emits "color-set" only when the user picks a colour, not when code sets one, so the
         // test emits it itself.
         g_signal_emit_by_name(t.widget("recolourbutton"), "color-set");
         EXPECT_EQ(t.entry_text(), "#2080ff");
         gtk_widget_grab_focus(t.widget("recolourwhole"));
         // Space turns on the focused choice; Enter is then pressed with the focus outside the
         // entry and must still answer.
         press_key(t.dialog, GDK_KEY_space);
         press_key(t.dialog, GDK_KEY_Return);
       },
       Kind::COLOUR, 0x2080ff, RecolourMode::WHOLE_ICON, ""},
      {"a swatch",
       [](RecolourWindowTest &t) {
         std::vector<GtkWidget *> found = t.swatches();
         // The names below hold green, orange and blue variants, but green is what the icons
         // already are, which leaves two swatches. Orange exists for both icons, hence "2 of 2";
         // blue lacks the documents icon and is still offered.
         ASSERT_EQ(found.size(), 2u);
         GCharPtr tip(gtk_widget_get_tooltip_text(found[0]));
         EXPECT_STREQ(tip.get(), "orange: folder-orange (2 of 2 icons)");
         gtk_button_clicked(GTK_BUTTON(found[1]));
       },
       Kind::VARIANT, 0, RecolourMode::MAIN_COLOUR, "blue"},
  };
  const std::vector<std::string> names = {"folder-green", "folder-green-documents", "folder-orange",
                                          "folder-orange-documents", "folder-blue"};
  for (const Case &c : cases) {
    if (!parent) {
      parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_widget_show(parent);
    }
    // All rows share one fixture, so the count and the choice of the row before must be cleared.
    answers = 0;
    choice = RecolourChoice();
    open({icon("folder-green", ".png"), icon("folder-green-documents", ".svg")}, names);
    c.act(*this);
    // Lets the closing finish before the checks, so that a second answer given while the window
    // goes is counted too.
    pump_events();
    EXPECT_EQ(answers, 1) << c.what;
    EXPECT_EQ(dialog, nullptr) << c.what;
    EXPECT_EQ(choice.kind, c.kind) << c.what;
    EXPECT_EQ(choice.colour, c.colour) << c.what;
    EXPECT_EQ(choice.mode, c.mode) << c.what;
    EXPECT_EQ(choice.variant, c.variant) << c.what;
  }
}

TEST_F(RecolourWindowTest, ThePreviewShowsTheFirstIconsAndTellsTheRest)
{
  std::vector<RecolourIcon> icons;
  // Nine icons against the label "and 3 more" hold the preview's limit at six: 9 - 6 = 3.
  for (int i = 0; i < 9; ++i) icons.push_back(icon("folder-green", ".png"));
  GObjectPtr<GdkPixbuf> shown(fixture::two_colour_pixbuf(0x3050c0));
  icons[1].picture = shown.get();
  open(icons);
  EXPECT_EQ(preview_row(0).size(), RECOLOUR_PREVIEW_ICONS);
  // Compares pointers, not pixels: the very picture handed over must be used, not one loaded from
  // the icon's file. Its different body colour also sets it apart from the others.
  EXPECT_EQ(preview_row(0)[1], shown.get()) << "the view's own picture is shown";
  bool more = false;
  walk_widgets(widget("recolourpreview"), [&](GtkWidget *w) {
    more |= GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "and 3 more";
  });
  EXPECT_TRUE(more);
}

TEST_F(RecolourWindowTest, AnIconOfGreysStartsWithAnEmptyEntryAndStaysGrey)
{
  open({icon("folder-grey", ".svg")});
  // Greys have no hue to offer as a main colour, so there is nothing to start from and nothing to
  // confirm yet.
  EXPECT_EQ(entry_text(), "");
  EXPECT_FALSE(gtk_widget_is_sensitive(widget("recolourok")));
  // Typed without clear_entry(), which works only because the entry has the focus when the window
  // opens.
  type("#ff0000");
  EXPECT_TRUE(gtk_widget_is_sensitive(widget("recolourok")));
  GdkPixbuf *after = preview_row(1)[0];
  // The colour is accepted, yet the main-colour mode leaves a grey pixel exactly as it was before.
  EXPECT_EQ(fixture::rgb_at(after, fixture::TOP), fixture::rgb_at(preview_row(0)[0], fixture::TOP));
}

}  // namespace
