/* Enter and Escape in the program's windows and in the picture chooser, and
   where the chooser starts. */
#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include "app/callbacks.h"
#include "app/settings.h"
#include "io/user_dirs.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::ElementsAre;

namespace {

// Null stands for no such window and also for several of the same title, so a leftover second
// window fails the ASSERT_NE after opening.
GtkWidget *only_window(const char *title)
{
  std::vector<GtkWidget *> windows = toplevels_of_type(GTK_TYPE_WINDOW, title);
  return windows.size() == 1 ? windows[0] : nullptr;
}

class DialogKeysTest : public MainWindowTest {};

TEST_F(DialogKeysTest, EnterIsOkAndEscapeClosesInTheNewWindow)
{
  struct Case {
    const char *name;
    bool choose_two;         /* the user picks Method Two first */
    const char *focus;       /* the widget that has the focus, by id */
    guint key;
    gboolean method_before, method1; /* the method before and afterwards */
  } cases[] = {
      {"Enter on the first choice", false, "radiobutton1", GDK_KEY_Return, FALSE, TRUE},
      {"Enter after choosing Method Two", true, "radiobutton2", GDK_KEY_KP_Enter, TRUE, FALSE},
      {"Enter on OK itself", false, "button1", GDK_KEY_Return, FALSE, TRUE},
      {"Escape after choosing Method Two keeps the method", true, "radiobutton2", GDK_KEY_Escape,
       TRUE, TRUE},
      {"Enter on Cancel keeps the method", true, "cancelbutton", GDK_KEY_Return, TRUE, TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    method1 = c.method_before;
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menunew")));
    pump_events();
    GtkWidget *window = only_window("New");
    ASSERT_NE(window, nullptr);
    if (c.choose_two) gtk_button_clicked(GTK_BUTTON(find_widget(window, "radiobutton2")));
    gtk_widget_grab_focus(find_widget(window, c.focus));
    press_key(window, c.key);
    EXPECT_EQ(only_window("New"), nullptr);
    EXPECT_EQ(method1, c.method1);
    EXPECT_EQ(status_line(), "No theme open");
    /* the window closed as the window manager closes it: Open stays usable */
    EXPECT_TRUE(gtk_widget_get_sensitive(registered("open")));
  }
}

// The window is opened anew for each key, because the one before has closed it.
TEST_F(DialogKeysTest, TheHelpWindowClosesWithEnterOrEscapeAndItsTextStays)
{
  for (guint key : {GDK_KEY_Return, GDK_KEY_Escape}) {
    SCOPED_TRACE(gdk_keyval_name(key));
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menuhelp")));
    pump_events();
    GtkWidget *window = only_window("Help");
    ASSERT_NE(window, nullptr);
    GtkWidget *text = find_widget(window, "textview1");
    // With the focus in the text, the keys reach the text view first; it must neither take the
    // letter nor keep Enter and Escape from closing the window.
    gtk_widget_grab_focus(text);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    int before = gtk_text_buffer_get_char_count(buffer);
    /* typing into the text changes nothing */
    press_key(window, GDK_KEY_x);
    EXPECT_EQ(gtk_text_buffer_get_char_count(buffer), before);
    press_key(window, key);
    EXPECT_EQ(only_window("Help"), nullptr);
  }
}

/* The menus' keys act from the main window and are shown beside their items. */
TEST_F(DialogKeysTest, TheMenuKeysActAndTheMenusShowThem)
{
  // Two rows share the letter r and differ by Shift alone, so a key that activated the other item
  // would leave the count at 0.
  const struct {
    const char *item;
    guint key;
    guint modifiers;
    // Must be the very function connected to the item, since the handler is blocked and unblocked
    // by matching this pointer.
    gpointer handler; /* the item's own */
  } cases[] = {
      {"menureplace", GDK_KEY_r, GDK_CONTROL_MASK, (gpointer)on_replace_activate},
      {"revert", GDK_KEY_r, GDK_CONTROL_MASK | GDK_SHIFT_MASK, (gpointer)on_revert_activate},
      {"menuhelp", GDK_KEY_F1, 0, (gpointer)on_help_activate},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    GtkWidget *item = registered(c.item);
    ASSERT_NE(item, nullptr);
    // An insensitive item does not answer to its key, and without a selected or replaced icon
    // these items need not be sensitive.
    gtk_widget_set_sensitive(item, TRUE);
    /* the item's own work is not the point here: a file chooser would wait for an answer */
    ASSERT_EQ(g_signal_handlers_block_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, c.handler,
                                              nullptr),
              1u);
    int activated = 0;
    // The swapped connection passes &activated as the first argument, and the plus sign turns the
    // lambda into the function pointer that G_CALLBACK can cast.
    gulong id = g_signal_connect_swapped(item, "activate",
                                         G_CALLBACK(+[](int *count) { ++*count; }), &activated);
    press_key(mwindow, c.key, c.modifiers);
    pump_events();
    // The counter lives only for this round, so its handler must go before the round ends; the
    // item's own handler is then let through again.
    g_signal_handler_disconnect(item, id);
    g_signal_handlers_unblock_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, c.handler, nullptr);
    EXPECT_EQ(activated, 1);
    GtkAccelLabel *label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item)));
    // The label works out the width of its key text during a size request, so the accelerator is
    // fetched and a size requested before the width is read. The size itself does not matter; a
    // width of 0 would mean that no key is shown.
    gtk_accel_label_refetch(label);
    GtkRequisition size;
    gtk_widget_size_request(GTK_WIDGET(label), &size);
    EXPECT_GT(gtk_accel_label_get_accel_width(label), 0u);
    clear_messages();
  }
}

/* An icon's tooltip goes when a dialog opens over the main window, and the
   icons have tooltips again once it is closed. */
TEST_F(DialogKeysTest, AnIconsTooltipHidesWhenADialogOpens)
{
  TempDir theme;
  theme.png("folder.png", 48, 48);
  add_icon_rows({theme.path("folder.png")});
  GtkWidget *view = registered("iconview");
  GtkTreePath *first = gtk_tree_path_new_first();
  // A tooltip called up by the keyboard has no pointer position to go by, so the cursor is put on
  // the first icon and the view takes the focus.
  gtk_icon_view_set_cursor(GTK_ICON_VIEW(view), first, nullptr, FALSE);
  gtk_tree_path_free(first);
  gtk_widget_grab_focus(view);
  pump_events();
  // The toolkit names its tooltip window "gtk-tooltip" and can keep it while it is hidden, so the
  // window must also be mapped to count as shown.
  auto tooltip_shown = [] {
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_WINDOW))
      if (g_strcmp0(gtk_widget_get_name(w), "gtk-tooltip") == 0 && gtk_widget_get_mapped(w))
        return true;
    return false;
  };
  for (const char *dialog : {"menunew", "menuabout"}) {
    SCOPED_TRACE(dialog);
    /* Ctrl+F1 shows the focused widget's tooltip at once */
    press_key(mwindow, GDK_KEY_F1, GDK_CONTROL_MASK);
    // Stops the test if no tooltip came up, since its absence after the dialog opens would then
    // prove nothing.
    ASSERT_TRUE(run_until(tooltip_shown, 10000));
    gtk_menu_item_activate(GTK_MENU_ITEM(find_widget(mwindow, dialog)));
    EXPECT_TRUE(run_until([&] { return !tooltip_shown(); }, 3000));
    // The view must have its tooltips switched off while the dialog is open, not just the visible
    // one hidden, and have them back after the dialog is gone.
    EXPECT_FALSE(gtk_widget_get_has_tooltip(view));
    // Closes whichever dialog this round opened without answering it: both are found as windows
    // transient for the main window.
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_WINDOW))
      if (gtk_window_get_transient_for(GTK_WINDOW(w)) == GTK_WINDOW(mwindow)) gtk_widget_destroy(w);
    pump_events();
    EXPECT_TRUE(gtk_widget_get_has_tooltip(view));
    /* out of the toolkit's keyboard mode for the next round */
    press_key(mwindow, GDK_KEY_F1, GDK_CONTROL_MASK);
    pump_events();
  }
}

TEST_F(DialogKeysTest, EscapeClosesTheAboutDialog)
{
  gtk_menu_item_activate(GTK_MENU_ITEM(find_widget(mwindow, "menuabout")));
  pump_events();
  std::vector<GtkWidget *> about = toplevels_of_type(GTK_TYPE_ABOUT_DIALOG);
  ASSERT_EQ(about.size(), 1u);
  press_key(about[0], GDK_KEY_Escape);
  // The dialog is still read after Escape, so the test relies on its being hidden and not
  // destroyed.
  EXPECT_FALSE(gtk_widget_get_visible(about[0]));
}

/* Edit > Replace… with the picture chooser answered from inside its own loop. */
class ReplaceChooserTest : public MainWindowTest {
 protected:
  // The theme holds the two icons to be replaced; pictures holds what the chooser can offer, so a
  // path tells at once which side it came from.
  ThemeDir theme;
  TempDir pictures;

  void SetUp() override
  {
    // The main window comes first, because the rows and the selection below need its icon view.
    MainWindowTest::SetUp();
    theme.png("places/folder.png", 48, 48, 0x808080ff);
    theme.png("places/user-home.png", 48, 48, 0x808080ff);
    pictures.png("chosen/folder.png", 64, 64, 0xff0000ff);
    pictures.svg("chosen/user-home.svg", 64, 64);
    pictures.write_file("chosen/notes.txt", "not a picture\n");
    pictures.mkdir("chosen/.hidden-folder");
    add_icon_rows({theme.path("places/folder.png"), theme.path("places/user-home.png")});
    GtkTreePath *first = gtk_tree_path_new_first();
    // Replace works on the selected icon; the first one is selected, which is the row that
    // replacement_of_first reads.
    gtk_icon_view_select_path(GTK_ICON_VIEW(registered("iconview")), first);
    gtk_tree_path_free(first);
    pump_events();
  }

  /* Runs Edit > Replace…; answer is called with the chooser once it shows
     the folder it starts in. */
  void replace_with(const std::function<void(GtkFileChooser *)> &answer)
  {
    bool answered = false;
    // Queued before the item is activated, because the activation comes back only after the
    // chooser has been answered. The callback then runs inside the chooser's loop and may use the
    // locals by reference.
    run_later([&] {
      std::vector<GtkWidget *> dialogs = toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
      // A failed ASSERT leaves only this callback; answered stays false, and the check after the
      // activation reports it too.
      ASSERT_EQ(dialogs.size(), 1u);
      answer(GTK_FILE_CHOOSER(dialogs[0]));
      answered = true;
    });
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("menureplace")));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG).empty());
  }

  // Gives the path only while the row is marked as used, and an empty string otherwise, so that ""
  // means nothing waits to be saved on the first icon.
  std::string replacement_of_first()
  {
    GtkTreeIter iter;
    gtk_tree_model_get_iter_first(icon_model(), &iter);
    gchar *raw = nullptr;
    gboolean used = FALSE;
    gtk_tree_model_get(icon_model(), &iter, C_NEW, &raw, C_USED, &used, -1);
    // The model hands out a copy of the string; the holder frees it after the return value has
    // been built from it.
    GCharPtr held(raw);
    return used && raw ? raw : "";
  }
};

TEST_F(ReplaceChooserTest, TheChooserOffersPicturesFromTheLastFolderAndAnswersTheKeys)
{
  setting_set("replace_folder", pictures.path("chosen"));
  std::string chosen = pictures.path("chosen/folder.png");

  /* Escape: nothing is replaced */
  replace_with([&](GtkFileChooser *chooser) {
    /* the chooser takes the folder in from its own loop */
    EXPECT_TRUE(run_until([&] {
      // The folder can be null until the chooser has read it, so both cases are polled.
      GCharPtr folder(gtk_file_chooser_get_current_folder(chooser));
      return folder && pictures.path("chosen") == folder.get();
    }));
    EXPECT_TRUE(gtk_file_chooser_get_show_hidden(chooser));
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    std::vector<std::string> filters;
    GSList *list = gtk_file_chooser_list_filters(chooser);
    for (GSList *f = list; f; f = f->next)
      filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    // The list belongs to the caller but the filters in it to the chooser, so only the cells are
    // freed.
    g_slist_free(list);
    EXPECT_THAT(filters, ElementsAre("All pictures", "PNG pictures", "SVG pictures"));
    press_key(GTK_WIDGET(chooser), GDK_KEY_Escape);
  });
  EXPECT_EQ(replacement_of_first(), "");

  /* a chosen picture, then Enter: the selected icon takes it, as from a drop */
  replace_with([&](GtkFileChooser *chooser) {
    // The selection takes effect later, from the chooser's loop; pressing Enter before the file
    // name can be read back would answer with no picture.
    gtk_file_chooser_select_filename(chooser, chosen.c_str());
    EXPECT_TRUE(run_until([&] {
      GCharPtr name(gtk_file_chooser_get_filename(chooser));
      return name && chosen == name.get();
    }));
    /* the preview shows the picture */
    g_signal_emit_by_name(chooser, "update-preview");
    GtkWidget *preview = gtk_file_chooser_get_preview_widget(chooser);
    EXPECT_TRUE(gtk_file_chooser_get_preview_widget_active(chooser));
    // A pixbuf in the image shows that the file was really decoded, not replaced by a stock icon
    // or left empty.
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(preview)), GTK_IMAGE_PIXBUF);
    press_key(GTK_WIDGET(chooser), GDK_KEY_Return);
  });
  EXPECT_EQ(replacement_of_first(), chosen);
  EXPECT_EQ(setting_get("replace_folder"), pictures.path("chosen"));
  take_logs();
}

/* The chooser's list of files: the one list with its headers shown. */
GtkTreeView *file_list(GtkFileChooser *chooser)
{
  GtkTreeView *found = nullptr;
  walk_widgets(GTK_WIDGET(chooser), [&](GtkWidget *w) {
    if (GTK_IS_TREE_VIEW(w) && gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(w)))
      found = GTK_TREE_VIEW(w);
  });
  return found;
}

/* With the typed location shown (the user's choice, which the toolkit keeps),
   the chooser starts empty in the last folder, whatever the toolkit selects
   as it loads; a typed name and pictures chosen by keys are what it opens. */
TEST_F(ReplaceChooserTest, TheTypedLocationStartsEmptyAndKeysChooseSeveral)
{
  const std::string ini = std::string(g_getenv("XDG_CONFIG_HOME")) + "/gtk-2.0/gtkfilechooser.ini";
  g_mkdir_with_parents((std::string(g_getenv("XDG_CONFIG_HOME")) + "/gtk-2.0").c_str(), 0700);
  ASSERT_TRUE(g_file_set_contents(
      ini.c_str(), "[Filechooser Settings]\nLocationMode=filename-entry\n", -1, nullptr));
  setting_set("replace_folder", pictures.path("chosen"));
  auto typed_location = [](GtkFileChooser *chooser) -> std::string {
    std::string text = "(none)";
    walk_widgets(GTK_WIDGET(chooser), [&](GtkWidget *w) {
      if (GTK_IS_ENTRY(w) && gtk_widget_get_visible(w)) text = gtk_entry_get_text(GTK_ENTRY(w));
    });
    return text;
  };
  const struct {
    const char *how;
    std::function<void(GtkFileChooser *)> keys;
    std::string first, second; /* the two icons' replacements */
  } cases[] = {
      {"a typed name",
       [&](GtkFileChooser *chooser) {
         /* committed at once, as an input method does: key by key, the toolkit's
            inline completion of one key can land after the next on a busy machine */
         walk_widgets(GTK_WIDGET(chooser), [&](GtkWidget *w) {
           if (GTK_IS_ENTRY(w) && gtk_widget_get_visible(w)) {
             gtk_widget_grab_focus(w);
             gint at = 0;
             gtk_editable_insert_text(GTK_EDITABLE(w), "user-home.svg", -1, &at);
             gtk_editable_set_position(GTK_EDITABLE(w), -1);
           }
         });
         /* what was typed stays, also when the folder ends loading after it */
         EXPECT_TRUE(run_until([&] { return typed_location(chooser) == "user-home.svg"; }))
             << typed_location(chooser);
       },
       pictures.path("chosen/user-home.svg"), ""},
      {"two pictures chosen in the list",
       [&](GtkFileChooser *chooser) {
         GtkWidget *list = GTK_WIDGET(file_list(chooser));
         auto chosen_count = [&] {
           GSList *files = gtk_file_chooser_get_filenames(chooser);
           guint count = g_slist_length(files);
           g_slist_free_full(files, g_free);
           return count;
         };
         /* the chooser may take the focus back to its location as it settles */
         EXPECT_TRUE(run_until([&] {
           if (!gtk_widget_has_focus(list)) gtk_widget_grab_focus(list);
           return gtk_widget_has_focus(list);
         }));
         press_key(GTK_WIDGET(chooser), GDK_KEY_End);
         press_key(GTK_WIDGET(chooser), GDK_KEY_Up, GDK_SHIFT_MASK);
         EXPECT_TRUE(run_until([&] { return chosen_count() == 2 && gtk_widget_has_focus(list); }))
             << chosen_count() << " chosen";
       },
       pictures.path("chosen/folder.png"), pictures.path("chosen/user-home.svg")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    add_icon_rows({theme.path("places/folder.png"), theme.path("places/user-home.png")});
    GtkTreePath *first = gtk_tree_path_new_first();
    gtk_icon_view_select_path(GTK_ICON_VIEW(registered("iconview")), first);
    gtk_tree_path_free(first);
    replace_with([&](GtkFileChooser *chooser) {
      /* the folder's three rows are in: the hidden folder and two pictures;
         the chooser is answered whatever comes, so that the test never waits on it */
      const bool loaded = run_until(
          [&] {
            GtkTreeView *list = file_list(chooser);
            GtkTreeModel *model = list ? gtk_tree_view_get_model(list) : nullptr;
            return model && gtk_tree_model_iter_n_children(model, nullptr) == 3;
          },
          30000);
      EXPECT_TRUE(loaded);
      if (!loaded) {
        press_key(GTK_WIDGET(chooser), GDK_KEY_Escape);
        return;
      }
      pump_events();
      EXPECT_EQ("", typed_location(chooser));
      GSList *chosen = gtk_file_chooser_get_filenames(chooser);
      EXPECT_EQ(0u, g_slist_length(chosen));
      g_slist_free_full(chosen, g_free);
      c.keys(chooser);
      /* should Return not answer it (a busy machine), the test fails rather than waits */
      struct Watch {
        int ticks = 0;
      };
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 100,
          [](gpointer data) -> gboolean {
            std::vector<GtkWidget *> left = toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
            std::vector<GtkWidget *> questions = toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG);
            /* a question after the chooser (a name that is not there) is answered too */
            for (GtkWidget *w : questions) {
              ADD_FAILURE() << "the chooser's answer was questioned";
              gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            }
            if (left.empty() && questions.empty()) return G_SOURCE_REMOVE;
            if (++static_cast<Watch *>(data)->ticks < 300) return G_SOURCE_CONTINUE;
            ADD_FAILURE() << "Return did not answer the chooser";
            for (GtkWidget *w : left) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
          },
          new Watch, [](gpointer data) { delete static_cast<Watch *>(data); });
      press_key(GTK_WIDGET(chooser), GDK_KEY_Return);
    });
    auto now = [] {
      GtkTreeIter iter;
      std::vector<std::string> replaced;
      for (gboolean more = gtk_tree_model_get_iter_first(icon_model(), &iter); more;
           more = gtk_tree_model_iter_next(icon_model(), &iter)) {
        gboolean used = FALSE;
        gtk_tree_model_get(icon_model(), &iter, C_USED, &used, -1);
        replaced.push_back(used ? row_text(icon_model(), &iter, C_NEW) : "");
      }
      return replaced;
    };
    /* several pictures are replaced by name on the workers */
    const std::vector<std::string> expected = {c.first, c.second};
    run_until([&] { return now() == expected && !is_busy(); });
    EXPECT_EQ(expected, now());
    for (const MessageBar &bar : message_bars()) gtk_widget_destroy(bar.bar);
  }
  unlink(ini.c_str());
  take_logs();
}

/* The Open dialog, on a home folder of one theme. */
class OpenDialogKeysTest : public MainWindowTest {
 protected:
  // The system folder stays empty, so that themes installed on the machine cannot get into the
  // dialog's list.
  TempDir home, system;
  std::string saved_home;

  void SetUp() override
  {
    MainWindowTest::SetUp();
    saved_home = g_getenv("HOME") ? g_getenv("HOME") : "";
    // The variable and the account are both pointed at the temporary home, so that either way of
    // finding the home folder leads to the fixture.
    g_setenv("HOME", home.path().c_str(), TRUE);
    set_account_for_tests("alice", home.path().c_str());
    set_system_icons_for_tests(system.path().c_str());
    home.write_file(".icons/Fixture/index.theme",
                    "[Icon Theme]\nName=Fixture\nDirectories=48x48/places\n\n"
                    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    home.png(".icons/Fixture/48x48/places/folder.png", 48, 48);
  }

  // The window goes first, while the settings still name this test's folders; the two directories
  // are members and outlive this method.
  void TearDown() override
  {
    MainWindowTest::TearDown();
    set_account_for_tests(nullptr, nullptr);
    set_system_icons_for_tests(nullptr);
    g_setenv("HOME", saved_home.c_str(), TRUE);
  }

  // Returns the dialog once it is up, or null unless exactly one is open, so the callers assert on
  // the result before using it.
  GtkWidget *open_dialog()
  {
    set_widget_state("open", TRUE);
    gtk_menu_item_activate(GTK_MENU_ITEM(registered("open")));
    /* the dialog shows once the themes are read on the workers */
    run_until([] { return !is_busy(); });
    pump_events();
    std::vector<GtkWidget *> dialogs = toplevels_of_type(GTK_TYPE_DIALOG, "Open");
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
  }
};

TEST_F(OpenDialogKeysTest, EnterOpensTheChosenContextAndEscapeCloses)
{
  GtkWidget *dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  press_key(dialog, GDK_KEY_Escape);
  EXPECT_TRUE(toplevels_of_type(GTK_TYPE_DIALOG, "Open").empty());
  // A null parent counts the top-level rows: Escape must have loaded nothing.
  EXPECT_EQ(gtk_tree_model_iter_n_children(icon_model(), nullptr), 0);

  dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  // The home folder holds one theme with one context, and the checks below expect entry 0 of both
  // lists to lead to it.
  gtk_combo_box_set_active(GTK_COMBO_BOX(find_widget(dialog, "combobox1")), 0);
  gtk_combo_box_set_active(GTK_COMBO_BOX(find_widget(dialog, "combobox2")), 0);
  gtk_widget_grab_focus(find_widget(dialog, "combobox2"));
  press_key(dialog, GDK_KEY_Return);
  EXPECT_TRUE(toplevels_of_type(GTK_TYPE_DIALOG, "Open").empty());
  // The dialog closes before the icons are there, so the rows are counted only after loading has
  // ended.
  EXPECT_TRUE(run_until([] { return !context_loading(); }));
  EXPECT_EQ(gtk_tree_model_iter_n_children(icon_model(), nullptr), 1);
  EXPECT_EQ(title(), "ikonel-(Fixture)");
  take_logs();
}

}  // namespace
