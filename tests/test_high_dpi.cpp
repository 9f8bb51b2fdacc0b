/* The windows at 192 dpi: every text gets the room it asks for, and icon
   names wrap between words, never inside one. */
#include <gmock/gmock.h>

#include "app/callbacks.h"
#include "icons/icon_cell.h"
#include "io/originals.h"
#include "io/user_dirs.h"
#include "support.h"
#include "ui/recolour_window.h"
#include "util/glib_holders.h"

namespace {

const int HIGH_DPI = 192;

class HighDpiTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    // The dpi is changed before the base SetUp runs, so whatever that builds is laid out at 192
    // dpi from the start.
    set_dpi(HIGH_DPI);
    MainWindowTest::SetUp();
  }
  void TearDown() override
  {
    MainWindowTest::TearDown();
    // The settings object is shared by the whole process, so the dpi goes back to 96 for the tests
    // that run after this one, once the base class has finished with its widgets.
    set_dpi(96);
  }

  static void set_dpi(int dpi)
  {
    // The setting counts in 1024ths of a dot per inch, which is the value of PANGO_SCALE: 192 dpi
    // is stored as 196608.
    gtk_settings_set_long_property(gtk_settings_get_default(), "gtk-xft-dpi", dpi * PANGO_SCALE,
                                   "test");
    pump_events();
  }
};

/* The labels and buttons of a window that got less room than they asked
   for, with what they show. */
std::vector<std::string> cut_texts(GtkWidget *window)
{
  std::vector<std::string> cut;
  walk_widgets(window, [&](GtkWidget *w) {
    // A widget that is not mapped is not on the screen, and its allocation need not mean anything
    // yet.
    if (!gtk_widget_get_mapped(w)) return;
    if (!GTK_IS_LABEL(w) && !GTK_IS_BUTTON(w) && !GTK_IS_ENTRY(w)) return;
    GtkRequisition wanted;
    gtk_widget_size_request(w, &wanted);
    GtkAllocation got;
    gtk_widget_get_allocation(w, &got);
    // Being short in one direction is enough to be listed. A label that asked for 100x20 and got
    // 90x20 is reported as its text followed by "(90x20 of 100x20)", so a failing test says which
    // text is cut and by how much.
    if (got.width >= wanted.width && got.height >= wanted.height) return;
    // A button without a label gives null here, from which no std::string can be made, hence the
    // inner check.
    std::string text = GTK_IS_LABEL(w)    ? gtk_label_get_text(GTK_LABEL(w))
                       : GTK_IS_BUTTON(w) ? (gtk_button_get_label(GTK_BUTTON(w))
                                                 ? gtk_button_get_label(GTK_BUTTON(w))
                                                 : "a button")
                                          : "an entry";
    cut.push_back(text + " (" + std::to_string(got.width) + "x" + std::to_string(got.height) +
                  " of " + std::to_string(wanted.width) + "x" + std::to_string(wanted.height) +
                  ")");
  });
  return cut;
}

/* The lines of an icon's name as the view's cell draws it at 192 dpi, the
   zero-width spaces that mark its joints taken out. */
std::vector<std::string> wrapped_name(GtkIconView *view, const char *name)
{
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(view));
  EXPECT_EQ(g_list_length(cells), 1u);
  int width = 0;
  // The wrap width is read from the renderer the view really uses, so the lines follow the cell
  // and not a number repeated in the test.
  gtk_cell_renderer_get_fixed_size(GTK_CELL_RENDERER(cells->data), &width, nullptr);
  // Only the list belongs to the caller; the renderers in it stay with the view.
  g_list_free(cells);
  GObjectPtr<PangoLayout> layout(icon_cell_name_layout(GTK_WIDGET(view), name, width));
  const char *text = pango_layout_get_text(layout.get());
  std::vector<std::string> lines;
  for (GSList *l = pango_layout_get_lines_readonly(layout.get()); l; l = l->next) {
    PangoLayoutLine *line = static_cast<PangoLayoutLine *>(l->data);
    // Pango gives the start and the length of a line in bytes of the layout's text, so the piece
    // can be cut out directly even when the name is not ASCII. The text and the lines belong to
    // the layout, which has to outlive this loop.
    std::string shown(text + line->start_index, line->length);
    // U+200B takes three bytes in UTF-8, hence the 3. The search starts over after each removal
    // and ends when none is left.
    for (size_t at; (at = shown.find("\u200b")) != std::string::npos;) shown.erase(at, 3);
    lines.push_back(shown);
  }
  return lines;
}

TEST_F(HighDpiTest, IconNamesWrapBetweenWordsOnly)
{
  TempDir theme;
  // The names are joined by hyphens or dots, and range from a short one to some with several long
  // words.
  const char *names[] = {"folder.svg", "applications-education-language.svg", "org.gnome.Usage.svg",
                         "preferences-desktop-screensaver.svg",
                         "x-office-presentation-template.svg"};
  std::vector<std::string> paths;
  for (const char *name : names) {
    theme.svg(name, 48, 48);
    paths.push_back(theme.path(name));
  }
  add_icon_rows(paths);
  pump_events();
  GtkIconView *view = GTK_ICON_VIEW(registered("iconview"));
  for (const char *name : names) {
    SCOPED_TRACE(name);
    std::vector<std::string> lines = wrapped_name(view, name);
    ASSERT_FALSE(lines.empty());
    // Each line is compared with the one after it, so the loop stops before the last; a name that
    // fits on one line has nothing to compare.
    for (size_t i = 0; i + 1 < lines.size(); i++) {
      /* a line that ends with a letter before one that starts with a letter cuts a word */
      gunichar last = g_utf8_get_char(g_utf8_prev_char(lines[i].c_str() + lines[i].size()));
      gunichar next = g_utf8_get_char(lines[i + 1].c_str());
      // With "applications-" above "education" the last character is a hyphen and the check
      // passes; "educa" above "tion" would have a letter on both sides and fail. Digits count like
      // letters.
      EXPECT_FALSE(g_unichar_isalnum(last) && g_unichar_isalnum(next))
          << "\"" << lines[i] << "\" | \"" << lines[i + 1] << "\"";
    }
  }
}

TEST_F(HighDpiTest, TheWindowsGiveEveryTextItsRoom)
{
  TempDir theme;
  theme.svg("folder.svg", 48, 48);
  add_icon_rows({theme.path("folder.svg")});
  pump_events();
  EXPECT_THAT(cut_texts(mwindow), ::testing::IsEmpty());

  for (const char *menu : {"menunew", "menuhelp"}) {
    SCOPED_TRACE(menu);
    gtk_menu_item_activate(GTK_MENU_ITEM(registered(menu)));
    pump_events();
    std::vector<GtkWidget *> windows =
        toplevels_of_type(GTK_TYPE_WINDOW, std::string(menu) == "menunew" ? "New" : "Help");
    // This has to stop the test, since the next lines use the first element.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_THAT(cut_texts(windows[0]), ::testing::IsEmpty());
    gtk_widget_destroy(windows[0]);
  }
}

/* The one window of this type and title once it is there, else nullptr. */
GtkWidget *shown_window(GType type, const char *title)
{
  GtkWidget *found = nullptr;
  run_until([&] {
    std::vector<GtkWidget *> all = toplevels_of_type(type, title);
    // Anything but exactly one match counts as not there yet, so a second window with the same
    // title also ends in nullptr. The callers assert on the result before they measure.
    found = all.size() == 1 ? all[0] : nullptr;
    return found != nullptr;
  });
  // The window may have only just appeared; handling the waiting events lets its layout settle
  // before the callers read allocations.
  pump_events();
  return found;
}

/* The two windows that come only after work on the workers: Open after the
   theme scan, Restore Originals after reading the store. */
TEST_F(HighDpiTest, TheOpenAndRestoreWindowsGiveEveryTextItsRoom)
{
  TempDir home, system;
  home.write_file(".icons/Fixture/index.theme",
                  "[Icon Theme]\nName=Fixture\nDirectories=48x48/places\n\n"
                  "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  home.svg(".icons/Fixture/48x48/places/folder.svg", 48, 48);
  // The account's home and the directory of system icons are pointed at temporary directories, to
  // keep the themes installed on the machine out of the scan. Both are reset at the end of the
  // test.
  set_account_for_tests("alice", home.path().c_str());
  set_system_icons_for_tests(system.path().c_str());
  // The flag and the state of the menu item are set directly, without going through the New window
  // first.
  method1 = TRUE;
  set_widget_state("open", TRUE);
  gtk_menu_item_activate(GTK_MENU_ITEM(registered("open")));
  GtkWidget *open = shown_window(GTK_TYPE_DIALOG, "Open");
  ASSERT_TRUE(open);
  EXPECT_THAT(cut_texts(open), ::testing::IsEmpty());
  gtk_widget_destroy(open);

  /* one original kept, in a store of the test's own */
  std::string saved_data = g_getenv("XDG_DATA_HOME");
  // The environment belongs to the whole process. The old value was copied into a string
  // beforehand because the pointer from g_getenv may not survive a change of the variable.
  g_setenv("XDG_DATA_HOME", home.path(".local/share").c_str(), TRUE);
  TempDir theme;
  theme.write_index("[Icon Theme]\nDirectories=48x48/places\n");
  theme.png("48x48/places/folder.png", 48, 48);
  GErrorPtr error;
  // The icon is named relative to the theme's directory. It is kept before the menu item is
  // activated, so that the window has an original to list.
  ASSERT_TRUE(keep_original(theme.path(), "48x48/places/folder.png", out_ptr(error)));
  gtk_menu_item_activate(GTK_MENU_ITEM(registered("menurestore")));
  GtkWidget *restore = shown_window(GTK_TYPE_DIALOG, "Restore Originals");
  ASSERT_TRUE(restore);
  EXPECT_THAT(cut_texts(restore), ::testing::IsEmpty());
  /* the list shows several lines of text, not one */
  GtkWidget *list = find_widget(restore, "restoreview");
  // A layout made from the list takes over its font and the current dpi, so the height of a line
  // is measured and not assumed.
  GObjectPtr<PangoLayout> line(gtk_widget_create_pango_layout(list, "Xg"));
  int line_height = 0;
  pango_layout_get_pixel_size(line.get(), nullptr, &line_height);
  GtkAllocation scroll;
  // The height that counts is that of the parent, the part that shows; the list inside may be
  // taller. If a line is 30 px high, the parent needs at least 180.
  gtk_widget_get_allocation(gtk_widget_get_parent(list), &scroll);
  EXPECT_GE(scroll.height, 6 * line_height) << "a line is " << line_height << " px, the list " << scroll.height;
  gtk_widget_destroy(restore);
  // Events still waiting are handled while the test's own store is in place, before the variable
  // is put back.
  pump_events();
  g_setenv("XDG_DATA_HOME", saved_data.c_str(), TRUE);
  set_account_for_tests(nullptr, nullptr);
  set_system_icons_for_tests(nullptr);
}

/* The text an entry holds, in pixels, and the room its allocation gives it
   inside the frame and the inner border the entry draws. */
std::pair<int, int> entry_text_and_room(GtkWidget *entry)
{
  // No width is set on the layout, so the text is measured on one line, unwrapped.
  GObjectPtr<PangoLayout> layout(
      gtk_widget_create_pango_layout(entry, gtk_entry_get_text(GTK_ENTRY(entry))));
  int text = 0;
  pango_layout_get_pixel_size(layout.get(), &text, nullptr);
  GtkAllocation got;
  gtk_widget_get_allocation(entry, &got);
  const GtkBorder *inner = gtk_entry_get_inner_border(GTK_ENTRY(entry));
  // A null inner border means none was set on the entry, and GTK then uses 2 px on each side,
  // together 4. An entry 200 px wide with a thickness of 2 leaves 200 - 4 - 4 = 192 px for the
  // text.
  const int border = inner ? inner->left + inner->right : 4;
  return {text, got.width - 2 * gtk_widget_get_style(entry)->xthickness - border};
}

TEST_F(HighDpiTest, TheRecolourWindowGivesItsTextsColourAndPreviewsTheirRoom)
{
  TempDir dir;
  dir.svg("folder.svg", 48, 48, "#3465a4");
  dir.svg("user-home.svg", 48, 48, "#3465a4");
  /* a picture of the view at the normal side, as at 96 dpi */
  GObjectPtr<GdkPixbuf> small(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
  // The colour is written as RGBA, so the last byte makes the picture opaque.
  gdk_pixbuf_fill(small.get(), 0x3465a4ff);
  // One icon comes without a picture and the other with one made for 96 dpi, so both ways of
  // getting a preview are covered.
  GtkWidget *window = open_recolour_window(GTK_WINDOW(mwindow),
                                           {{"folder", dir.path("folder.svg"), nullptr},
                                            {"user-home", dir.path("user-home.svg"), small.get()}},
                                           {"folder", "user-home"}, [](const RecolourChoice &) {});
  pump_events();
  EXPECT_THAT(cut_texts(window), ::testing::IsEmpty());
  int previews = 0;
  // Only the images below the preview widget are looked at, so others in the window don't change
  // the count.
  walk_widgets(find_widget(window, "recolourpreview"), [&](GtkWidget *widget) {
    if (!GTK_IS_IMAGE(widget)) return;
    ++previews;
    // A side of 48 px at 96 dpi becomes 48 * 192 / 96 = 96 px. This also holds for user-home,
    // whose picture was handed over only 48 px wide.
    EXPECT_EQ(gdk_pixbuf_get_width(gtk_image_get_pixbuf(GTK_IMAGE(widget))), 96)
        << "the previews grow with the text";
  });
  EXPECT_EQ(previews, 4) << "before and after of both icons";
  walk_widgets(window, [&](GtkWidget *widget) {
    if (!GTK_IS_ENTRY(widget) || !gtk_widget_get_mapped(widget)) return;
    // Each visible entry gets a full colour of seven characters first, so the result doesn't
    // depend on what it held when the window opened.
    gtk_entry_set_text(GTK_ENTRY(widget), "#aabbcc");
    pump_events();
    const auto [text, room] = entry_text_and_room(widget);
    EXPECT_GE(room, text) << "a colour shows whole";
  });
  gtk_widget_destroy(window);
  pump_events();
}

TEST_F(HighDpiTest, TheSaveWindowShowsTheWholeNameOfTheNewTheme)
{
  TempDir reference, pictures;
  reference.write_index(
      "[Icon Theme]\nName=elementary-xfce-darkest\nDirectories=48x48/places\n\n"
      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  reference.png("48x48/places/folder.png", 48, 48);
  pictures.png("red.png", 48, 48);
  method1 = TRUE;
  current_context = "Places";
  current_theme = reference.path();
  show_context();
  add_replaced_row("folder.png", pictures.path("red.png"));
  SaveWindow w = open_save_window();
  ASSERT_TRUE(w.window);
  pump_events();
  GtkWidget *entry = nullptr;
  walk_widgets(w.window, [&](GtkWidget *widget) {
    // The entry is recognised by the end of its text, since the window may hold other entries too.
    if (GTK_IS_ENTRY(widget) && gtk_widget_get_mapped(widget) &&
        g_str_has_suffix(gtk_entry_get_text(GTK_ENTRY(widget)), " custom"))
      entry = widget;
  });
  ASSERT_TRUE(entry);
  // The suggested name is the Name of the reference theme's index with " custom" added, which
  // makes it long enough to test the width.
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "elementary-xfce-darkest custom");
  const auto [text, room] = entry_text_and_room(entry);
  // This guards the next check: a text measured too small would seem to fit in an entry that is
  // too narrow.
  EXPECT_GT(text, 150) << "the text is drawn at 192 dpi";
  EXPECT_GE(room, text) << "the whole name shows";
  EXPECT_THAT(cut_texts(w.window), ::testing::IsEmpty());
  gtk_widget_destroy(w.window);
}

}  // namespace
