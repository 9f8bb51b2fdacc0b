/* The message area above the status bar and the status line, read as the
   user reads them in the real main window. */
#include <gmock/gmock.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include "app/callbacks.h"
#include "support.h"
#include "util/glib_holders.h"

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

// Gathers the labels that carry message text, in the order walk_widgets visits them. The tests
// rely on that order: index 0 is taken as the headline and index 1 as the details. A label inside
// a button is a caption, not part of the message, so it is skipped; otherwise the label counts
// would grow with each button on the bar.
std::vector<GtkWidget *> labels_of(GtkWidget *bar)
{
  std::vector<GtkWidget *> labels;
  walk_widgets(bar, [&](GtkWidget *w) {
    if (GTK_IS_LABEL(w) && !gtk_widget_get_ancestor(w, GTK_TYPE_BUTTON)) labels.push_back(w);
  });
  return labels;
}

// Looks at the weight in the first range of the label's attribute list, which covers the start of
// the text. GTK returns here the attributes given with gtk_label_set_attributes, not those that
// come from markup, so a headline made bold by markup would read as not bold.
bool is_bold(GtkWidget *label)
{
  PangoAttrList *attrs = gtk_label_get_attributes(GTK_LABEL(label));
  if (!attrs) return false;
  // The list belongs to the label and is not released here, while the iterator is the caller's and
  // must be destroyed on the way out.
  PangoAttrIterator *it = pango_attr_list_get_iterator(attrs);
  PangoAttribute *weight = pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT);
  // Pango weights are numbers, so the comparison accepts bold (700) and anything heavier, and
  // turns down semibold (600). A missing weight attribute counts as not bold.
  bool bold = weight && reinterpret_cast<PangoAttrInt *>(weight)->value >= PANGO_WEIGHT_BOLD;
  pango_attr_iterator_destroy(it);
  return bold;
}

/* The window laid out at the size it asks for, as a window manager gives it. */
GtkAllocation laid_out(GtkWidget *widget)
{
  /* the smallest window: on a busy machine the server's answer to the
     resize can take more than a few turns of the loop */
  run_until([] {
    // The wanted size is asked for again on each turn, because the request may change once the
    // labels have been wrapped to a real width. The turn succeeds when the allocation equals the
    // request just made.
    GtkRequisition wanted;
    gtk_widget_size_request(mwindow, &wanted);
    gtk_window_resize(GTK_WINDOW(mwindow), wanted.width, wanted.height);
    pump_events();
    GtkAllocation now;
    gtk_widget_get_allocation(mwindow, &now);
    return now.width == wanted.width && now.height == wanted.height;
  });
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return a;
}

}  // namespace

using MessagesTest = MainWindowTest;

TEST_F(MessagesTest, EachOutcomeShowsOneBarWithItsHeadlineAndDetails)
{
  // The field text is the whole message as one string, and labels counts the widgets that show it.
  // All details share one label, so a failure with two details has three lines of text but two
  // labels. The show_message case reaches the same shape from a single string: what stands before
  // the first line break is the headline, the rest the details.
  struct Case {
    const char *name;
    std::function<void()> report;
    GtkMessageType type;
    const char *text;
    size_t labels;
  } cases[] = {
      {"failure with details",
       [] {
         report_failure("2 icons could not be saved",
                        {"a.png: Permission denied", "b.png: Disk full"});
       },
       GTK_MESSAGE_ERROR, "2 icons could not be saved\na.png: Permission denied\nb.png: Disk full",
       2},
      {"warning", [] { report_warning("1 scalable icon was kept"); }, GTK_MESSAGE_WARNING,
       "1 scalable icon was kept", 1},
      {"refusal", [] { report_refusal("a save is running: try again when it ends"); },
       GTK_MESSAGE_WARNING, "a save is running: try again when it ends", 1},
      {"done", [] { report_done("Saved 3 icons"); }, GTK_MESSAGE_INFO, "Saved 3 icons", 1},
      {"an old caller's text: its first line is the headline",
       [] { show_message("Theme not usable\nCheck \"index.theme\" file", GTK_MESSAGE_WARNING); },
       GTK_MESSAGE_WARNING, "Theme not usable\nCheck \"index.theme\" file", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An error bar is put up before each case, so a report that added its bar beside the old one
    // would give two bars, and one that left the old bar standing would show the wrong text.
    report_failure("an older message");
    c.report();
    std::vector<MessageBar> bars = message_bars();
    ASSERT_EQ(bars.size(), 1u) << "the newest replaces the older";
    EXPECT_EQ(bars[0].type, c.type);
    EXPECT_EQ(bars[0].text, c.text);
    std::vector<GtkWidget *> labels = labels_of(bars[0].bar);
    ASSERT_EQ(labels.size(), c.labels);
    EXPECT_TRUE(is_bold(labels[0])) << "the headline";
    for (GtkWidget *label : labels) {
      EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(label)));
      EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(label)));
      // Starts at 1, the opposite of the expected 0, so that a call which left it untouched could
      // not pass as left-aligned.
      gfloat x = 1;
      gtk_misc_get_alignment(GTK_MISC(label), &x, nullptr);
      EXPECT_EQ(x, 0.0f) << "left-aligned";
    }
    if (labels.size() > 1) {
      EXPECT_FALSE(is_bold(labels[1]));
    }
  }
}

TEST_F(MessagesTest, CloseAndClearRemoveTheBar)
{
  report_warning("first");
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  // A warning without a folder has a single button, the one that closes the bar, so index 0 can be
  // clicked without looking at its label.
  ASSERT_EQ(bars[0].buttons.size(), 1u);
  gtk_button_clicked(GTK_BUTTON(bars[0].buttons[0]));
  EXPECT_TRUE(message_bars().empty());
  GtkWidget *area = registered("messagearea");
  // The children of the area are asked for directly, because a bar that was merely hidden would
  // still be among them. GTK returns an empty list as null, and g_list_free accepts that.
  GList *left = gtk_container_get_children(GTK_CONTAINER(area));
  EXPECT_EQ(left, nullptr) << "a closed bar is gone, not hidden";
  g_list_free(left);

  report_failure("second", {"x"});
  clear_messages();
  EXPECT_TRUE(message_bars().empty());
}

TEST_F(MessagesTest, ErrorReportLogsAtCriticalAndShowsOneBar)
{
  GError *error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "No such file");
  _display_message("Read Error", error);
  // The error still belongs to the test after the call, so _display_message must neither free it
  // nor keep the pointer.
  g_error_free(error);

  // Title and error text are joined by a colon without a space, in the log and in the bar alike;
  // the log line adds the program's prefix and a line break. Comparing whole vectors also proves
  // that there is exactly one of each.
  EXPECT_EQ(take_logs(), std::vector<std::string>{"ikonel: Read Error:No such file\n"});
  EXPECT_EQ(visible_bars(GTK_MESSAGE_ERROR), std::vector<std::string>{"Read Error:No such file"});
}

/* A built-in window definition that cannot be read is the program's fault:
   logged as critical, told as a failure with the reason, and no window. */
TEST_F(MessagesTest, ADefinitionThatCannotBeReadIsToldAndOpensNothing)
{
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  // No such widget type exists, so GtkBuilder refuses the definition. The same builder is used
  // again further down, which shows that a failed definition does not spoil it for the next one.
  EXPECT_FALSE(add_definition(builder.get(),
                              "<interface><object class=\"NoSuchWidget\" id=\"x\"/></interface>"));
  std::vector<std::string> logs = take_logs();
  ASSERT_EQ(logs.size(), 1u);
  // Calling rfind with position 0 tests for a prefix. The words after it come from GTK and are
  // therefore not compared, here or in the bar.
  EXPECT_EQ(logs[0].rfind("ikonel: A built-in window definition cannot be read: ", 0), 0u)
      << logs[0];
  std::vector<std::string> failures = visible_bars(GTK_MESSAGE_ERROR);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("This window could not be opened", 0), 0u) << failures[0];
  // The extra 1 leaves room for the separator after the headline, so the check passes only when at
  // least one character of the reason follows it.
  EXPECT_GT(failures[0].size(), std::string("This window could not be opened").size() + 1)
      << "the reason follows the headline";

  EXPECT_TRUE(add_definition(builder.get(),
                             "<interface><object class=\"GtkWindow\" id=\"w\"/></interface>"));
  EXPECT_TRUE(take_logs().empty());
  EXPECT_TRUE(GTK_IS_WINDOW(gtk_builder_get_object(builder.get(), "w")));
  // GTK keeps its own reference to a top-level window, so releasing the builder would not close
  // this one; it has to be destroyed by hand.
  gtk_widget_destroy(GTK_WIDGET(gtk_builder_get_object(builder.get(), "w")));
}

/* At the default size the whole text is in the window: wrapped, not cut, and
   the window does not grow wider for it. */
TEST_F(MessagesTest, LongTextsWrapInsideTheDefaultWindow)
{
  std::string path =
      "/home/someone/.icons/A Theme With A Long Name/scalable/places/"
      "folder-documents-open-with-a-long-name.svg";
  std::vector<std::string> details;
  for (int i = 0; i < 40; i++)
    details.push_back(path + ": Could not create a temporary file in the folder");
  report_failure("40 icons could not be saved", details);

  GtkAllocation window = laid_out(mwindow);
  EXPECT_EQ(window.width, 550);
  std::vector<GtkWidget *> labels = labels_of(message_bars().at(0).bar);
  ASSERT_EQ(labels.size(), 2u);
  for (GtkWidget *label : labels) {
    GtkAllocation a;
    gtk_widget_get_allocation(label, &a);
    EXPECT_LE(a.width, window.width);
    int w = 0, h = 0;
    // The allocation alone cannot show a cut line. The layout's own width can: if the text needed
    // more pixels than the label was given, w would exceed a.width.
    pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &w, &h);
    EXPECT_LE(w, a.width) << "no line is cut";
  }
  // There are 40 details, so more than 80 lines means that they take more than two lines each on
  // average.
  EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(labels[1]))), 80)
      << "each detail wraps";
  /* the details scroll: the icons keep most of the window */
  GtkAllocation bar;
  gtk_widget_get_allocation(message_bars().at(0).bar, &bar);
  EXPECT_LT(bar.height, window.height / 2);
  EXPECT_LE(window.height, 410);
}

TEST_F(MessagesTest, OpenFolderHandsTheFolderToTheDesktopsOpener)
{
  /* the desktop's handler for folders is one of the test's own, in the test's
     own data and configuration folders: the default there wins over every
     file manager of the machine */
  TempDir tools, folder;
  std::string record = tools.path("asked");
  // The script writes each argument on a line of its own. A folder name split at its space would
  // arrive as two arguments and leave two lines, which the comparison at the end would catch.
  tools.write_file("opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n");
  chmod(tools.path("opener").c_str(), 0755);
  const std::string entry =
      std::string(g_get_user_data_dir()) + "/applications/ikonel-test-opener.desktop";
  const std::string defaults = std::string(g_get_user_config_dir()) + "/mimeapps.list";
  g_mkdir_with_parents((std::string(g_get_user_data_dir()) + "/applications").c_str(), 0755);
  g_file_set_contents(entry.c_str(),
                      ("[Desktop Entry]\nType=Application\nName=Opener\nExec=" +
                       tools.path("opener") + " %f\nMimeType=inode/directory;\n")
                          .c_str(),
                      -1, nullptr);
  g_file_set_contents(defaults.c_str(),
                      "[Default Applications]\ninode/directory=ikonel-test-opener.desktop\n", -1,
                      nullptr);
  // The space in the name is deliberate: it puts the quoting on the way to the opener to the test.
  folder.mkdir("My Theme");

  report_done("Saved 1 icon: 4 files in My Theme", folder.path("My Theme"));
  std::vector<MessageBar> bars = message_bars();
  ASSERT_EQ(bars.size(), 1u);
  std::vector<std::string> labels;
  GtkWidget *open = nullptr;
  for (GtkWidget *button : bars[0].buttons) {
    labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
    // The button is found by its label, mnemonic underscore included, so the test does not depend
    // on the order of the buttons. The close button reports its stock id as its label.
    if (labels.back() == "_Open Folder") open = button;
  }
  EXPECT_THAT(labels, UnorderedElementsAre("gtk-close", "_Open Folder"));
  ASSERT_NE(open, nullptr);
  gtk_button_clicked(GTK_BUTTON(open));
  // The opener runs as a process of its own, so its answer has to be waited for. The shell creates
  // the record file empty before printf fills it, which is why the wait is for content and not for
  // the file.
  bool asked = run_until([&] { return !read_file(record).empty(); });

  // Both files are removed before the assertion, since a failing ASSERT leaves the test at once
  // and the handler would stay in place for later tests.
  g_remove(entry.c_str());
  g_remove(defaults.c_str());
  ASSERT_TRUE(asked);
  EXPECT_EQ(read_file(record), folder.path("My Theme") + "\n");
  EXPECT_EQ(message_bars().size(), 1u) << "the bar stays for another look";
}

TEST_F(MessagesTest, StatusLineSaysWhereTheUserIs)
{
  ThemeDir theme;
  struct Case {
    const char *name;
    gboolean method;
    const char *context;
    std::vector<std::string> replaced; /* one entry per row: its replacement, or "" */
    const char *line;
    bool new_then = false; /* File > New's OK chose the other method after the load */
  } cases[] = {
      {"before a context", TRUE, "", {}, "No theme open"},
      {"a loaded context",
       FALSE,
       "Places",
       {"", "", ""},
       "Method Two \u2014 change this theme itself \xc2\xb7 T \xc2\xb7 Places \xc2\xb7 3 icons "
       "\xc2\xb7 "
       "nothing unsaved"},
      {"unsaved replacements",
       TRUE,
       "Apps",
       {"/p/a.png", "", "/p/b.png"},
       "Method One \u2014 make a new theme from this one \xc2\xb7 T \xc2\xb7 Apps \xc2\xb7 3 icons "
       "\xc2\xb7 2 unsaved"},
      {"one icon",
       FALSE,
       "Apps",
       {""},
       "Method Two \u2014 change this theme itself \xc2\xb7 T \xc2\xb7 Apps \xc2\xb7 1 icon "
       "\xc2\xb7 "
       "nothing unsaved"},
      {"File > New chose the other method",
       FALSE,
       "Apps",
       {""},
       "Method One \u2014 make a new theme from this one, from the next context you open \xc2\xb7 "
       "this one: Method Two \xc2\xb7 T \xc2\xb7 Apps \xc2\xb7 1 icon \xc2\xb7 nothing unsaved",
       TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The icon model outlives a case, so rows left from the one before would be counted in the
    // next status line.
    gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
    int n = 0;
    for (const std::string &replacement : c.replaced)
      add_replaced_row("icon" + std::to_string(n++) + ".png", replacement);
    method1 = c.method;
    // Set in the first case too, where the context is empty and the line must still read "No theme
    // open": a theme path alone does not count as open.
    current_theme = theme.path() + "/T";
    current_context = c.context;
    show_context();
    // Flipped after show_context, so the context on screen was loaded under one method while the
    // next will use the other. In the last case the method goes from FALSE to TRUE: the line must
    // open with Method One for the next context and still name Method Two for this one.
    if (c.new_then) method1 = !method1;
    update_status();
    EXPECT_EQ(status_line(), c.line);
  }
}
