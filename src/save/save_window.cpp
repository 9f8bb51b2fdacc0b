/* File > Save and the Save window of Method One. */
#include <string>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "theme/theme_index.h"
#include "ui/definitions/ikonel_save_ui.h"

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

void on_save_activate(GtkMenuItem *, gpointer)
{
  /* a running Method One save reads the state that saving again would change */
  if (is_busy()) return;
  if (!method1) {
    save_icons_two();
    return;
  }

  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  gtk_builder_add_from_string(builder.get(), ikonel_save_ui, -1, nullptr);
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *window = builder_widget(builder.get(), "window1");
  GtkWidget *radio_default = builder_widget(builder.get(), "radiobutton1");
  GtkWidget *save = builder_widget(builder.get(), "button2");
  GtkWidget *folder_chooser = builder_widget(builder.get(), "filechooserbutton1");
  GtkWidget *index_chooser = builder_widget(builder.get(), "filechooserbutton2");
  builder.reset();

  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(mwindow));
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_title(GTK_WINDOW(window), g_dgettext("gtk20", "Save"));

  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "theme");
  gtk_file_filter_add_pattern(filter, "*.theme");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(index_chooser), filter);

  GtkWidget *sizes_label = nullptr;
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(index_chooser),
                                    create_size_preview(&sizes_label));

  if (!savedir.empty())
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(folder_chooser), savedir.c_str());

  g_object_set_data(G_OBJECT(save), "radio1", radio_default);

  g_signal_connect(radio_default, "toggled", G_CALLBACK(set_save_method), index_chooser);
  g_signal_connect(radio_default, "toggled", G_CALLBACK(set_default_theme), nullptr);
  g_signal_connect(folder_chooser, "selection-changed", G_CALLBACK(set_save_dir), nullptr);
  g_signal_connect(index_chooser, "update-preview", G_CALLBACK(show_icon_size), sizes_label);
  g_signal_connect(index_chooser, "file-set", G_CALLBACK(set_custom_theme), nullptr);
  g_signal_connect(save, "clicked", G_CALLBACK(save_icons_one), window);

  gtk_widget_show_all(window);
}

void set_save_method(GtkToggleButton *button, gpointer user_data)
{
  gtk_widget_set_sensitive(GTK_WIDGET(user_data), !gtk_toggle_button_get_active(button));
}

/* The three setters below leave the state alone while a save runs: it reads
   the theme and the folder until it returns. */
void set_default_theme(GtkToggleButton *button, gpointer)
{
  if (is_busy()) return;
  if (!backup_theme.empty() && gtk_toggle_button_get_active(button)) current_theme = backup_theme;
}

void set_save_dir(GtkFileChooser *chooser, gpointer)
{
  if (is_busy()) return;
  GCharPtr folder(gtk_file_chooser_get_filename(chooser));
  savedir = folder ? folder.get() : "";
}

void set_custom_theme(GtkFileChooserButton *widget, gpointer)
{
  if (is_busy()) return;
  GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(widget)));
  if (!file) return;
  GCharPtr folder(g_path_get_dirname(file.get()));
  current_theme = folder.get();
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
  if (read_icon_theme(table, folder.get())) {
    text = "Icon Sizes:";
    for (const IconProperties &record : table) {
      if (record.context != current_context) continue;
      text += record.size;
      text += record.type == "Fixed" ? "f-" : "s-";
    }
  }
  gtk_label_set_text(GTK_LABEL(user_data), text.c_str());
}

void save_then(std::function<void(gboolean saved)> done)
{
  gtk_widget_activate(GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "save")));
  done(!has_unsaved());
}
