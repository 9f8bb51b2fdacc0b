/* File > Save and the Save window. */
#include <glib/gstdio.h>

#include <algorithm>
#include <functional>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "app/settings.h"
#include "io/user_dirs.h"
#include "support.h"
#include "util/glib_holders.h"

#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>
#include <cstring>

namespace {

/* Opens the file dialog of a chooser button on folder, moves its cursor onto
   the row of name, as the user's arrow keys would, and returns the dialog. */
GtkWidget *highlight(GtkWidget *chooser_button, const std::string &folder, const std::string &name)
{
  // The dialog of a chooser button outlives its first use, so a later call finds it here and only
  // turns it to another folder.
  GtkWidget *dialog = nullptr;
  for (GtkWidget *d : toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG)) dialog = d;
  if (!dialog) {
    /* the chooser button's own button, the first of its children */
    GList *children = gtk_container_get_children(GTK_CONTAINER(chooser_button));
    if (children && GTK_IS_BUTTON(children->data)) gtk_button_clicked(GTK_BUTTON(children->data));
    // Frees the list alone; the widgets in it still belong to the container.
    g_list_free(children);
    run_until([&] { return !toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG).empty(); });
    auto dialogs = toplevels_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (dialogs.empty()) return nullptr;
    dialog = dialogs[0];
  }
  // The folder is read in the background, so the search below is repeated until the row turns up
  // or the wait runs out.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
  std::string wanted = folder + "/" + name;
  bool found = run_until([&] {
    bool hit = false;
    walk_widgets(dialog, [&](GtkWidget *w) {
      if (hit || !GTK_IS_TREE_VIEW(w) || !gtk_widget_get_mapped(w)) return;
      GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(w));
      // The dialog has other tree views too. The list of files is told by its model, whose type is
      // private to GTK and can only be matched by name.
      if (!model || g_strcmp0(G_OBJECT_TYPE_NAME(model), "GtkFileSystemModel") != 0) return;
      for (int i = 0; i < gtk_tree_model_iter_n_children(model, nullptr) && !hit; ++i) {
        GtkTreePath *path = gtk_tree_path_new_from_indices(i, -1);
        // Moving the cursor makes the dialog recompute its preview file, which is how the rows are
        // tried one by one. The loop stops at the match and so leaves the cursor there.
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(w), path, nullptr, FALSE);
        gtk_tree_path_free(path);
        // Asked through the button, the widget the window itself holds, and compared as a full
        // path such as folder/index.theme.
        GCharPtr preview(gtk_file_chooser_get_preview_filename(GTK_FILE_CHOOSER(chooser_button)));
        hit = preview && wanted == preview.get();
      }
    });
    return hit;
  });
  // Null means that the row never appeared in time; the caller has to check for it.
  return found ? dialog : nullptr;
}

// Shows a reference theme of one folder, 48x48/places, in Method One, where Save opens a window.
// The globals are set before show_context is called, and the test that switches to Method Two
// calls it again after its change.
class SaveWindowTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    method1 = TRUE;
    current_context = "Places";
    current_theme = reference.path();
    show_context();
    reference.write_index(
        "[Icon Theme]\nName=Ref\nDirectories=48x48/places\n\n"
        "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    // Left empty: an icon the tests save into this folder comes from the replaced row, not from a
    // file of the reference.
    reference.mkdir("48x48/places");
  }
  TempDir reference;
};

// Looks inside the given window only, so it finds the right widget even when several Save windows
// are open.
GtkWidget *part(const SaveWindow &w, const char *id)
{
  return find_widget(w.window, id);
}

bool active(GtkWidget *toggle)
{
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle));
}

/* The texts of the window's shown labels, a line each. */
std::string window_texts(GtkWidget *window)
{
  std::string texts;
  walk_widgets(window, [&](GtkWidget *widget) {
    // Looks at the label's own visible flag, not at its parents', so a label inside a hidden box
    // would still be counted.
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
      texts += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
  });
  return texts;
}

/* One replaced icon, as a drop leaves it. */
void replace_folder_icon(const TempDir &drops, const char *replacement)
{
  // The picture does not have to exist: a path to nothing is how a test makes the save fail. The
  // row is added without the drop handler, so the title's star, the sign of unsaved work, is set
  // by hand.
  add_replaced_row("folder.png", drops.path(replacement));
  gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(Ref)");
}

/* The press alone: the window is gone before a release could reach it. */
void press_escape(GtkWidget *window)
{
  GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
  // The event owns a reference to its window and gdk_event_free drops it, so one is taken here. It
  // also keeps the GDK window alive while the handler destroys the widget.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.keyval = GDK_Escape;
  // Handled before this returns, with no trip through the event queue.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

/* Save needs a destination and never falls back to the working folder: it
   starts on the last save from the reference on view (in this run or an
   earlier one), else on "<reference> custom" in the user's own icon folder.
   A save from another reference, or of this run elsewhere, is no default. */
TEST_F(SaveWindowTest, StartsOnTheLastSaveOfTheReferenceOnViewOrOnMyIcons)
{
  TempDir last, other_reference;
  // What the window must show after each history. A folder is compared only when the save does not
  // go into the user's own icons. In the last case the name is kept although its folder is gone,
  // and only the place falls back.
  struct Case {
    const char *what;
    std::function<void()> before;
    std::string name;
    bool into_my_icons;
    std::string folder_shown;
  } cases[] = {
      {"nothing saved yet", [] {}, "Ref custom", true, ""},
      {"a save of this reference into a folder",
       [&] {
         remember_save(reference.path(), {"Mine", last.path()});
       },
       "Mine", false, last.path()},
      {"a save of this reference into my icons",
       [&] {
         remember_save(reference.path(), {"Mine", std::nullopt});
       },
       "Mine", true, ""},
      {"a save of another reference into a folder",
       [&] {
         remember_save(other_reference.path(), {"Other custom", last.path()});
       },
       "Ref custom", true, ""},
      {"a save of this run from another reference", [&] { set_save_destination(last.path()); },
       "Ref custom", true, ""},
      {"a save of this reference into a folder gone since",
       [&] {
         remember_save(reference.path(), {"Mine", last.path("gone")});
       },
       "Mine", true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GCharPtr settings(
        g_build_filename(g_getenv("XDG_CONFIG_HOME"), "ikonel", "settings.ini", nullptr));
    // Removed before each case, so that a save remembered by the case before cannot pass for this
    // one's.
    g_remove(settings.get());
    c.before();

    SaveWindow w = open_save_window();
    pump_events();

    ASSERT_TRUE(w.window && part(w, "myicons") && part(w, "nameentry"));
    /* a dialog that stands on the main window */
    EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(w.window)), GDK_WINDOW_TYPE_HINT_DIALOG);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(w.window)), GTK_WINDOW(mwindow));
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(part(w, "nameentry"))), c.name);
    EXPECT_EQ(active(part(w, "myicons")), c.into_my_icons);
    // With a home of /home/u the full path is /home/u/.local/share/icons/Ref custom; cutting off
    // the length of the home folder and putting "~" in front gives ~/.local/share/icons/Ref
    // custom. This needs the data folder to lie inside the home folder.
    std::string my_icons = std::string(g_get_user_data_dir()) + "/icons/" + c.name;
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(part(w, "myiconspath"))),
              "~" + my_icons.substr(strlen(g_get_home_dir())));
    if (!c.into_my_icons) {
      GCharPtr shown(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w.folder_chooser)));
      EXPECT_STREQ(shown.get(), c.folder_shown.c_str());
    }
    // The usual icon folders, .icons and .local/share/icons, have a dot folder in their path and
    // could not be picked if those were hidden.
    EXPECT_TRUE(gtk_file_chooser_get_show_hidden(GTK_FILE_CHOOSER(w.folder_chooser)));
    EXPECT_TRUE(gtk_widget_get_sensitive(w.save));
    // Spaces alone count as no name, so the button must turn insensitive as the text changes.
    gtk_entry_set_text(GTK_ENTRY(part(w, "nameentry")), "  ");
    EXPECT_FALSE(gtk_widget_get_sensitive(w.save)) << "a theme needs a name";
    gtk_widget_destroy(w.window);
  }
}

/* Enter in the name saves into the chosen place, remembered for the next
   run; Escape closes the window like Cancel.  save_then hears how it went. */
TEST_F(SaveWindowTest, EnterSavesEscapeCancelsAndTheCallerHearsTheOutcome)
{
  TempDir drops, folder;
  drops.png("new.png", 64, 64);
  replace_folder_icon(drops, "new.png");
  // The whole list is compared each time, so an outcome told twice, or not at all, fails the test
  // as much as a wrong one.
  std::vector<int> heard;
  auto listen = [&](gboolean saved) { heard.push_back(saved); };

  save_then(listen);
  SaveWindow w = {};
  // save_then does not hand back the window it opened, so it is looked up by title. Only this one
  // field is filled in; the other widgets are reached through part().
  for (GtkWidget *t : toplevels_of_type(GTK_TYPE_WINDOW, "Save")) w.window = t;
  ASSERT_TRUE(w.window);
  press_escape(w.window);
  pump_events();
  EXPECT_TRUE(toplevels_of_type(GTK_TYPE_WINDOW, "Save").empty());
  // Closing the window without saving is still an outcome: the caller hears FALSE and is not left
  // waiting.
  EXPECT_EQ(heard, std::vector<int>{FALSE});

  save_then(listen);
  for (GtkWidget *t : toplevels_of_type(GTK_TYPE_WINDOW, "Save")) w.window = t;
  ASSERT_TRUE(w.window);
  gtk_entry_set_text(GTK_ENTRY(part(w, "nameentry")), "Mine");
  // Whatever the save prints is captured and dropped, to keep it out of the test's own output.
  testing::internal::CaptureStdout();
  gtk_widget_activate(part(w, "nameentry"));
  /* an activated button shows itself pressed for a moment before it clicks */
  run_until([&] { return heard.size() == 2; });
  testing::internal::GetCapturedStdout();
  std::string mine = std::string(g_get_user_data_dir()) + "/icons/Mine";
  EXPECT_EQ(heard, (std::vector<int>{FALSE, TRUE}));
  // The drop is 64 by 64 and the theme's only folder is for 48, so the size shows that the picture
  // was scaled for its folder.
  EXPECT_EQ(image_size(mine + "/48x48/places/folder.png"), std::make_pair(48, 48));
  EXPECT_THAT(read_file(mine + "/index.theme"), testing::HasSubstr("Name=Mine\n"));
  std::optional<RememberedSave> remembered = remembered_save(reference.path());
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->name, "Mine");
  // An empty folder in the record stands for the user's own icon folder, whatever its path is.
  EXPECT_FALSE(remembered->folder) << "into my icons";
  EXPECT_EQ(loaded_context().destination.value_or(""), mine);

  /* a failed save is no save, and is not remembered */
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  // No such file was ever made, so the save starts with a good name and place and fails for want
  // of the picture.
  replace_folder_icon(drops, "moved-away.png");
  TempDir elsewhere;
  save_then(listen);
  for (GtkWidget *t : toplevels_of_type(GTK_TYPE_WINDOW, "Save")) w.window = t;
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(find_widget(w.window, "filechooserbutton1")),
                                elsewhere.path().c_str());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_widget(w.window, "folderradio")), TRUE);
  /* "Mine" is a theme of the user's now */
  gtk_entry_set_text(GTK_ENTRY(part(w, "nameentry")), "Elsewhere");
  // The chooser takes the folder in from the main loop; pressing Save earlier would use the place
  // it showed before.
  ASSERT_TRUE(run_until([&] {
    GCharPtr folder(gtk_file_chooser_get_filename(
        GTK_FILE_CHOOSER(find_widget(w.window, "filechooserbutton1"))));
    return folder && elsewhere.path() == folder.get();
  }));
  // A direct click runs the handler at once, unlike the activated entry above, so the outcome is
  // checked without a wait.
  gtk_button_clicked(GTK_BUTTON(find_widget(w.window, "button2")));
  EXPECT_EQ(heard, (std::vector<int>{FALSE, TRUE, FALSE}));
  // The star stays, because the replaced icon is still unsaved.
  EXPECT_EQ(title(), "*ikonel-(Ref)");
  // The record is still the one of the earlier, successful save of "Mine".
  remembered = remembered_save(reference.path());
  ASSERT_TRUE(remembered);
  EXPECT_FALSE(remembered->folder) << "the failed place is not offered next time";
}

/* One bar says what the save made and where, the home folder as "~", with
   a button that opens the new theme's folder. */
TEST_F(SaveWindowTest, TheDoneBarCountsIconsAndFilesAndOpensTheFolder)
{
  // Replaces the index from SetUp with one of three folders, so that the number of icons and the
  // number of files differ.
  reference.write_index(
      "[Icon Theme]\nName=Ref\nDirectories=16x16/places,48x48/places,scalable/places\n\n"
      "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
      "[scalable/places]\nSize=48\nContext=Places\nType=Scalable\n");
  reference.png("48x48/places/folder.png", 48, 48);
  // A second name for the folder icon, in this one size only: the save has to carry the link over
  // although no row was replaced for it.
  reference.symlink("48x48/places/folder-open.png", "folder.png");
  reference.mkdir("16x16/places");
  reference.mkdir("scalable/places");
  TempDir drops;
  drops.png("new.png", 64, 64);
  for (const char *name : {"folder.png", "user-home.png", "network.png"})
    add_replaced_row(name, drops.path("new.png"));

  save_then({});
  SaveWindow w = {};
  for (GtkWidget *t : toplevels_of_type(GTK_TYPE_WINDOW, "Save")) w.window = t;
  ASSERT_TRUE(w.window);
  gtk_entry_set_text(GTK_ENTRY(part(w, "nameentry")), "MyTheme");
  ASSERT_TRUE(active(part(w, "myicons")));
  testing::internal::CaptureStdout();
  gtk_button_clicked(GTK_BUTTON(part(w, "button2")));
  testing::internal::GetCapturedStdout();

  /* 3 icons in 3 folders, and the link to one of them */
  std::string mine = std::string(g_get_user_data_dir()) + "/icons/MyTheme";
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].type, GTK_MESSAGE_INFO);
  // Three icons in three folders are nine files, and folder-open.png in 48x48/places is the tenth;
  // index.theme is not in the count.
  EXPECT_EQ(bars[0].text, "Saved 3 icons: 10 files in ~/.local/share/icons/MyTheme");
  // The labels are compared with their underscores, which mark the keyboard shortcut and are part
  // of the label's text.
  std::vector<std::string> labels;
  for (GtkWidget *button : bars[0].buttons)
    labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
  EXPECT_THAT(labels, testing::Contains("_Open Folder"));
  EXPECT_THAT(labels, testing::Contains("_Use as My Icon Theme"));
  EXPECT_TRUE(gtk_widget_is_sensitive(registered("menuuseastheme"))) << "File has it too";
  // The bar carries the full path beside its text, since the "~" in the text is for reading and is
  // no path to open.
  EXPECT_STREQ(static_cast<const char *>(g_object_get_data(G_OBJECT(bars[0].bar), "folder")),
               mine.c_str());
  // Copied as a link with the same relative text, so it leads to the new theme's folder icon and
  // not back to the reference.
  EXPECT_EQ(link_text(mine + "/48x48/places/folder-open.png"), "folder.png");
}

/* A name that would make the new theme one with the theme it comes from is
   refused with the window left open, so that the name can be changed. */
/* Why Save did not run stands in the Save window, beside its buttons, and
   the window stays open to change the name or the place; the main window
   behind it says nothing. */
TEST_F(SaveWindowTest, ARefusedPlaceIsSaidInTheWindowWhichStaysOpen)
{
  TempDir drops;
  drops.png("new.png", 64, 64);
  replace_folder_icon(drops, "new.png");
  // The folder name of the reference, not the "Ref" of its index: the clash is between folders on
  // disk.
  GCharPtr folder_name(g_path_get_basename(reference.path().c_str()));
  const struct {
    std::string name;
    const char *says;
  } cases[] = {
      {folder_name.get(), "needs a folder name other than"},
      {"   ", "The new theme needs a name."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    save_then({});
    SaveWindow w = {};
    for (GtkWidget *t : toplevels_of_type(GTK_TYPE_WINDOW, "Save")) w.window = t;
    ASSERT_TRUE(w.window);
    gtk_entry_set_text(GTK_ENTRY(part(w, "nameentry")), c.name.c_str());
    // gtk_button_clicked sends the signal even to an insensitive button. The blank name therefore
    // reaches the handler, whose own check has to refuse it.
    gtk_button_clicked(GTK_BUTTON(part(w, "button2")));

    EXPECT_THAT(window_texts(w.window), testing::HasSubstr(c.says));
    EXPECT_TRUE(message_bars().empty()) << "nothing behind the window";
    EXPECT_EQ(toplevels_of_type(GTK_TYPE_WINDOW, "Save"), std::vector<GtkWidget *>{w.window});
    // A refused save must not record a destination.
    EXPECT_EQ(loaded_context().destination.value_or(""), "");
    EXPECT_EQ(title(), "*ikonel-(Ref)");
    gtk_widget_destroy(w.window);
  }
}

TEST_F(SaveWindowTest, MethodTwoWritesAtOnceWithoutAWindow)
{
  // In Method Two the save goes into the theme on view itself. The context is shown again because
  // the method was changed after SetUp had shown it.
  method1 = FALSE;
  show_context();
  reference.png("48x48/places/folder.png", 48, 48, 0x111111ff);
  TempDir drops;
  // Smaller than the folder's size on purpose: copied as it is, the saved file would be 10 by 10
  // and not 48 by 48.
  drops.png("new.png", 10, 10);
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(store, &iter, 0, C_NAME, "folder.png", C_SNAME, "folder", C_NEW,
                                    drops.path("new.png").c_str(), C_USED, TRUE, -1);
  // The star is what the last check looks at: the save has to take it away.
  gtk_window_set_title(GTK_WINDOW(mwindow), "*ikonel-(T)");

  gtk_widget_activate(registered("save"));
  pump_events();

  EXPECT_TRUE(toplevels_of_type(GTK_TYPE_WINDOW, "Save").empty());
  EXPECT_EQ(image_size(reference.path("48x48/places/folder.png")), std::make_pair(48, 48));
  EXPECT_EQ(title(), "ikonel-(T)");
}

TEST_F(SaveWindowTest, OpensWithDefaultChosenAndTheFolderOfTheLastSave)
{
  TempDir out;
  // Recorded before the window opens, because the window picks its starting folder while it is
  // being built.
  remember_save_folder(out.path());

  SaveWindow w = open_save_window();
  pump_events();

  ASSERT_TRUE(w.window && w.save && w.cancel && w.radio_default && w.radio_custom &&
              w.folder_chooser && w.index_chooser);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(w.window)), GTK_WINDOW(mwindow));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(w.window))) << "it holds the window behind it";
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.radio_default)));
  // The index chooser belongs to the custom choice, so it is off as long as the default one is
  // active.
  EXPECT_FALSE(gtk_widget_get_sensitive(w.index_chooser));
  EXPECT_EQ(g_object_get_data(G_OBJECT(w.save), "radio1"), w.radio_default);
  ASSERT_TRUE(w.sizes_label());
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w.sizes_label())), "");
  GSList *filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(w.index_chooser));
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "theme");
  // The list is the caller's to free, but the filters in it stay with the chooser.
  g_slist_free(filters);
  GCharPtr shown(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w.folder_chooser)));
  EXPECT_STREQ(shown.get(), out.path().c_str());
  // The folder shown comes from the remembered save; the context on view gets a destination from a
  // save, not from a window being opened.
  EXPECT_EQ(loaded_context().destination.value_or(""), "") << "opening the window changes nothing";
  EXPECT_EQ(loaded_context().theme, reference.path());

  SaveWindow second = open_save_window();
  EXPECT_TRUE(second.window && second.window != w.window) << "each Save opens one more window";
}

/* The picks stay in the window until Save; Cancel leaves the context on
   view and what a save reads as they were. */
TEST_F(SaveWindowTest, ControlsKeepTheirPicksAndCancelChangesNothing)
{
  TempDir custom, out;
  // An index without folders is enough, since this test picks the file but never saves with it.
  custom.write_index("[Icon Theme]\nDirectories=\n");
  std::string custom_index = custom.path("index.theme");

  SaveWindow w = open_save_window();
  ASSERT_TRUE(w.window);
  auto choose = [&](GtkWidget *radio) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
  };
  auto pick_index = [&] {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(w.index_chooser), custom_index.c_str());
    // Setting the file from code does not send this signal, so the handler of a user's pick is
    // started by hand.
    g_signal_emit_by_name(w.index_chooser, "file-set");
  };

  // The steps run in order on one window, each from the state the last one left. Whether the index
  // chooser can be used follows the custom radio alone, with or without a file picked.
  struct Step {
    const char *what;
    std::function<void()> act;
    bool index_chooser_usable;
  } steps[] = {
      {"custom without a file", [&] { choose(w.radio_custom); }, true},
      {"a custom index picked", pick_index, true},
      {"default again", [&] { choose(w.radio_default); }, false},
      {"custom again without a file", [&] { choose(w.radio_custom); }, true},
      {"a custom index picked again", pick_index, true},
  };
  for (const Step &s : steps) {
    s.act();
    pump_events();
    // Checked after each step, not just at the end, so that a pick written through to the context
    // on view is caught even if a later step would undo it.
    EXPECT_EQ(current_theme, reference.path()) << s.what;
    EXPECT_EQ(loaded_context().reference, reference.path()) << s.what;
    EXPECT_EQ(gtk_widget_get_sensitive(w.index_chooser), s.index_chooser_usable) << s.what;
  }

  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(w.folder_chooser), out.path().c_str());
  // Waits until the folder is really in the chooser, or Cancel would have nothing to throw away.
  EXPECT_TRUE(run_until([&] {
    GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w.folder_chooser)));
    return folder && out.path() == folder.get();
  }));

  gtk_button_clicked(GTK_BUTTON(w.cancel));
  pump_events();
  EXPECT_TRUE(toplevels_of_type(GTK_TYPE_WINDOW, "Save").empty());
  EXPECT_EQ(current_theme, reference.path());
  EXPECT_EQ(loaded_context().reference, reference.path());
  // Cancel leaves no destination behind, and below no remembered save either, so the next window
  // starts as if this one had not been opened.
  EXPECT_FALSE(loaded_context().destination);
  EXPECT_EQ(loaded_context().destination.value_or(""), "");
  EXPECT_FALSE(remembered_save(reference.path()));
}

TEST_F(SaveWindowTest, ThePreviewListsTheSizesOfTheHighlightedIndex)
{
  // The preview lists one entry per folder of the context on view, in the order of Directories:
  // the size, then "f" for Type=Fixed or "s" for any other type. So 48x48 gives "48f" and scalable
  // "48s". 22x22 gives "22s" because its "fixed" is in lower case, and 24x24 gives "24s" for
  // Threshold. 16x16/apps is left out, being of another context.
  const char *const sizes_index =
      "[Icon Theme]\nDirectories=16x16/places,16x16/apps,48x48/places,scalable/places,"
      "22x22/places,24x24/places\n\n"
      "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
      "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n\n"
      "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
      "[scalable/places]\nSize=48\nContext=Places\nType=Scalable\n\n"
      "[22x22/places]\nSize=22\nContext=Places\nType=fixed\n\n"
      "[24x24/places]\nSize=24\nContext=Places\nType=Threshold\n";
  // Each case builds a folder, highlights one entry in it and compares the label. The unreadable
  // index is made as a folder called index.theme, which fails to load even for root.
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> make;
    const char *name;
    const char *shown;
    bool read_error;
  } cases[] = {
      {"sizes and types of the context",
       [&](const TempDir &t) {
         t.write_index(sizes_index);
         for (const char *d : {"16x16/places", "16x16/apps", "48x48/places", "scalable/places",
                               "22x22/places", "24x24/places"})
           t.mkdir(d);
       },
       "index.theme", "Icon Sizes:16f-48f-48s-22s-24s-", false},
      {"no record for the context",
       [](const TempDir &t) {
         t.write_index(
             "[Icon Theme]\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\n"
             "Context=Applications\nType=Fixed\n");
         t.mkdir("16x16/apps");
       },
       "index.theme", "Icon Sizes:", false},
      {"another .theme file", [&](const TempDir &t) { t.write_file("other.theme", sizes_index); },
       "other.theme", "before", false},
      {"no directory list", [](const TempDir &t) { t.write_index("[Icon Theme]\nName=X\n"); },
       "index.theme", "", false},
      /* said beside the chooser, not in the main window behind */
      {"an index that cannot be read", [](const TempDir &t) { t.mkdir("index.theme"); },
       "index.theme", "This index.theme cannot be read: choose another.", false},
  };
  SaveWindow w = open_save_window();
  ASSERT_TRUE(w.window);
  // Makes the index chooser usable; it stays so for the cases that follow, which share this one
  // window.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.radio_custom), TRUE);
  GtkWidget *dialog = nullptr;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir theme;
    c.make(theme);
    // A marker that tells a label left alone from one that was emptied: a file not named
    // index.theme leaves "before" standing, while an index without Directories clears it.
    gtk_label_set_text(GTK_LABEL(w.sizes_label()), "before");
    dialog = highlight(w.index_chooser, theme.path(), c.name);
    ASSERT_TRUE(dialog);
    pump_events();
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w.sizes_label())), c.shown);
    // Taking the logs also empties them, so each case counts only its own lines.
    std::vector<std::string> logs = take_logs();
    EXPECT_EQ(logs.size(), c.read_error ? 1u : 0u);
    if (c.read_error && !logs.empty()) {
      EXPECT_NE(logs[0].find("Read Error:"), std::string::npos) << logs[0];
    }
  }
  // Hidden and not destroyed, because the dialog belongs to the chooser button.
  if (dialog) gtk_widget_hide(dialog);
  pump_events();
}

}  // namespace

namespace {

/* The place under the folder chooser and the question before adding to a
   theme: what the window says before a file is written, and what Save then does. */
TEST_F(SaveWindowTest, TheWindowSaysWhereTheThemeGoesAndAsksBeforeAddingToOne)
{
  TempDir drops, places;
  drops.png("new.png", 64, 64);
  /* a name no earlier test of this run saved under */
  places.write_file("Desktop/todo.txt", "mine");
  // Has an index but no mark of the reference it was made from, so it counts as someone else's
  // theme and is refused.
  places.write_file("Other/index.theme", "[Icon Theme]\nName=Other\n");
  places.mkdir("Empty");
  GCharPtr reference_name(g_path_get_basename(reference.path().c_str()));
  // The X-Ikonel-Reference key names the folder of the reference. It is what sets this theme apart
  // from Other: a save from the same reference may add to it, once the user agrees.
  places.write_file(
      "Made/index.theme",
      std::string("[Icon Theme]\nName=Place\nX-Ikonel-Reference=") + reference_name.get() + "\n");
  // A folder and what the window says, asks and does about it. With other files in it the theme
  // goes into a subfolder named after it; an empty one or the theme's own folder is written to
  // directly. The Cancel case stands before the Add case, so both meet the Made folder as it was
  // set up.
  struct Case {
    const char *what;
    std::string folder;
    const char *line;    /* under the folder chooser */
    const char *answer;  /* to "Add to the theme 'Place'?", if it is asked */
    std::string written; /* the file the save writes; empty: none */
    const char *refusal; /* the bar when Save is refused */
  } cases[] = {
      {"a folder with other files", places.path("Desktop"),
       "The theme goes into a new folder \u201cPlace\u201d inside Desktop.", nullptr,
       places.path("Desktop/Place/48x48/places/folder.png"), ""},
      {"another theme's folder", places.path("Other"),
       "holds another theme: choose another folder.", nullptr, "",
       "holds another theme: choose another folder."},
      {"a theme made from this reference, Cancel", places.path("Made"),
       "Save adds 1 icon to the theme in ", GTK_STOCK_CANCEL, "", ""},
      {"a theme made from this reference, Add", places.path("Made"),
       "Save adds 1 icon to the theme in ", "_Add", places.path("Made/48x48/places/folder.png"),
       ""},
      {"an empty folder", places.path("Empty"), "Save writes 1 icon as a new theme into ", nullptr,
       places.path("Empty/48x48/places/folder.png"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    clear_messages();
    // A round can end with its row still in the list, which would change the "1 icon" the next
    // line is expected to name.
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    replace_folder_icon(drops, "new.png");
    // Makes the window open on this folder with the name "Place", with no need to work the
    // chooser.
    remember_save_folder(c.folder, "Place");
    // Taken for each round, since the earlier rounds have already written into some of these
    // folders.
    const std::string before = tree_digest(places.path());
    SaveWindow w = open_save_window();
    ASSERT_TRUE(w.window && w.save);
    ASSERT_TRUE(run_until([&] {
      GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w.folder_chooser)));
      return folder && c.folder == folder.get();
    }));
    pump_events();
    GtkWidget *line = nullptr;
    walk_widgets(w.window, [&](GtkWidget *widget) {
      // The line has no id to look it up by. It is the visible label that shares its parent with
      // hbox1; the path of the user's icons is passed over, as it may stand in the same box.
      if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget) &&
          widget != part(w, "myiconspath") &&
          gtk_widget_get_parent(widget) == gtk_widget_get_parent(part(w, "hbox1")))
        line = widget;
    });
    if (*c.line) {
      ASSERT_TRUE(line) << "the window says where the theme goes";
      EXPECT_THAT(gtk_label_get_text(GTK_LABEL(line)), testing::HasSubstr(c.line));
    } else {
      EXPECT_FALSE(line) << gtk_label_get_text(GTK_LABEL(line));
    }
    std::string asked;
    // Queued before the click, because the question comes up while Save is being handled and has
    // to be answered from there.
    if (c.answer) answer_question_later(c.answer, &asked);
    testing::internal::CaptureStdout();
    gtk_button_clicked(GTK_BUTTON(w.save));
    testing::internal::GetCapturedStdout();
    pump_events();

    if (c.answer) {
      EXPECT_EQ(asked, "Add to the theme 'Place'?");
    }
    // A finished save closes its window; a refused or declined one writes nothing and keeps the
    // same window, with no second one beside it.
    if (!c.written.empty()) {
      EXPECT_EQ(image_size(c.written), std::make_pair(48, 48));
      EXPECT_TRUE(toplevels_of_type(GTK_TYPE_WINDOW, "Save").empty());
    } else {
      EXPECT_EQ(tree_digest(places.path()), before) << "nothing is written";
      EXPECT_EQ(toplevels_of_type(GTK_TYPE_WINDOW, "Save"), std::vector<GtkWidget *>{w.window})
          << "the window stays for another choice";
      // The Cancel case has no refusal text: the user said no, so there is nothing to explain.
      if (*c.refusal) {
        EXPECT_THAT(window_texts(w.window), testing::HasSubstr(c.refusal));
        EXPECT_TRUE(message_bars().empty()) << "nothing behind the window";
      }
      gtk_widget_destroy(w.window);
    }
  }
}

}  // namespace

namespace {

/* A folder picked in the chooser (its list, or "Other…") selects saving
   there: Save then writes into it, as the line said before it was pressed. */
TEST_F(SaveWindowTest, PickingAFolderSavesThere)
{
  TempDir drops, places;
  drops.png("new.png", 64, 64);
  places.mkdir("Picked");
  gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
  replace_folder_icon(drops, "new.png");
  SaveWindow w = open_save_window();
  ASSERT_TRUE(w.window && w.save);
  GtkWidget *my_icons = part(w, "myicons");
  ASSERT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(my_icons)));
  // The chooser reports the folder it starts with from the main loop, just as it reports a pick.
  // Letting that report come first shows that it does not switch the choice away from the user's
  // icons.
  pump_events();
  ASSERT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(my_icons)))
      << "the window's own folder is no choice";

  gtk_entry_set_text(GTK_ENTRY(part(w, "nameentry")), "Picked theme");
  // Neither the radio nor a signal is touched after this: the chooser's own report of the change
  // has to move the choice.
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(w.folder_chooser), places.path("Picked").c_str());
  ASSERT_TRUE(run_until([&] {
    GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w.folder_chooser)));
    return folder && places.path("Picked") == folder.get();
  }));
  /* the chooser tells its pick once it has taken the folder in, from its own idle work */
  EXPECT_TRUE(run_until([&] { return !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(my_icons)); }));
  pump_events();
  std::string said;
  // Finds the line by its place beside hbox1, once the pending events have brought its text up to
  // date with the new folder.
  walk_widgets(w.window, [&](GtkWidget *widget) {
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget) &&
        gtk_widget_get_parent(widget) == gtk_widget_get_parent(part(w, "hbox1")))
      said = gtk_label_get_text(GTK_LABEL(widget));
  });
  // The folder is empty, so it becomes the theme itself: the path ends in Picked, with no
  // subfolder for the name "Picked theme".
  EXPECT_EQ(said, "Save writes 1 icon as a new theme into " + places.path("Picked") + ".");

  // Earlier tests may have saved themes here, so the folder is compared with its own state before
  // the save and not with an empty one.
  const std::string home_before = tree_digest(user_icons_folder());
  testing::internal::CaptureStdout();
  gtk_button_clicked(GTK_BUTTON(w.save));
  testing::internal::GetCapturedStdout();
  pump_events();
  EXPECT_EQ(image_size(places.path("Picked/48x48/places/folder.png")), std::make_pair(48, 48));
  EXPECT_EQ(tree_digest(user_icons_folder()), home_before) << "nothing in my icons";
}

}  // namespace
