/* File > Save and the Save window of Method One. */
#include <gdk/gdkkeysyms.h>

#include <optional>
#include <string>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "app/settings.h"
#include "io/user_dirs.h"
#include "save/writers.h"
#include "theme/index_writer.h"
#include "theme/theme_index.h"
#include "ui/definitions/ikonel_save_ui.h"

namespace {

// Takes a save request, finds out where and under which name the theme goes, and reports the
// outcome to the caller through one callback. save_then refuses while a save is running, runs
// Method Two at once, or opens a window for Method One. That window owns a SaveWindowState, which
// holds the callback: save_icons_one takes it out before destroying the window, and otherwise the
// state's destructor answers FALSE. The choices travel to the save in savedir and current_theme,
// which the handlers here write, so they are left alone while is_busy() holds.
const char preview_help[] =
    "Select the \"index.theme\" file of an icon theme to see the size(s)\n"
    "Following notations is used: s=Scalable&f=Fixed";

/* The info bar that the custom chooser's dialog shows below its file list;
   the second label receives the sizes of the highlighted index. */
GtkWidget *create_size_preview(GtkWidget **sizes_label)
{
  GtkWidget *bar = gtk_info_bar_new();
  gtk_widget_show(bar);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);

  GtkWidget *box = gtk_vbox_new(FALSE, 0);
  gtk_widget_show(box);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), box);

  GtkWidget *help = gtk_label_new(preview_help);
  gtk_label_set_justify(GTK_LABEL(help), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(box), help, FALSE, FALSE, 0);
  gtk_widget_show(help);

  // The label starts empty and stays so until show_icon_size gets a highlighted index.theme.
  GtkWidget *sizes = gtk_label_new(nullptr);
  gtk_box_pack_start(GTK_BOX(box), sizes, FALSE, FALSE, 0);
  gtk_widget_show(sizes);
  PangoFontDescription *bold = pango_font_description_from_string("Bold");
  gtk_widget_modify_font(sizes, bold);
  pango_font_description_free(bold);

  *sizes_label = sizes;
  return bar;
}

}  // namespace

namespace {

/* The controls of one Save window and the caller waiting for its outcome. */
struct SaveWindowState {
  GtkWidget *name_entry = nullptr;
  GtkWidget *my_icons = nullptr;
  GtkWidget *my_icons_path = nullptr;
  GtkWidget *folder_chooser = nullptr;
  GtkWidget *save = nullptr;
  // May be empty when nobody waits. save_icons_one clears it before the state is deleted, so that
  // the destructor does not answer a second time.
  std::function<void(gboolean)> done;

  ~SaveWindowState()
  {
    /* closed without a save */
    if (done) done(FALSE);
  }
  std::string name() const
  {
    // g_strstrip works in place, so it gets a copy: the entry's own text belongs to the widget. "
    // Foo " gives "Foo", and a name of blanks alone gives the empty string, which counts as no
    // name.
    GCharPtr text(g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(name_entry)))));
    return text.get();
  }
  std::string my_icons_folder() const
  {
    return user_icons_folder() + "/" + folder_name_for(name());
  }
};

// Gives null while no state is attached to the window, which update_save_window checks for.
SaveWindowState *state_of(GtkWidget *window)
{
  return static_cast<SaveWindowState *>(g_object_get_data(G_OBJECT(window), "save-state"));
}

/* Save needs a name and a destination. */
void update_save_window(GtkWidget *, gpointer user_data)
{
  // The sending widget is ignored and the window comes as user data, so the entry, the radio
  // button and the folder chooser can share this handler.
  SaveWindowState *state = state_of(GTK_WIDGET(user_data));
  if (!state) return;
  gtk_label_set_text(GTK_LABEL(state->my_icons_path),
                     home_relative(state->my_icons_folder()).c_str());
  GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(state->folder_chooser)));
  bool into_my_icons = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(state->my_icons));
  // With the name "Foo" and My Icons off, the button stays grey until the chooser returns a
  // folder; with My Icons on, the name alone is enough.
  gtk_widget_set_sensitive(state->save, !state->name().empty() && (into_my_icons || folder));
}

/* Picking a folder means saving there. */
void choose_folder_destination(GtkFileChooserButton *, gpointer user_data)
{
  // Connected to "file-set", which GTK emits for the user's own choice but not for a folder set by
  // code; preset_folder_chooser therefore switches the radio button itself.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(user_data), TRUE);
}

gboolean on_save_window_key(GtkWidget *window, GdkEventKey *event, gpointer)
{
  if (event->keyval != GDK_Escape) return FALSE;
  // Destroying the window deletes its state, whose destructor tells the caller that nothing was
  // saved.
  gtk_widget_destroy(window);
  return TRUE;
}

/* The folder the chooser starts in: the last one used, else where the user's themes live. */
void preset_folder_chooser(GtkWidget *chooser, GtkWidget *folder_radio, GtkWidget *my_icons)
{
  std::optional<std::string> last;
  // A folder from this session goes before the stored one, and the stored one counts only if the
  // last recorded choice was a folder.
  if (!savedir.empty())
    last = savedir;
  else if (setting_get("save-choice").value_or("") == "folder")
    last = setting_get("save-folder");
  // Theme folders such as ~/.icons begin with a dot and would otherwise be missing from the list.
  gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(chooser), TRUE);
  // A remembered folder may have been removed since; then the My Icons choice below applies.
  if (last && g_file_test(last->c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), last->c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(folder_radio), TRUE);
    return;
  }
  std::string root = user_icons_folder();
  gtk_file_chooser_set_current_folder(
      GTK_FILE_CHOOSER(chooser),
      g_file_test(root.c_str(), G_FILE_TEST_IS_DIR) ? root.c_str() : g_get_home_dir());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(my_icons), TRUE);
}

// Returns as soon as the window is shown; the outcome reaches done later, from save_icons_one or
// from the state's destructor.
void open_save_window(std::function<void(gboolean)> done)
{
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  gtk_builder_add_from_string(builder.get(), ikonel_save_ui, -1, nullptr);
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *window = builder_widget(builder.get(), "window1");
  GtkWidget *radio_default = builder_widget(builder.get(), "radiobutton1");
  GtkWidget *save = builder_widget(builder.get(), "button2");
  GtkWidget *folder_chooser = builder_widget(builder.get(), "filechooserbutton1");
  GtkWidget *index_chooser = builder_widget(builder.get(), "filechooserbutton2");
  GtkWidget *folder_radio = builder_widget(builder.get(), "folderradio");
  auto *state = new SaveWindowState;
  state->name_entry = builder_widget(builder.get(), "nameentry");
  state->my_icons = builder_widget(builder.get(), "myicons");
  state->my_icons_path = builder_widget(builder.get(), "myiconspath");
  state->folder_chooser = folder_chooser;
  state->save = save;
  // The window outlives the builder because GTK holds its own reference to a toplevel, and the
  // window holds its children.
  builder.reset();

  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(mwindow));
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_title(GTK_WINDOW(window), g_dgettext("gtk20", "Save"));

  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "theme");
  gtk_file_filter_add_pattern(filter, "*.theme");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(index_chooser), filter);
  // For "/usr/share/icons/Foo" this is "/usr/share/icons", so the chooser opens among the themes.
  // An empty path would give ".", hence the test below.
  GCharPtr themes_parent(g_path_get_dirname(backup_theme.c_str()));
  if (!backup_theme.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(index_chooser), themes_parent.get());

  GtkWidget *sizes_label = nullptr;
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(index_chooser),
                                    create_size_preview(&sizes_label));

  std::string reference = backup_theme.empty() ? current_theme : backup_theme;
  // The texts and presets are set before the signals are connected, so the handlers do not run on
  // a half-built window; update_save_window is called once at the end instead.
  gtk_entry_set_text(GTK_ENTRY(state->name_entry),
                     (theme_display_name(reference) + " custom").c_str());
  preset_folder_chooser(folder_chooser, folder_radio, state->my_icons);

  // The click handler's user data is already the window, so the radio button travels on the Save
  // button itself.
  g_object_set_data(G_OBJECT(save), "radio1", radio_default);
  state->done = std::move(done);
  // From here the window owns the state and deletes it when destroyed; nothing else may free it.
  g_object_set_data_full(G_OBJECT(window), "save-state", state,
                         [](gpointer data) { delete static_cast<SaveWindowState *>(data); });

  // Two handlers share this button: the first greys the index chooser while the default theme is
  // chosen, the second makes that theme current.
  g_signal_connect(radio_default, "toggled", G_CALLBACK(set_save_method), index_chooser);
  g_signal_connect(radio_default, "toggled", G_CALLBACK(set_default_theme), nullptr);
  g_signal_connect(folder_chooser, "selection-changed", G_CALLBACK(set_save_dir), nullptr);
  g_signal_connect(index_chooser, "update-preview", G_CALLBACK(show_icon_size), sizes_label);
  g_signal_connect(index_chooser, "file-set", G_CALLBACK(set_custom_theme), nullptr);
  g_signal_connect(save, "clicked", G_CALLBACK(save_icons_one), window);
  g_signal_connect(state->name_entry, "changed", G_CALLBACK(update_save_window), window);
  g_signal_connect(state->my_icons, "toggled", G_CALLBACK(update_save_window), window);
  g_signal_connect(folder_chooser, "selection-changed", G_CALLBACK(update_save_window), window);
  g_signal_connect(folder_chooser, "file-set", G_CALLBACK(choose_folder_destination), folder_radio);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_save_window_key), nullptr);

  update_save_window(nullptr, window);
  gtk_widget_show_all(window);
  gtk_widget_grab_default(save);
  gtk_widget_grab_focus(state->name_entry);
}

}  // namespace

void on_save_activate(GtkMenuItem *, gpointer)
{
  save_then({});
}

// On the first two paths done has run by the time this returns; on the last it is handed to the
// window and runs later. An empty done is allowed.
void save_then(std::function<void(gboolean saved)> done)
{
  /* a running save reads the state that saving again would change */
  if (is_busy()) {
    report_busy();
    if (done) done(FALSE);
    return;
  }
  if (!method1) {
    bool saved = save_method_two();
    if (done) done(saved);
    return;
  }
  open_save_window(std::move(done));
}

// Each check that fails returns before savedir, the settings or the theme are touched, so the user
// can correct the entry and click again.
void save_icons_one(GtkButton *button, gpointer user_data)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  GtkWidget *window = GTK_WIDGET(user_data);
  SaveWindowState *state = state_of(window);
  std::string name = state->name();
  if (name.empty()) {
    report_refusal("the new theme needs a name");
    return;
  }
  bool into_my_icons = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(state->my_icons));
  std::string destination;
  if (into_my_icons) {
    destination = state->my_icons_folder();
  } else {
    GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(state->folder_chooser)));
    if (!folder) {
      report_refusal("choose the folder to save into");
      return;
    }
    destination = folder.get();
  }
  GtkToggleButton *radio_default = GTK_TOGGLE_BUTTON(g_object_get_data(G_OBJECT(button), "radio1"));
  // Worked out once, so that the destination is checked against the same theme that becomes
  // current below.
  bool from_default = gtk_toggle_button_get_active(radio_default) && !backup_theme.empty();
  /* the window stays open, so that the name or the place can be changed */
  std::string refusal =
      destination_refusal(destination, from_default ? backup_theme : current_theme);
  if (!refusal.empty()) {
    report_refusal(refusal);
    return;
  }
  savedir = destination;
  setting_set("save-choice", into_my_icons ? "my-icons" : "folder");
  if (!into_my_icons) setting_set("save-folder", savedir);
  if (from_default) current_theme = backup_theme;
  // The callback must leave the state before the window goes, or the destructor would report FALSE
  // ahead of the real result. The explicit nullptr is needed because a moved-from std::function is
  // not guaranteed to be empty.
  std::function<void(gboolean)> done = std::move(state->done);
  state->done = nullptr;
  if (gtk_widget_get_visible(window)) gtk_widget_hide(window);
  // This deletes state as well, so only the local copies, such as name and done, may be used
  // afterwards.
  gtk_widget_destroy(window);

  // Only the name is passed; the destination and the theme were put into savedir and current_theme
  // above.
  bool saved = save_method_one(name);
  if (done) done(saved);
}

void set_save_method(GtkToggleButton *button, gpointer user_data)
{
  gtk_widget_set_sensitive(GTK_WIDGET(user_data), !gtk_toggle_button_get_active(button));
}

/* The three setters below leave the state alone while a save runs: it reads
   the theme and the folder until it returns. */
void set_default_theme(GtkToggleButton *button, gpointer)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  // "toggled" also arrives when the button is switched off, and then the current theme must stay.
  if (!backup_theme.empty() && gtk_toggle_button_get_active(button)) current_theme = backup_theme;
}

void set_save_dir(GtkFileChooser *chooser, gpointer)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  GCharPtr folder(gtk_file_chooser_get_filename(chooser));
  // The selection can change to nothing, which empties savedir.
  savedir = folder ? folder.get() : "";
}

void set_custom_theme(GtkFileChooserButton *widget, gpointer)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(widget)));
  if (!file) return;
  // A theme is known by its folder: "/x/Foo/index.theme" makes "/x/Foo" current.
  GCharPtr folder(g_path_get_dirname(file.get()));
  current_theme = folder.get();
}

void show_icon_size(GtkFileChooser *chooser, gpointer user_data)
{
  GCharPtr file(gtk_file_chooser_get_preview_filename(chooser));
  if (!file) return;
  GCharPtr base(g_path_get_basename(file.get()));
  // The chooser's filter lets through any "*.theme" file, but read_icon_theme is given a folder,
  // so other names are passed over and the label keeps its last text.
  if (g_strcmp0(base.get(), "index.theme") != 0) return;

  GCharPtr folder(g_path_get_dirname(file.get()));
  std::vector<IconProperties> table;
  std::string text;
  // If the index cannot be read, text stays empty and the label is cleared, so that no sizes of an
  // earlier theme remain.
  if (read_icon_theme(table, folder.get())) {
    text = "Icon Sizes:";
    for (const IconProperties &record : table) {
      if (record.context != current_context) continue;
      text += record.size;
      // Anything but "Fixed" is marked s. A fixed 16 followed by a scalable 48 reads "Icon
      // Sizes:16f-48s-".
      text += record.type == "Fixed" ? "f-" : "s-";
    }
  }
  gtk_label_set_text(GTK_LABEL(user_data), text.c_str());
}
