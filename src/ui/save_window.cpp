/* File > Save and the Save window of Method One. */
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "app/settings.h"
#include "io/user_dirs.h"
#include "theme/index_writer.h"
#include "theme/lookup.h"
#include "theme/theme_index.h"
#include "ui/definitions/ikonel_save_ui.h"
#include "ui/writers.h"
#include "util/glib_holders.h"

namespace {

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

/* The controls of one Save window, what was picked in it, and the caller
   waiting for its outcome.  Nothing of it reaches the context on view before
   a save runs. */
struct SaveWindowState {
  GtkWidget *name_entry = nullptr;
  GtkWidget *my_icons = nullptr;
  GtkWidget *my_icons_path = nullptr;
  GtkWidget *folder_chooser = nullptr;
  GtkWidget *place_line = nullptr;
  GtkWidget *radio_default = nullptr;
  GtkWidget *save = nullptr;
  GtkWidget *folder_radio = nullptr;
  GtkWidget *problem = nullptr; /* why Save did not run, beside its buttons */
  /* the folder the chooser showed last: another one is the user's choice */
  std::string folder_shown;
  std::optional<std::string> custom_reference; /* the folder of the index picked */
  std::function<void(gboolean)> done;

  ~SaveWindowState()
  {
    /* closed without a save */
    if (done) done(FALSE);
  }
  std::string name() const
  {
    GCharPtr text(g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(name_entry)))));
    return text.get();
  }
  std::string my_icons_folder() const
  {
    return user_icons_folder() + "/" + folder_name_for(name());
  }
  bool into_my_icons() const { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(my_icons)); }
  std::optional<std::string> folder() const
  {
    GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(folder_chooser)));
    if (!folder) return std::nullopt;
    return std::string(folder.get());
  }
  std::string reference() const
  {
    bool from_default = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio_default));
    return !from_default && custom_reference ? *custom_reference : loaded_context().reference;
  }
};

/* path with its links resolved, as given when it cannot be */
std::string real_or_self(const std::string &path)
{
  GCharPtr resolved(realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : path;
}

SaveWindowState *state_of(GtkWidget *window)
{
  return static_cast<SaveWindowState *>(g_object_get_data(G_OBJECT(window), "save-state"));
}

/* The window's own errors stand in it, next to what caused them, not behind
   it in the main window; the first letter is made a capital. */
void say_in_window(SaveWindowState *state, std::string why)
{
  if (!why.empty()) why[0] = g_ascii_toupper(why[0]);
  if (!why.empty() && why.back() != '.') why += '.';
  gtk_label_set_text(GTK_LABEL(state->problem), why.c_str());
  gtk_widget_set_visible(state->problem, !why.empty());
}

GtkWidget *add_problem_line(GtkWidget *box, GtkWidget *before)
{
  GtkWidget *label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_width_chars(GTK_LABEL(label), 50);
  gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
  GdkColor red;
  gdk_color_parse("#b00000", &red);
  gtk_widget_modify_fg(label, GTK_STATE_NORMAL, &red);
  gtk_widget_set_no_show_all(label, TRUE);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 4);
  GValue position = G_VALUE_INIT;
  g_value_init(&position, G_TYPE_INT);
  gtk_container_child_get_property(GTK_CONTAINER(box), before, "position", &position);
  gtk_box_reorder_child(GTK_BOX(box), label, g_value_get_int(&position));
  g_value_unset(&position);
  return label;
}

SaveWindowState *state_around(GtkWidget *widget)
{
  return state_of(gtk_widget_get_toplevel(widget));
}

/* What pressing Save will write, and where, in a sentence. */
std::string what_save_writes(const MethodOnePlace &place)
{
  const int icons = unsaved_count();
  const std::string count = std::to_string(icons) + (icons == 1 ? " icon" : " icons");
  std::string line =
      place.adds_to_own
          ? "Save adds " + count + " to the theme in " + home_relative(place.root) + "."
          : "Save writes " + count + " as a new theme into " + home_relative(place.root) + ".";
  if (!place.note.empty()) line += " " + place.note;
  return line;
}

/* Save needs a name and a destination; the line under the folders says
   what Save writes and where, or why it cannot. */
void update_save_window(GtkWidget *, gpointer user_data)
{
  SaveWindowState *state = state_of(GTK_WIDGET(user_data));
  if (!state) return;
  gtk_label_set_text(GTK_LABEL(state->my_icons_path),
                     home_relative(state->my_icons_folder()).c_str());
  std::optional<std::string> folder = state->folder();
  bool into_my_icons = state->into_my_icons();
  bool complete = !state->name().empty() && (into_my_icons || folder);
  gtk_widget_set_sensitive(state->save, complete);
  std::string line;
  if (complete) {
    MethodOnePlace place =
        method_one_place(into_my_icons ? std::nullopt : folder, state->name(), state->reference());
    line = place.refusal.empty() ? what_save_writes(place) : place.refusal;
  }
  gtk_label_set_text(GTK_LABEL(state->place_line), line.c_str());
  gtk_widget_set_visible(state->place_line, !line.empty());
}

/* Picking a folder means saving there. */
void choose_folder_destination(GtkFileChooserButton *, gpointer user_data)
{
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(user_data), TRUE);
}

gboolean on_save_window_key(GtkWidget *window, GdkEventKey *event, gpointer)
{
  if (event->keyval != GDK_Escape) return FALSE;
  gtk_widget_destroy(window);
  return TRUE;
}

/* The name and the place of the last save from the reference on view, else
   "<reference> custom" in the user's icons. */
void preset_destination(SaveWindowState *state, GtkWidget *folder_radio)
{
  const std::string &reference = loaded_context().reference;
  std::optional<RememberedSave> last = remembered_save(reference);
  /* the theme made here that is on view is the one its changes go into */
  const std::string &own = loaded_context().own_theme;
  if (!own.empty()) last = RememberedSave{theme_display_name(own), own};
  gtk_entry_set_text(
      GTK_ENTRY(state->name_entry),
      last ? last->name.c_str() : (theme_display_name(reference) + " custom").c_str());
  /* an entry asks for a fixed number of pixels, whatever the font: the
     window widens to show the whole name at a large font or a high dpi */
  GtkEntry *name = GTK_ENTRY(state->name_entry);
  gtk_entry_set_width_chars(name,
                            std::max(24, int(g_utf8_strlen(gtk_entry_get_text(name), -1)) + 4));
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(state->folder_chooser);
  gtk_file_chooser_set_show_hidden(chooser, TRUE);
  if (last && last->folder && g_file_test(last->folder->c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_filename(chooser, last->folder->c_str());
    state->folder_shown = *last->folder;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(folder_radio), TRUE);
    return;
  }
  std::string root = user_icons_folder();
  if (!g_file_test(root.c_str(), G_FILE_TEST_IS_DIR)) root = g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, root.c_str());
  state->folder_shown = root;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(state->my_icons), TRUE);
}

/* The line under the folder chooser, in the box that holds it. */
GtkWidget *add_place_line(GtkWidget *folder_row)
{
  GtkWidget *line = gtk_label_new(nullptr);
  gtk_misc_set_alignment(GTK_MISC(line), 0.0, 0.5);
  gtk_label_set_line_wrap(GTK_LABEL(line), TRUE);
  gtk_widget_set_no_show_all(line, TRUE);
  GtkWidget *box = gtk_widget_get_parent(folder_row);
  gtk_box_pack_start(GTK_BOX(box), line, FALSE, FALSE, 0);
  return line;
}

void open_save_window(std::function<void(gboolean)> done)
{
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  if (!add_definition(builder.get(), ikonel_save_ui)) {
    if (done) done(FALSE);
    return;
  }
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *window = builder_widget(builder.get(), "window1");
  GtkWidget *save = builder_widget(builder.get(), "button2");
  GtkWidget *folder_chooser = builder_widget(builder.get(), "filechooserbutton1");
  GtkWidget *index_chooser = builder_widget(builder.get(), "filechooserbutton2");
  GtkWidget *folder_radio = builder_widget(builder.get(), "folderradio");
  auto *state = new SaveWindowState;
  state->radio_default = builder_widget(builder.get(), "radiobutton1");
  state->name_entry = builder_widget(builder.get(), "nameentry");
  state->my_icons = builder_widget(builder.get(), "myicons");
  state->my_icons_path = builder_widget(builder.get(), "myiconspath");
  state->place_line = add_place_line(builder_widget(builder.get(), "hbox1"));
  state->folder_radio = folder_radio;
  state->folder_chooser = folder_chooser;
  state->save = save;
  state->problem = add_problem_line(builder_widget(builder.get(), "vbox1"),
                                    builder_widget(builder.get(), "hseparator1"));
  builder.reset();

  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(mwindow));
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_title(GTK_WINDOW(window), g_dgettext("gtk20", "Save"));
  /* no key or drop reaches the main window while it asks */
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);

  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "theme");
  gtk_file_filter_add_pattern(filter, "*.theme");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(index_chooser), filter);
  const std::string &reference = loaded_context().reference;
  GCharPtr themes_parent(g_path_get_dirname(reference.c_str()));
  if (!reference.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(index_chooser), themes_parent.get());

  GtkWidget *sizes_label = nullptr;
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(index_chooser),
                                    create_size_preview(&sizes_label));

  preset_destination(state, folder_radio);

  g_object_set_data(G_OBJECT(save), "radio1", state->radio_default);
  state->done = std::move(done);
  g_object_set_data_full(G_OBJECT(window), "save-state", state,
                         [](gpointer data) { delete static_cast<SaveWindowState *>(data); });

  g_signal_connect(state->radio_default, "toggled", G_CALLBACK(set_save_method), index_chooser);
  g_signal_connect(state->radio_default, "toggled", G_CALLBACK(set_default_theme), nullptr);
  g_signal_connect(folder_chooser, "selection-changed", G_CALLBACK(set_save_dir), nullptr);
  g_signal_connect(index_chooser, "update-preview", G_CALLBACK(show_icon_size), sizes_label);
  g_signal_connect(index_chooser, "file-set", G_CALLBACK(set_custom_theme), nullptr);
  g_signal_connect(save, "clicked", G_CALLBACK(save_icons_one), window);
  g_signal_connect(state->name_entry, "changed", G_CALLBACK(update_save_window), window);
  g_signal_connect(state->my_icons, "toggled", G_CALLBACK(update_save_window), window);
  g_signal_connect(folder_chooser, "file-set", G_CALLBACK(choose_folder_destination), folder_radio);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_save_window_key), nullptr);

  gtk_widget_show_all(window);
  update_save_window(nullptr, window);
  gtk_widget_grab_default(save);
  gtk_widget_grab_focus(state->name_entry);
}

/* "Add to the theme 'Mine'?", Cancel the default. */
bool confirm_adding(GtkWidget *window, const std::string &name)
{
  GtkWidget *question =
      gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "Add to the theme '%s'?", name.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question),
      "This program made it from the same theme: its icons that you replaced are overwritten.");
  gtk_dialog_add_buttons(GTK_DIALOG(question), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, "_Add",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  gint response = gtk_dialog_run(GTK_DIALOG(question));
  gtk_widget_destroy(question);
  return response == GTK_RESPONSE_ACCEPT;
}

}  // namespace

void on_save_activate(GtkMenuItem *, gpointer)
{
  save_then({});
}

void save_then(std::function<void(gboolean saved)> done)
{
  /* a running save reads the state that saving again would change */
  if (is_busy()) {
    report_busy();
    if (done) done(FALSE);
    return;
  }
  const LoadedContext &loaded = loaded_context();
  if (loaded.empty() || !loaded.method_one) {
    bool saved = save_method_two();
    if (done) done(saved);
    return;
  }
  open_save_window(std::move(done));
}

void save_icons_one(GtkButton *, gpointer user_data)
{
  GtkWidget *window = GTK_WIDGET(user_data);
  SaveWindowState *state = state_of(window);
  if (is_busy()) {
    const char *reason = busy_reason();
    say_in_window(state,
                  std::string(reason ? reason : "a save is running") + ": try again when it ends");
    return;
  }
  say_in_window(state, "");
  std::string name = state->name();
  if (name.empty()) {
    say_in_window(state, "the new theme needs a name");
    return;
  }
  std::optional<std::string> chosen;
  if (!state->into_my_icons()) {
    chosen = state->folder();
    if (!chosen) {
      say_in_window(state, "choose the folder to save into");
      return;
    }
  }
  const std::string reference = state->reference();
  /* the window stays open, so that the name or the place can be changed */
  MethodOnePlace place = method_one_place(chosen, name, reference);
  if (!place.refusal.empty()) {
    say_in_window(state, place.refusal);
    return;
  }
  /* adding to the theme that was opened to change it needs no question */
  const std::string &own = loaded_context().own_theme;
  const bool into_opened = !own.empty() && real_or_self(place.root) == real_or_self(own);
  if (place.adds_to_own && !into_opened && !confirm_adding(window, name)) return;
  std::string unwritable = writable_refusal(place.root);
  if (!unwritable.empty()) {
    say_in_window(state, unwritable);
    return;
  }
  std::function<void(gboolean)> done = std::move(state->done);
  state->done = nullptr;
  if (gtk_widget_get_visible(window)) gtk_widget_hide(window);
  gtk_widget_destroy(window);

  bool saved = save_method_one(name, reference, place.root);
  /* a place that failed is not offered again */
  if (saved) remember_save(reference, {name, chosen});
  if (done) done(saved);
}

void set_save_method(GtkToggleButton *button, gpointer user_data)
{
  gtk_widget_set_sensitive(GTK_WIDGET(user_data), !gtk_toggle_button_get_active(button));
}

/* The setters below keep the picks in the window: a save reads them when it
   begins, and nothing else does. */
void set_default_theme(GtkToggleButton *button, gpointer)
{
  update_save_window(nullptr, gtk_widget_get_toplevel(GTK_WIDGET(button)));
}

/* A folder picked in the chooser (from its list or through "Other…") means
   saving there; the window's own setting of it does not. */
void set_save_dir(GtkFileChooser *chooser, gpointer)
{
  GtkWidget *window = gtk_widget_get_toplevel(GTK_WIDGET(chooser));
  SaveWindowState *state = state_of(window);
  if (!state) return;
  std::optional<std::string> folder = state->folder();
  if (folder && real_or_self(*folder) != real_or_self(state->folder_shown)) {
    state->folder_shown = *folder;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(state->folder_radio), TRUE);
  }
  update_save_window(nullptr, window);
}

void set_custom_theme(GtkFileChooserButton *widget, gpointer)
{
  SaveWindowState *state = state_around(GTK_WIDGET(widget));
  GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(widget)));
  if (!state || !file) return;
  GCharPtr folder(g_path_get_dirname(file.get()));
  state->custom_reference = folder.get();
  update_save_window(nullptr, gtk_widget_get_toplevel(GTK_WIDGET(widget)));
}

void show_icon_size(GtkFileChooser *chooser, gpointer user_data)
{
  GCharPtr file(gtk_file_chooser_get_preview_filename(chooser));
  if (!file) return;
  GCharPtr base(g_path_get_basename(file.get()));
  if (g_strcmp0(base.get(), "index.theme") != 0) return;

  GCharPtr folder(g_path_get_dirname(file.get()));
  std::vector<IconProperties> table;
  std::string text;
  /* said beside the chooser, not behind the window */
  GErrorPtr error;
  const bool listed = read_icon_theme(table, folder.get(), out_ptr(error));
  if (error) {
    text = "This index.theme cannot be read: choose another.";
  } else if (listed) {
    text = "Icon Sizes:";
    for (const IconProperties &record : table) {
      if (!same_context(record.context, loaded_context().context)) continue;
      text += record.size;
      text += record.type == "Fixed" ? "f-" : "s-";
    }
  }
  gtk_label_set_text(GTK_LABEL(user_data), text.c_str());
}
