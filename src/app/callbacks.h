/* The application state that every handler shares, and the handlers. */
#ifndef IKONEL_CALLBACKS_H
#define IKONEL_CALLBACKS_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "save/replacement.h"
#include "theme/context_listing.h"
#include "theme/theme_index.h"
#include "util/glib_holders.h"

/* The six columns of the icon model.  C_NEW holds what the icon is replaced
   by, in the forms of save/replacement.h (parse_replacement): a picture's
   absolute path, "#rrggbb" or "#rrggbb;Whole" for a recolour, "@<icon name>"
   for the theme's own colour variant. */
enum { C_PIXBUF, C_NAME, C_SNAME, C_SOURCE, C_NEW, C_USED, C_COLUMNS };

/* Info values of the icon view's drop targets. */
enum { TARGET_STRING, TARGET_URL };

/* Application state.  The strings hold "none" as the empty text: no path,
   theme folder or loaded context is ever empty. */
extern GtkWidget *mwindow;
extern gboolean method1;
extern std::vector<std::string> theme_list;
extern std::string current_theme;
extern std::string current_context;
extern std::vector<std::string> flist;
extern std::vector<std::string> llist;

/* State and shared helpers. */
GtkTreeModel *create_model(void);
int default_sort_func(GtkTreeModel *model, GtkTreeIter *iter1, GtkTreeIter *iter2,
                      gpointer user_data);
char *remove_suffix(const char *name);
void reset_window_title(void);
void set_widget_state(const char *widget_name, gboolean widget_state);
void free_globals(void);
gboolean title_has_marker(void);
/* The list store of the icons.  The view may show it through a filter, so
   paths of the view are turned into rows of the store with view_to_store_iter. */
GtkTreeModel *icon_model(void);
/* Calls follow(store) now, and again each time the store gets its first row
   or loses its last: only those change whether there are icons, and a load
   puts in and takes out thousands of rows. */
void follow_whether_empty(GtkTreeModel *store, void (*follow)(GtkTreeModel *));
gboolean view_to_store_iter(GtkIconView *view, GtkTreePath *view_path, GtkTreeIter *store_iter);
/* The text of a string column of a row of model; empty when it has none. */
std::string row_text(GtkTreeModel *model, GtkTreeIter *iter, int column);
/* The rows of the store of the view's selected icons, in the view's order. */
std::vector<GtkTreeIter> selected_store_rows(GtkIconView *view);
/* The status bar's line about where the user is: method, theme, context,
   number of icons, of unsaved replacements (counted when unsaved < 0) and of
   selected icons. */
void update_status(int unsaved = -1);
/* The method's name with what it does, as the New window and the status
   line show it: "Method One \u2014 make a new theme from this one". */
std::string method_title(bool method_one);
/* How much larger than at 96 dpi the screen of widget draws text, in
   quarters, never below 1 (1 when the resolution is not known). */
double font_scale(GtkWidget *widget);
/* How many icons the view shows while the filter (a name or Replaced only)
   leaves out some; -1 while it filters nothing.  The filter keeps it. */
int filtered_icon_count(void);
/* Many icons change in one action (IconAction, a Restore): the icon view
   follows them once released. */
void hold_icon_view_changes(void);
void release_icon_view_changes(void);
/* The store row of a row of the list the view shows. */
gboolean shown_row_to_store_row(GtkTreeModel *shown, GtkTreeIter *shown_iter,
                                GtkTreeIter *store_iter);
/* Adds one of the built-in interface definitions to builder; FALSE, with
   the reason told as a failure, when it cannot be read (a fault of the
   program, not of the user's files). */
gboolean add_definition(GtkBuilder *builder, const char *definition);
/* The widget of a builder definition with this id. */
GtkWidget *builder_widget(GtkBuilder *builder, const char *id);

/* Held while a handler hands events to the main loop in the middle of its work
   (the theme scan, a context load, a save).  Handlers that would change what
   that work reads, or end the program under it, refuse to run while one is
   held. */
class BusyGuard {
 public:
  /* what keeps the others waiting, as report_busy() tells it */
  explicit BusyGuard(const char *what = "a save is running");
  ~BusyGuard();
  BusyGuard(const BusyGuard &) = delete;
  BusyGuard &operator=(const BusyGuard &) = delete;
  const char *what() const { return what_; }

 private:
  const char *what_;
};
gboolean is_busy(void);
/* What the newest guard held says ("a save is running"); nullptr when none is. */
const char *busy_reason(void);

/* Main window. */
GtkWidget *create_main_window(void);
/* Each subsystem connects its own widgets of the main window (found in the
   registry) once the window is built. */
void setup_icon_view(void);       /* context loading */
void setup_unsaved_actions(void); /* undo, redo, quit */
void setup_selection(void);       /* Select All, Select None */
void setup_find_replace(void);    /* filter, replace, preview, accelerators */
void setup_restore(void);         /* File > Restore Originals */
void setup_recipe_files(void);    /* File > Save Recipe, Open Recipe; the bar of updated themes */
void on_toolsave_clicked(GtkToolButton *button, gpointer user_data);
void on_toolrevert_clicked(GtkToolButton *button, gpointer user_data);

/* Messages and closing.  One way to tell the user per kind of outcome:
   report_failure when what the user asked for did not (wholly) happen,
   report_warning when it happened with a reservation, report_done when it
   happened, report_refusal when an action was not run at all and why.  The
   headline is plain words; details (files with their reasons) follow it.
   A bar goes when what it says is no longer true: the newest replaces it;
   another context takes them all; the next change of the icons (a
   replacement, a revert, Undo, Redo) takes the refusals, the reports of what
   was done and the warnings about a replacement. */
enum class BarLife {
  STAYS,              /* until closed or another context opens */
  UNTIL_ICONS_CHANGE, /* says how the icons are now */
};
void report_failure(const std::string &headline, const std::vector<std::string> &details = {});
void report_warning(const std::string &headline, const std::vector<std::string> &details = {},
                    BarLife life = BarLife::STAYS);
/* A button of a bar that does one more thing about what it says. */
struct BarChoice {
  std::string label; /* with its mnemonic; none: no button */
  std::function<void()> run;
};
/* folder, when given, gets an Open Folder button; choice, when given, its own. */
void report_done(const std::string &headline, const std::string &folder = std::string(),
                 BarChoice choice = {});
void report_refusal(const std::string &why);
/* A bar that offers choices (mnemonic labels); answer gets the index of the
   one chosen, after which the bar goes.  Close answers nothing. */
void report_offer(const std::string &headline, const std::vector<std::string> &choices,
                  std::function<void(int chosen)> answer);
/* The refusal of an action while a guard is held, with its reason: "A save is
   running: try again when it ends." */
void report_busy(void);
/* The icons changed: the bars that said how they were go. */
void clear_outdated_bars(void);
/* Removes the bars about the context that is being replaced. */
void clear_messages(void);
void show_message(const char *message, GtkMessageType message_type);
void report_error(const char *text);
void _display_message(const char *message, GError *error);
/* read_icon_theme, with an index that cannot be read told as "Read Error". */
int read_icon_theme_or_report(std::vector<IconProperties> &array, const char *icon_theme);
gboolean delete_event(GtkWidget *widget, GdkEvent *event, gpointer data);
void on_quit_activate(GtkMenuItem *menuitem, gpointer user_data);
/* File > Close: the window manager's close of the main window. */
void on_close_activate(GtkMenuItem *menuitem, gpointer user_data);

/* Method choice. */
void on_new_activate(GtkMenuItem *menuitem, gpointer user_data);
/* OK of the New window: user_data is the Method One button. */
void initialize_method(GtkButton *button, gpointer user_data);

/* Open dialog. */
void on_open_activate(GtkMenuItem *menuitem, gpointer user_data);
GtkTreeModel *create_model_open(void);
void fill_model_open(GtkWidget *widget1, GtkWidget *widget2, GtkTreeModel *model);
int set_active_theme(void);
gboolean combo_separator(GtkTreeModel *model, GtkTreeIter *iter, gpointer data);
void get_selected_theme(GtkWidget *widget, gpointer user_data);
char *get_other_theme(GtkWidget *widget);
int sort_context_list(const std::vector<std::string> &list, const char *data);

/* Loading a context. */
void open_icon_theme(GtkButton *button, gpointer user_data);
/* FALSE when the folder could not be listed and nothing was changed. */
gboolean open_icons(const char *fullpath);
/* Starts loading context of the theme folder theme, as OK of the Open dialog
   does for its pick (File > Open Recent); FALSE, with a report, when it did not start. */
gboolean open_theme_context(const std::string &theme, const std::string &context);
/* TRUE while a context loads (the model is then the previous context's, and
   is_busy() holds). */
gboolean context_loading(void);
/* done(TRUE) once the load in flight completes, done(FALSE) when it is
   cancelled or superseded; done(TRUE) at once when none is in flight. */
void when_context_loaded(std::function<void(bool completed)> done);
/* Stops a load in flight; the previous context stays on view. */
void cancel_context_load(void);
/* Contexts load their pictures in children that run program (the program
   itself, with DECODER_ARGUMENT); nullptr: on the workers alone. */
void decode_in_children(const char *program);
/* Runs the main loop until the previews that loads decoded are in the
   preview cache (they are written after the icons are shown). */
void wait_for_previews(void);

/* The unsaved replacements.  An icon is unsaved from its replacement until a
   save wrote it; the title's marker, Save, Revert and the questions before
   loss follow has_unsaved(). */
std::vector<ReplacedIcon> replaced_icons(void);
/* The number of icons replaced_icons() would list, without listing them. */
int unsaved_count(void);
/* The writers call this after a save: these icons are saved now (an icon
   replaced again since the save began stays unsaved). */
void mark_saved(const std::vector<ReplacedIcon> &icons);
gboolean has_unsaved(void);
/* An action done that changes no icon (the desktop's icon theme), as one
   step named name: Undo runs undo, Redo redo; each tells why when it fails
   and returns FALSE, and the step then stays where it was. */
void record_step(const std::string &name, std::function<bool()> undo, std::function<bool()> redo);
/* Asks "Save changes to N icons before <before>?" while icons are unsaved;
   TRUE when the caller may go on (nothing unsaved, the user chose Close
   without Saving, or the save it ran succeeded). */
gboolean confirm_discard(const char *before);

/* Drop and revert. */
void add_dropped_icon(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                      GtkSelectionData *seldata, guint info, guint time, gpointer user_data);
void on_revert_activate(GtkMenuItem *menuitem, gpointer user_data);
/* What a drop does to the icon of row iter of the store: checks and loads the
   picture, replaces the icon, records it for undo; says itself in the window
   why when it refuses.  TRUE when the icon was replaced. */
gboolean replace_icon(GtkTreeIter *iter, const char *filename);

/* Find and replace. */
/* What the save will not do as the user may expect for this replacement
   ("kept at 48 px and up: the theme's SVG is replaced only by an SVG"); empty
   when every folder gets the picture. */
std::string replacement_caveat(const std::string &sname, const std::string &replacement);
/* Replaces every icon whose name is a picture's name without its suffix
   ("folder.png" and "folder.svg" both name the icon folder; other dots stay).
   A folder among files stands for the pictures in it.  The work runs on the
   workers and in slices of the main loop, under a busy guard; at its end the
   user is told how many icons were replaced and which pictures matched none,
   and done, when given, gets the number replaced.  FALSE when it did not
   start (something else is busy). */
bool replace_by_names(const std::vector<std::string> &files,
                      std::function<void(int replaced)> done = nullptr);
/* Edit > Replace…: a file chooser for the selected icon's picture, or for
   several pictures replaced by name. */
void on_replace_activate(GtkMenuItem *menuitem, gpointer user_data);
/* Edit > Find: the filter entry above the icons takes the focus. */
void on_find_activate(GtkMenuItem *menuitem, gpointer user_data);
/* Shows the store in the icon view through a new name filter; the loader
   calls it once the store is filled. */
void attach_icon_view_model(void);
/* Shows nothing, and drops the filter, while the loader refills the store. */
void detach_icon_view_model(void);
/* The other names of an icon on view (C_SNAME): the links of its folder that
   lead to its file, chains followed, as listed when the context loaded. */
std::vector<std::string> icon_aliases_of(const std::string &sname);
std::vector<std::string> icon_aliases(GtkTreeIter *store_iter);
/* The tooltip of an icon: its name, the sizes the context has it in, its
   aliases (the links to it) and its replacement, one per line. */
std::string icon_tooltip_text(GtkTreeIter *store_iter);
/* What the empty icon view tells the user to do next; empty when it shows icons. */
std::string empty_view_hint(void);

/* Recolour. */
void setup_recolour(void); /* Edit > Recolour…, sensitive while icons are on view */
/* Edit > Recolour…: the selected icons, or with none selected those the view
   shows, recoloured or pointed at a colour variant, each as a replacement. */
void on_recolour_activate(GtkMenuItem *menuitem, gpointer user_data);
/* Recolours the icon of row iter of the store as text ("#rrggbb" or
   "#rrggbb;Whole") says, as one step that Undo takes back; FALSE with the
   reason when its picture cannot be recoloured. */
gboolean recolour_icon(GtkTreeIter *iter, const std::string &text, std::string &error);
/* The picture recolour_icon gives the icon sname whose file is source, in
   after; FALSE with the reason when it cannot be made, TRUE with no picture
   when the icon stays as it is.  Touches no widget: a worker runs it. */
gboolean recoloured_view_picture(const std::string &sname, const std::string &source,
                                 const std::string &text, GObjectPtr<GdkPixbuf> &after,
                                 std::string &error);

/* Saving. */
void on_save_activate(GtkMenuItem *menuitem, gpointer user_data);
void set_save_method(GtkToggleButton *button, gpointer user_data);
void set_default_theme(GtkToggleButton *button, gpointer user_data);
void set_save_dir(GtkFileChooser *chooser, gpointer user_data);
void show_icon_size(GtkFileChooser *chooser, gpointer user_data);
void set_custom_theme(GtkFileChooserButton *widget, gpointer user_data);
void save_icons_one(GtkButton *button, gpointer user_data);
void save_icons_two(void);
/* Runs File > Save; done(TRUE) once every replaced icon was written, done(FALSE)
   when the save failed or the user cancelled the Save window. */
void save_then(std::function<void(gboolean saved)> done);

/* Restore Originals. */
void on_restore_activate(GtkMenuItem *menuitem, gpointer user_data);

/* Recipes in the window. */
void on_saverecipe_activate(GtkMenuItem *menuitem, gpointer user_data);
void on_openrecipe_activate(GtkMenuItem *menuitem, gpointer user_data);
/* The recipe of the context on view: every icon that shows a replacement,
   saved or not; FALSE with the reason when there is none. */
struct Recipe;
bool recipe_on_view(Recipe &recipe, std::string &refusal);
/* Opens the recipe's theme and context and applies its changes as unsaved;
   a recipe that cannot be read is refused, nothing changed.  The recipe is
   read, and its pictures and recolours made, on the workers, under a busy
   guard; done, when given, is told at the end whether it was opened.  FALSE
   when it did not start (something else is busy). */
bool open_recipe(const std::string &path, std::function<void(bool opened)> done = nullptr);
/* The bar "<Theme> was updated since you changed N icons" for a recorded
   theme updated since its save, if there is one: the records are read on a
   worker, done (when given) runs once the bar is up or there is none. */
void check_updated_themes(std::function<void()> done = nullptr);
/* File > Restore Originals is sensitive while the store has something to put back. */
void update_restore_item(void);

/* File > My Themes…: the themes the user made, to rename, trash or export. */
void setup_my_themes(void);

/* Use as My Icon Theme. */
void setup_my_icon_theme(void); /* File > Use as My Icon Theme */
/* A theme saved by Method One: the menu item makes it the desktop's. */
void remember_my_theme(const std::string &folder);
/* The save bar's button that makes the theme in folder the desktop's. */
BarChoice my_theme_choice(const std::string &folder);
/* Makes the theme in folder the desktop's icon theme, as one step of the
   history; tells the user how it went. */
void use_as_my_icon_theme(const std::string &folder);

/* Help and About. */
void on_help_activate(GtkMenuItem *menuitem, gpointer user_data);
void on_about_activate(GtkMenuItem *menuitem, gpointer user_data);

#endif
