/* The New window: the method flag, the status line, File > Open. */
#include <algorithm>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "support.h"

namespace {

// Drives the New window as a user would, through its menu item and buttons, and reads back the
// method and the status line. The windows opened are kept in order, and the steps of a case name
// them by index; run_step turns each step into one click or close and lets the main loop settle
// before the next.
class NewWindowTest : public MainWindowTest {
 protected:
  // Closed windows keep their place here, so the indices do not shift: in "two windows in turn"
  // the second window is 1 although the first is gone. The pointer of a closed window must not be
  // used again.
  std::vector<GtkWidget *> windows;

  void open_new_window()
  {
    // The windows already open are noted first and the new one is found by comparison, since all
    // of them share the title "New".
    std::vector<GtkWidget *> before = toplevels_of_type(GTK_TYPE_WINDOW, "New");
    GtkWidget *menunew = find_widget(mwindow, "menunew");
    gtk_menu_item_activate(GTK_MENU_ITEM(menunew));
    pump_events();
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_WINDOW, "New"))
      if (std::find(before.begin(), before.end(), w) == before.end()) windows.push_back(w);
  }

  /* One step of a case: "new", or "<action>:<window>" with the action one of
     one, two, ok, cancel, close. */
  void run_step(const std::string &step)
  {
    if (step == "new") {
      open_new_window();
      return;
    }
    std::string action = step.substr(0, step.find(':'));
    // For "two:0" the action is "two" and the window the first one opened. A number beyond the
    // windows opened so far makes at() throw rather than touch a wrong widget.
    GtkWidget *window = windows.at(std::stoi(step.substr(step.find(':') + 1)));
    if (action == "one")
      gtk_button_clicked(GTK_BUTTON(find_widget(window, "radiobutton1")));
    else if (action == "two")
      gtk_button_clicked(GTK_BUTTON(find_widget(window, "radiobutton2")));
    else if (action == "ok")
      gtk_button_clicked(GTK_BUTTON(find_widget(window, "button1")));
    else if (action == "cancel")
      gtk_button_clicked(GTK_BUTTON(find_widget(window, "cancelbutton")));
    else if (action == "close")
      send_delete_event(window);
    else
      FAIL() << "unknown step " << step;
    pump_events();
  }

  GtkStatusbar *statusbar() const { return GTK_STATUSBAR(registered("statusbar")); }

  // The label is the first child of the bar's message area. The list is the caller's to free, but
  // the label is not, and its text is copied before returning.
  std::string status_text() const
  {
    GList *children =
        gtk_container_get_children(GTK_CONTAINER(gtk_statusbar_get_message_area(statusbar())));
    std::string text = gtk_label_get_text(GTK_LABEL(children->data));
    g_list_free(children);
    return text;
  }
};

// windows_left counts the windows titled "New" that are still open after the last step, so a case
// also shows that OK, Cancel and close take away their own window and no other.
struct MethodCase {
  const char *name;
  gboolean method_before;
  std::vector<std::string> steps;
  gboolean method_after;
  size_t windows_left;
};

/* Only OK changes the method; each window says its own choice. */
const MethodCase method_cases[] = {
    {"ok at once picks Method One", FALSE, {"new", "ok:0"}, TRUE, 0},
    {"Method Two then ok", TRUE, {"new", "two:0", "ok:0"}, FALSE, 0},
    {"Method Two then Cancel keeps the method", TRUE, {"new", "two:0", "cancel:0"}, TRUE, 0},
    {"Method Two then close keeps the method", TRUE, {"new", "two:0", "close:0"}, TRUE, 0},
    {"untouched Cancel keeps the method", FALSE, {"new", "cancel:0"}, FALSE, 0},
    {"back to Method One before ok", FALSE, {"new", "two:0", "one:0", "ok:0"}, TRUE, 0},
    {"two windows in turn", FALSE, {"new", "ok:0", "new", "two:1", "ok:1"}, FALSE, 0},
    {"two windows at once: ok takes its own window's choice",
     TRUE,
     {"new", "new", "two:0", "two:1", "one:1", "ok:0"},
     FALSE,
     1},
};

// In the last case window 0 ends on Method Two and window 1 on Method One. OK in window 0 must
// therefore give FALSE and leave one window open; a choice shared between them would give TRUE.
TEST_F(NewWindowTest, MethodChoiceTable)
{
  for (const MethodCase &c : method_cases) {
    SCOPED_TRACE(c.name);
    for (GtkWidget *w : toplevels_of_type(GTK_TYPE_WINDOW, "New")) gtk_widget_destroy(w);
    // Emptied together with the windows themselves, so that index 0 means the first window of this
    // case.
    windows.clear();
    method1 = c.method_before;

    for (const std::string &step : c.steps) run_step(step);

    EXPECT_EQ(c.method_after, method1);
    EXPECT_EQ(c.windows_left, toplevels_of_type(GTK_TYPE_WINDOW, "New").size());
    EXPECT_TRUE(gtk_widget_get_sensitive(registered("open")));
    /* the method is not news before a theme is open */
    EXPECT_EQ("No theme open", status_text());
  }
}

TEST_F(NewWindowTest, OpeningTheWindowEnablesOpenAndChangesNothingElse)
{
  ASSERT_FALSE(gtk_widget_get_sensitive(registered("open")));
  open_new_window();
  ASSERT_EQ(1u, windows.size());
  GtkWidget *window = windows[0];

  EXPECT_TRUE(gtk_widget_get_sensitive(registered("open")));
  // The first radio button is already active while the method is still FALSE: the choice shown
  // takes effect with OK, not when the window opens.
  EXPECT_FALSE(method1);
  EXPECT_EQ(GTK_WINDOW(mwindow), gtk_window_get_transient_for(GTK_WINDOW(window)));
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(window))) << "no key reaches the main window behind it";
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(find_widget(window, "radiobutton1"))));
  EXPECT_FALSE(
      gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(find_widget(window, "radiobutton2"))));
  EXPECT_EQ("No theme open", status_text());
  EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(window)), GDK_WINDOW_TYPE_HINT_DIALOG);
}

}  // namespace
