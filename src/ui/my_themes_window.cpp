/* File > My Themes…: the themes the user made by Method One, with their
   reference, place and number of icons; rename, remove to the trash, export
   to share, or make one the desktop's icon theme. */
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "io/user_dirs.h"
#include "save/my_themes.h"
#include "save/theme_export.h"
#include "util/glib_holders.h"

namespace {

// Builds a dialog around one list store, with a row for each theme that list_my_themes returns and
// buttons that act on the selected row. The folder column is in the store but not on view: it is
// the key by which the handlers name a theme to the save code. MyThemesWindow is the state the
// callbacks share, and it lives as long as its dialog. A click copies the folder out of the row,
// asks for a name or a file where needed, and does the work. After a rename or a removal, fill
// reads the folders again rather than patching the row.
enum { COL_NAME, COL_REFERENCE, COL_PLACE, COL_ICONS, COL_FOLDER, N_COLS };

/* The window's widgets, owned by its dialog. */
struct MyThemesWindow {
  GtkWidget *dialog = nullptr, *view = nullptr, *empty = nullptr;
  // Borrowed: the view holds the only lasting reference, so this pointer is good while the view
  // lives.
  GtkListStore *store = nullptr;
  std::vector<GtkWidget *> acting; /* the buttons that need a theme chosen */
};

/* A text of the theme chosen in the list; empty when none is. */
std::string chosen(MyThemesWindow *w, int column)
{
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w->view));
  // With no row selected the iter is not set, so it must not be read.
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return std::string();
  return row_text(model, &iter, column);
}

std::string chosen_folder(MyThemesWindow *w)
{
  return chosen(w, COL_FOLDER);
}

std::string chosen_name(MyThemesWindow *w)
{
  return chosen(w, COL_NAME);
}

// Also called directly by fill with a null selection, so the first argument must stay unused; the
// selection is looked up through the window instead.
void on_selection_changed(GtkTreeSelection *, gpointer data)
{
  MyThemesWindow *w = static_cast<MyThemesWindow *>(data);
  // The folder is tested, not the name, because the click handlers refuse to act on an empty
  // folder too.
  const bool any = !chosen_folder(w).empty();
  for (GtkWidget *button : w->acting) gtk_widget_set_sensitive(button, any);
}

/* The list as the folders are now; select, when given, stays chosen. */
void fill(MyThemesWindow *w, const std::string &select = std::string())
{
  gtk_list_store_clear(w->store);
  std::vector<MyTheme> themes = list_my_themes();
  for (const MyTheme &theme : themes) {
    GtkTreeIter iter;
    GCharPtr place(g_path_get_dirname(theme.folder.c_str()));
    // Position -1 appends the row, unless the user has sorted the list by a header, when it goes
    // to its sorted place. The iter points at the new row either way, so it can be selected below.
    gtk_list_store_insert_with_values(w->store, &iter, -1, COL_NAME, theme.name.c_str(),
                                      COL_REFERENCE, theme.reference.c_str(), COL_PLACE,
                                      home_relative(place.get()).c_str(), COL_ICONS, theme.icons,
                                      COL_FOLDER, theme.folder.c_str(), -1);
    if (theme.folder == select)
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(w->view)), &iter);
  }
  // The label stands in for rows: it shows at zero themes and hides from the first one on.
  gtk_widget_set_visible(w->empty, themes.empty());
  // Called by hand because "changed" need not come when nothing was selected before or after. On
  // the first fill the new buttons are still sensitive, and with no row chosen this greys them.
  on_selection_changed(nullptr, w);
}

void on_rename_response(GtkDialog *dialog, gint response, gpointer data)
{
  MyThemesWindow *w = static_cast<MyThemesWindow *>(data);
  GtkWidget *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(dialog), "entry"));
  // The entry and the folder belong to the dialog, so both texts are copied into strings before it
  // is destroyed; afterwards the pointers would dangle.
  const std::string folder =
      static_cast<const char *>(g_object_get_data(G_OBJECT(dialog), "folder"));
  const std::string name = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Cancel, Escape and the window's close button all end here, with the dialog already gone and
  // nothing changed.
  if (response != GTK_RESPONSE_OK) return;
  std::string renamed;
  GErrorPtr error;
  if (!rename_my_theme(folder, name, renamed, out_ptr(error))) {
    report_failure("The theme could not be renamed", {error->message});
    return;
  }
  // The rename hands back the folder to look for in renamed. Fill compares it with each row's
  // folder, so the same theme is chosen again after the list was emptied.
  fill(w, renamed);
  report_done("The theme is called \u201c" + name + "\u201d now");
}

void on_rename_clicked(GtkButton *, gpointer data)
{
  MyThemesWindow *w = static_cast<MyThemesWindow *>(data);
  const std::string folder = chosen_folder(w);
  if (folder.empty()) return;
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      "Rename Theme", GTK_WINDOW(w->dialog),
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, "_Rename", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), chosen_name(w).c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), entry, TRUE, TRUE,
                     6);
  g_object_set_data(G_OBJECT(dialog), "entry", entry);
  // The dialog keeps its own copy, freed with it: the string here is gone by the time the user
  // answers, since this handler returns without waiting.
  g_object_set_data_full(G_OBJECT(dialog), "folder", g_strdup(folder.c_str()), g_free);
  g_signal_connect(dialog, "response", G_CALLBACK(on_rename_response), w);
  gtk_widget_show_all(dialog);
}

void on_remove_clicked(GtkButton *, gpointer data)
{
  MyThemesWindow *w = static_cast<MyThemesWindow *>(data);
  // Both texts are copies taken up front, so the name is still there for the message after fill
  // has cleared the rows.
  const std::string folder = chosen_folder(w), name = chosen_name(w);
  if (folder.empty()) return;
  GErrorPtr error;
  if (!trash_my_theme(folder, out_ptr(error))) {
    report_failure("\u201c" + name + "\u201d could not be moved to the trash", {error->message});
    return;
  }
  // No folder is passed to select: the chosen theme has left the list.
  fill(w);
  report_done("\u201c" + name + "\u201d is in the trash");
}

void on_export_response(GtkDialog *dialog, gint response, gpointer)
{
  // Asked for before the chooser is destroyed; null when no file name is set, which the test below
  // treats like a cancel.
  GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  const std::string folder =
      static_cast<const char *>(g_object_get_data(G_OBJECT(dialog), "folder"));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response != GTK_RESPONSE_ACCEPT || !file) return;
  std::string archive = file.get();
  // A typed "Blue" becomes "Blue.tar.xz", while "Blue.tar.xz" stays as it is. The test minds case
  // and wants the whole ending, so "Blue.xz" becomes "Blue.xz.tar.xz".
  if (!g_str_has_suffix(archive.c_str(), ".tar.xz")) archive += ".tar.xz";
  GErrorPtr error;
  if (!export_theme(folder, archive, out_ptr(error))) {
    report_failure("The theme was not exported", {error->message});
    return;
  }
  GCharPtr where(g_path_get_dirname(archive.c_str()));
  report_done("Exported the theme to " + home_relative(archive) +
                  ": unpacked into ~/.local/share/icons it works at once",
              where.get());
}

void on_export_clicked(GtkButton *, gpointer data)
{
  MyThemesWindow *w = static_cast<MyThemesWindow *>(data);
  const std::string folder = chosen_folder(w);
  if (folder.empty()) return;
  GtkWidget *chooser = gtk_file_chooser_dialog_new(
      "Export Theme", GTK_WINDOW(w->dialog), GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), home_folder().c_str());
  // The theme's folder name, not its shown name, makes the suggestion: ~/.icons/Blue gives
  // "Blue.tar.xz".
  GCharPtr base(g_path_get_basename(folder.c_str()));
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                    (std::string(base.get()) + ".tar.xz").c_str());
  g_object_set_data_full(G_OBJECT(chooser), "folder", g_strdup(folder.c_str()), g_free);
  // The handler gets no window: all it needs, the folder and the file, is on the chooser, and an
  // export leaves the list as it was.
  g_signal_connect(chooser, "response", G_CALLBACK(on_export_response), nullptr);
  gtk_widget_show(chooser);
}

void on_use_clicked(GtkButton *, gpointer data)
{
  const std::string folder = chosen_folder(static_cast<MyThemesWindow *>(data));
  if (!folder.empty()) use_as_my_icon_theme(folder);
}

// One number serves as both the model column shown and the sort column, so a click on the header
// sorts by what it shows. Icons is an integer column and sorts by value, 9 before 10.
GtkWidget *add_column(GtkWidget *view, const char *title, int column)
{
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  GtkTreeViewColumn *col =
      gtk_tree_view_column_new_with_attributes(title, cell, "text", column, nullptr);
  gtk_tree_view_column_set_resizable(col, TRUE);
  gtk_tree_view_column_set_sort_column_id(col, column);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
  return view;
}

void on_mythemes_activate(GtkMenuItem *, gpointer)
{
  auto *w = new MyThemesWindow;
  w->dialog =
      gtk_dialog_new_with_buttons("My Themes", GTK_WINDOW(mwindow), GTK_DIALOG_DESTROY_WITH_PARENT,
                                  GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE, nullptr);
  // Ties the state to the dialog, which deletes it when it goes; the handlers below take the bare
  // pointer and must not outlive the dialog.
  g_object_set_data_full(G_OBJECT(w->dialog), "window", w,
                         [](gpointer data) { delete static_cast<MyThemesWindow *>(data); });
  gtk_window_set_default_size(GTK_WINDOW(w->dialog), 640, 320);
  // The handler is gtk_widget_destroy itself: a signal passes its sender first, so the dialog is
  // destroyed on any response.
  g_signal_connect(w->dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);

  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(w->dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 6);
  w->empty =
      gtk_label_new("You have made no theme yet: a save by Method One makes one among your icons.");
  // Keeps the gtk_widget_show_all at the end from showing the label over the choice fill has made.
  gtk_widget_set_no_show_all(w->empty, TRUE);
  gtk_box_pack_start(GTK_BOX(content), w->empty, FALSE, FALSE, 6);

  // The types stand in the order of the COL_ enum; a new column needs its place in both.
  w->store = gtk_list_store_new(N_COLS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT,
                                G_TYPE_STRING);
  w->view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(w->store));
  // The view took its own reference, so dropping this one leaves the store to be freed with the
  // view.
  g_object_unref(w->store);
  add_column(w->view, "Name", COL_NAME);
  add_column(w->view, "Made from", COL_REFERENCE);
  add_column(w->view, "Place", COL_PLACE);
  add_column(w->view, "Icons", COL_ICONS);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroll), w->view);
  gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 0);

  GtkWidget *buttons = gtk_hbutton_box_new();
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_START);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  struct {
    const char *label;
    GCallback clicked;
  } actions[] = {{"_Rename…", G_CALLBACK(on_rename_clicked)},
                 {"Move to _Trash", G_CALLBACK(on_remove_clicked)},
                 {"_Export…", G_CALLBACK(on_export_clicked)},
                 {"_Use as My Icon Theme", G_CALLBACK(on_use_clicked)}};
  for (const auto &action : actions) {
    GtkWidget *button = gtk_button_new_with_mnemonic(action.label);
    g_signal_connect(button, "clicked", action.clicked, w);
    gtk_container_add(GTK_CONTAINER(buttons), button);
    w->acting.push_back(button);
  }
  gtk_box_pack_start(GTK_BOX(content), buttons, FALSE, FALSE, 6);
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(w->view)), "changed",
                   G_CALLBACK(on_selection_changed), w);
  // Runs after the buttons are in acting and "changed" is connected, since it sets the sensitivity
  // of those buttons.
  fill(w);
  gtk_widget_show_all(w->dialog);
}

}  // namespace

// Needs the main window built, with its menu item already stored under "menumythemes". Each
// activation opens a new window with its own state.
void setup_my_themes(void)
{
  g_signal_connect(g_object_get_data(G_OBJECT(mwindow), "menumythemes"), "activate",
                   G_CALLBACK(on_mythemes_activate), nullptr);
}
