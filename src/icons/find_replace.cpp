/* Finding icons by name, and replacing them without dragging. */
#include <algorithm>
#include <map>
#include <set>

#include "app/callbacks.h"
#include "app/settings.h"
#include "icons/icon_filter.h"
#include "icons/preview_pane.h"
#include "io/safe_read.h"
#include "theme/lookup.h"
#include "util/glib_holders.h"

namespace {

const char LAST_FOLDER_KEY[] = "replace_folder";
const int CHOOSER_PREVIEW_SIZE = 128;

// Lets TreePathPtr free a path on every return; it is for paths the toolkit hands over to the
// caller, as gtk_icon_view_get_cursor and gtk_tree_model_get_path do.
struct TreePathDeleter {
  void operator()(GtkTreePath *path) const { gtk_tree_path_free(path); }
};
using TreePathPtr = std::unique_ptr<GtkTreePath, TreePathDeleter>;
// A row reference follows its row as the model changes, and has to be freed with its own function,
// not as a path.
struct RowReferenceDeleter {
  void operator()(GtkTreeRowReference *ref) const { gtk_tree_row_reference_free(ref); }
};
using RowReferencePtr = std::unique_ptr<GtkTreeRowReference, RowReferenceDeleter>;

GtkIconView *icon_view()
{
  return GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview"));
}

/* The row of the store that the view's selection, or else its cursor, is on. */
bool selected_store_row(GtkTreeIter *store_iter)
{
  GtkIconView *view = icon_view();
  // With several icons selected, just the first of the returned rows is used.
  std::vector<GtkTreeIter> selected = selected_store_rows(view);
  if (!selected.empty()) {
    *store_iter = selected.front();
    return true;
  }
  GtkTreePath *raw = nullptr;
  if (!gtk_icon_view_get_cursor(view, &raw, nullptr)) return false;
  TreePathPtr cursor(raw);
  // The cursor is a path in the rows the view shows, which a filter can make differ from the
  // store's, so it is translated; the result is false when that fails.
  return view_to_store_iter(view, cursor.get(), store_iter);
}

// Handler of "update-preview"; user_data is the GtkImage made in create_replace_chooser. A folder,
// no file at all or a picture that does not load leaves picture null.
void update_chooser_preview(GtkFileChooser *chooser, gpointer user_data)
{
  GCharPtr path(gtk_file_chooser_get_preview_filename(chooser));
  GObjectPtr<GdkPixbuf> picture;
  if (path && !g_file_test(path.get(), G_FILE_TEST_IS_DIR))
    picture.reset(load_picture(path.get(), CHOOSER_PREVIEW_SIZE, CHOOSER_PREVIEW_SIZE, nullptr));
  // A null picture clears the image. The image takes its own reference, so picture can let go of
  // its one on return.
  gtk_image_set_from_pixbuf(GTK_IMAGE(user_data), picture.get());
  gtk_file_chooser_set_preview_widget_active(chooser, picture != nullptr);
}

void show_hidden_folders(GtkWidget *dialog, gpointer)
{
  gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(dialog), TRUE);
}

// With a mime type, a file passes when either the type or the pattern fits. With a null mime, the
// pattern is ignored and the formats that GdkPixbuf can load are used.
void add_filter(GtkFileChooser *chooser, const char *name, const char *mime, const char *pattern)
{
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name);
  if (mime) {
    gtk_file_filter_add_mime_type(filter, mime);
    gtk_file_filter_add_pattern(filter, pattern);
  } else {
    gtk_file_filter_add_pixbuf_formats(filter);
  }
  gtk_file_chooser_add_filter(chooser, filter);
}

/* The chooser's typed location, when it shows one. */
GtkEntry *location_entry(GtkWidget *widget)
{
  if (GTK_IS_ENTRY(widget)) return GTK_ENTRY(widget);
  GtkEntry *found = nullptr;
  // gtk_container_forall also visits a container's internal children, and cannot be stopped early,
  // so the lambda skips the remaining children once an entry is found.
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget *child, gpointer data) {
          GtkEntry **out = static_cast<GtkEntry **>(data);
          if (!*out) *out = location_entry(child);
        },
        &found);
  return found;
}

/* A chooser that shows its typed location chooses nothing until the user
   chooses in its list: the toolkit selects the first picture as a folder
   loads and types its name there with the cursor before it, so that what
   the user types joins it ("user-home.svgfolder.svg"), or overwrites what
   was typed while the folder loaded.  What the user typed stays. */
struct TypedLocation {
  // The text after the user's last key press in the entry; empty until then, so restoring it
  // clears a name the toolkit filled in.
  std::string typed;
};

void on_location_changed(GtkEditable *editable, gpointer data)
{
  /* only keys are the user's: the toolkit's own changes come from no key */
  GdkEvent *event = gtk_get_current_event();
  // gtk_get_current_event gives a copy to be freed, or null when no event is being handled, which
  // counts as not typed.
  const bool by_key = event && event->type == GDK_KEY_PRESS;
  if (event) gdk_event_free(event);
  if (by_key) static_cast<TypedLocation *>(data)->typed = gtk_entry_get_text(GTK_ENTRY(editable));
}

// Undoes a selection the user did not make: it unselects, then puts back the text that
// on_location_changed recorded. A selection stands when no location entry is visible or when the
// focus is in a tree view, where the user chooses from the list.
void on_chooser_selection_changed(GtkFileChooser *chooser, gpointer data)
{
  GtkEntry *entry = location_entry(GTK_WIDGET(chooser));
  if (!entry || !gtk_widget_get_visible(GTK_WIDGET(entry))) return;
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(chooser));
  if (focus && GTK_IS_TREE_VIEW(focus)) return;
  // A copy, because the calls below can change the entry and so run on_location_changed, which may
  // overwrite the record during a key press.
  const std::string typed = static_cast<TypedLocation *>(data)->typed;
  // Unselecting emits "selection-changed" again; without the block this handler would call itself.
  g_signal_handlers_block_by_func(chooser, gpointer(on_chooser_selection_changed), data);
  gtk_file_chooser_unselect_all(chooser);
  gtk_entry_set_text(entry, typed.c_str());
  // -1 is the end of the text, so further typing continues it.
  gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  g_signal_handlers_unblock_by_func(chooser, gpointer(on_chooser_selection_changed), data);
}

void follow_typed_location(GtkWidget *dialog)
{
  auto *typed = new TypedLocation;
  // The dialog owns the record and deletes it when it is destroyed; both handlers share this
  // pointer and must not free it.
  g_object_set_data_full(G_OBJECT(dialog), "typed-location", typed,
                         [](gpointer data) { delete static_cast<TypedLocation *>(data); });
  g_signal_connect(dialog, "selection-changed", G_CALLBACK(on_chooser_selection_changed), typed);
  /* the typed location is there once the chooser is mapped */
  g_signal_connect_after(dialog, "map", G_CALLBACK(+[](GtkWidget *dialog, gpointer data) {
                           GtkEntry *entry = location_entry(dialog);
                           // "map" can come more than once for a dialog; the mark on the entry
                           // keeps "changed" from being connected twice.
                           if (entry && !g_object_get_data(G_OBJECT(entry), "typed-followed")) {
                             g_object_set_data(G_OBJECT(entry), "typed-followed", entry);
                             g_signal_connect(entry, "changed", G_CALLBACK(on_location_changed),
                                              data);
                           }
                         }),
                         typed);
}

// Builds the dialog without running it; the caller runs and destroys it. An empty icon means that
// no row is selected, and gives the general title.
GtkWidget *create_replace_chooser(const std::string &icon)
{
  std::string title = icon.empty() ? "Replace Icons by Name" : "Replace " + icon;
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(mwindow), GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  /* the chooser reads the user's saved choice of hidden files when it is
     mapped; themes live in hidden folders, so they are shown after that */
  g_signal_connect_after(dialog, "map", G_CALLBACK(show_hidden_folders), nullptr);
  // The result is read as file names, which only local files have.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filter(chooser, "All pictures", nullptr, nullptr);
  add_filter(chooser, "PNG pictures", "image/png", "*.png");
  add_filter(chooser, "SVG pictures", "image/svg+xml", "*.svg");

  GtkWidget *preview = gtk_image_new();
  gtk_widget_set_size_request(preview, CHOOSER_PREVIEW_SIZE + 8, -1);
  gtk_file_chooser_set_preview_widget(chooser, preview);
  g_signal_connect(dialog, "update-preview", G_CALLBACK(update_chooser_preview), preview);

  std::optional<std::string> last = setting_get(LAST_FOLDER_KEY);
  // start points into last, which has to live until the folder is set. A remembered folder that is
  // gone gives way to the home folder.
  const char *start =
      last && g_file_test(last->c_str(), G_FILE_TEST_IS_DIR) ? last->c_str() : g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, start);
  follow_typed_location(dialog);
  return dialog;
}

/* Replace needs icons to replace. */
void follow_rows(GtkTreeModel *model)
{
  gboolean any = gtk_tree_model_iter_n_children(model, nullptr) > 0;
  set_widget_state("menureplace", any);
  set_widget_state("toolreplace", any);
}

}  // namespace

void on_replace_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) return;
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  // gtk_dialog_run runs a nested main loop in which rows can come and go, so the row is held by
  // reference instead of by iter.
  RowReferencePtr target;
  std::string shown;
  if (selected_store_row(&iter)) {
    TreePathPtr path(gtk_tree_model_get_path(model, &iter));
    target.reset(gtk_tree_row_reference_new(model, path.get()));
    shown = icon_name(row_text(model, &iter, C_NAME).c_str());
  }

  GtkWidget *dialog = create_replace_chooser(shown);
  std::vector<std::string> files;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList *names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList *n = names; n; n = n->next) files.push_back(static_cast<char *>(n->data));
    // Both the list and its strings belong to the caller; files holds copies.
    g_slist_free_full(names, g_free);
    GCharPtr folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
    if (folder) setting_set(LAST_FOLDER_KEY, folder.get());
  }
  gtk_widget_destroy(dialog);
  // Reached with no files after a cancel too.
  if (files.empty()) return;

  /* the store may have changed while the chooser ran its own loop */
  TreePathPtr path(target ? gtk_tree_row_reference_get_path(target.get()) : nullptr);
  // One picture goes to the selected icon if its row still exists, and iter is set afresh from the
  // path. Otherwise names decide: three files chosen with an icon selected, a single folder, or a
  // row deleted meanwhile all go to replace_by_names.
  if (files.size() == 1 && path && gtk_tree_model_get_iter(model, &iter, path.get()) &&
      !g_file_test(files[0].c_str(), G_FILE_TEST_IS_DIR)) {
    replace_icon(&iter, files[0].c_str());
    return;
  }
  replace_by_names(files);
}

void on_find_activate(GtkMenuItem *, gpointer)
{
  GtkWidget *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "filterentry"));
  gtk_widget_grab_focus(entry);
}

// The window's widgets must already be registered on mwindow, since they are looked up here by
// name.
void setup_find_replace(void)
{
  setup_icon_filter();
  setup_preview_pane();
  GObject *registry = G_OBJECT(mwindow);
  g_signal_connect(g_object_get_data(registry, "menureplace"), "activate",
                   G_CALLBACK(on_replace_activate), nullptr);
  // Swapped, so that gtk_widget_activate receives the menu item: the tool button activates it and
  // on_replace_activate serves both.
  g_signal_connect_swapped(g_object_get_data(registry, "toolreplace"), "clicked",
                           G_CALLBACK(gtk_widget_activate),
                           g_object_get_data(registry, "menureplace"));
  g_signal_connect(g_object_get_data(registry, "menufind"), "activate",
                   G_CALLBACK(on_find_activate), nullptr);
  // This passes the store, not the view's filtered rows.
  follow_whether_empty(icon_model(), follow_rows);
}
