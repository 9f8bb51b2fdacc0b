/* Shared test support: log capture, event pumping, themes on disk, the main window. */
#ifndef IKONEL_TESTS_SUPPORT_H
#define IKONEL_TESTS_SUPPORT_H

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

/* Every GLib warning and critical of a test is captured; a test that does not
   take the ones it expects fails.  take_logs() hands them over and clears them. */
std::vector<std::string> take_logs();

/* The path of a helper script of tests/helpers, as this build holds it. */
std::string test_script(const char *name);

/* Runs the main loop until nothing is pending. */
void pump_events();
/* Runs the main loop until pred holds or timeout_ms passed; returns pred(). */
bool run_until(const std::function<bool()> &pred, int timeout_ms = 5000);
/* replace_by_names run to its end; -1 when it did not start or end in time. */
int replaced_by_names(const std::vector<std::string> &files);
/* Calls fn from the main loop after delay_ms (for answering modal dialogs). */
void run_later(std::function<void()> fn, int delay_ms = 50);

/* The visible top-level windows of one GType (and title, if given) right now. */
std::vector<GtkWidget *> toplevels_of_type(GType type, const char *title = nullptr);

/* A fresh folder under the system's temporary folder, removed with everything
   in it (links are removed, never followed) when the object goes. */
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  /* The folder itself, or rel joined to it. */
  std::string path(const std::string &rel = "") const;
  /* Each of these makes the missing parent folders of rel first. */
  void mkdir(const std::string &rel) const;
  void write_file(const std::string &rel, const std::string &contents) const;
  void write_index(const std::string &text) const { write_file("index.theme", text); }
  /* A real PNG of w by h pixels filled with one colour (0xRRGGBBAA). */
  void png(const std::string &rel, int w, int h, guint32 rgba = 0xff0000ff) const;
  /* A small real SVG of w by h pixels. */
  void svg(const std::string &rel, int w, int h, const char *fill = "#0000ff") const;
  void symlink(const std::string &rel, const std::string &target) const;

 private:
  std::string root_;
};
using ThemeDir = TempDir;

std::string read_file(const std::string &path);
/* Width and height of an image file, {0, 0} when it is none. */
std::pair<int, int> image_size(const std::string &path);
bool is_symlink(const std::string &path);
std::string link_text(const std::string &path);

/* Puts the context of theme on view as a completed load would, in the
   method method1 holds: what the writers, the Save window and the status
   line read. */
void show_context(const std::string &theme, const std::string &context);
/* The same for current_theme and current_context as a test set them. */
void show_context();
/* OK in the Open dialog with theme and context picked: the load starts (and
   runs on, see context_loading()). */
void press_open_ok(const std::string &theme, const std::string &context);
/* The next Save window of the reference on view starts on folder, as after a
   save there. */
void remember_save_folder(const std::string &folder, const std::string &name = "");

/* Resets the application state to that of a fresh start. */
void reset_app_state();

/* Builds the main window as the program does, and tears everything down
   afterwards; fails the test on warnings and criticals it did not take. */
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  GtkWidget *registered(const char *key) const;
  std::string title() const;
};

/* Icon view helpers for tests that do not load a context through the Open
   dialog.  add_icon_rows appends one row per icon file to the main window's
   icon model, as a loaded context has it (picture scaled to fit 48 by 48, not
   replaced). */
void add_icon_rows(const std::vector<std::string> &paths);
/* A point, in the icon view's widget coordinates and at least inset pixels
   inside the view, on a cell of the item at index (the point one pixel to its
   right is on it too); {-1, -1} when there is none. */
GdkPoint item_point(GtkIconView *view, int index, int inset = 30);
/* A point on no item between the items at index and index + 1 of one row. */
GdkPoint gap_point(GtkIconView *view, int index, int inset = 30);

/* Appends a row as the writers read it: the file name, its name without
   suffix, and the replacement, which marks the row replaced when not empty. */
void add_replaced_row(const std::string &name, const std::string &replacement);
/* The picture the view shows for the icon name (C_SNAME), as its row holds
   it; empty when no row has the name. */
std::string shown_source(const std::string &sname);
/* The main window's status line: its text, and the Cancel button of the
   work it shows while one is on show (nullptr otherwise). */
std::string status_line_text();
GtkWidget *status_line_cancel();
/* The texts of the visible message bars (message_bars) that have this type. */
std::vector<std::string> visible_bars(GtkMessageType type);

/* Calls visit on root and on every widget inside it. */
void walk_widgets(GtkWidget *root, const std::function<void(GtkWidget *)> &visit);

/* The controls of one Save window, found as a user would: by label and kind. */
struct SaveWindow {
  GtkWidget *window = nullptr;
  GtkWidget *cancel = nullptr, *save = nullptr;
  GtkWidget *radio_default = nullptr, *radio_custom = nullptr;
  GtkWidget *folder_chooser = nullptr, *index_chooser = nullptr;

  /* The second label of the size preview. */
  GtkWidget *sizes_label() const;
};
/* Runs File > Save in Method One and finds the controls of the window it opens. */
SaveWindow open_save_window();

/* Plain tests that still fail on unexpected warnings and criticals. */
class LogCheckedTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

/* The widget of a window built from a definition, found by its id; nullptr if none. */
GtkWidget *find_widget(GtkWidget *root, const char *id);
/* Delivers a window manager's close request to a window, as the toolkit gets it. */
void send_delete_event(GtkWidget *window);
/* Once the question about unsaved icons is up, clicks its button with this
   label ("Close _without Saving", GTK_STOCK_CANCEL, GTK_STOCK_SAVE) and puts
   its text into *asked when given. */
void answer_question_later(const char *label, std::string *asked = nullptr);

/* The visible bars of the message area as the user reads them: the type, the
   headline and the details (one text, a line each), and the buttons. */
struct MessageBar {
  GtkWidget *bar = nullptr;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  std::string text;
  std::vector<GtkWidget *> buttons;
};
std::vector<MessageBar> message_bars();

/* One text for a whole folder tree as the desktop would tell it apart: each
   entry's path, kind and permission bits, and the SHA-256 of each file or
   the text of each link.  Equal texts mean an identical tree. */
std::string tree_digest(const std::string &root);

/* A GTK 3 program in a process of its own (tests/helpers/icon_watch.py) that
   keeps looking an icon of a theme up at each size, as a running desktop
   program does.  env (NAME=value) is added to the test's environment; give
   it XDG_DATA_DIRS, keeping /usr/share. */
class IconWatch {
 public:
  IconWatch(const std::vector<std::string> &env, const std::string &theme, const std::string &icon,
            const std::vector<int> &sizes);
  ~IconWatch();
  IconWatch(const IconWatch &) = delete;
  IconWatch &operator=(const IconWatch &) = delete;

  /* Waits up to timeout_ms until the program shows, at every size, a file
     whose middle pixel has the colour rrggbb; what it shows at each size. */
  std::vector<std::string> wait_for_colour(const std::string &rrggbb, int timeout_ms);
  /* What it shows now, after looking for timeout_ms. */
  std::vector<std::string> shown(int timeout_ms) { return wait_for_colour("", timeout_ms); }

 private:
  void read_lines();

  GPid pid_ = 0;
  int out_ = -1;
  std::string pending_;
  std::vector<int> sizes_;
  std::vector<std::string> shown_; /* the last line for each size */
};
/* What GTK 3 shows once for the icon at each size, in a process of its own. */
std::vector<std::string> desktop_shows(const std::vector<std::string> &env,
                                       const std::string &theme, const std::string &icon,
                                       const std::vector<int> &sizes);
/* The first pixel of an image file as 0xRRGGBBAA; 0 when it has no alpha or is none. */
guint32 first_pixel(const std::string &path);

/* The status bar's line about where the user is, as shown. */
std::string status_line();

/* A key press and release as the toolkit gets them from the X server, sent to
   a shown top-level window: accelerators first, then its focus widget. */
void press_key(GtkWidget *window, guint keyval, guint modifiers = 0);

#endif
