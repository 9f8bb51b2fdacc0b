/* Help > Help and Help > About. */
#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "ui/definitions/ikonel_help_ui.h"

namespace {

struct HelpPiece {
  const char *text;
  const char *tags[4];
};

const HelpPiece help_text[] = {
    {"IKONEL HELP\n", {"bold", "big", "blue", "center"}},
    {"Introduction\n", {"bold", "blue"}},
    {"ikonel is an icon theme editor: you drop your own pictures onto the icons of a "
     "theme and save them in all sizes. It offers two methods, method one and method "
     "two; with their help you can easily create new icon themes or change existing "
     "ones.\n",
     {}},
    {"Method One:\n", {"bold"}},
    {"Method One creates new icon theme based on reference icon theme.You can thought "
     "that it is simply a copy paste process applied on all icon theme but the resulted "
     "icon set will have your new icons.\n",
     {}},
    {"Method Two:\n", {"bold"}},
    {"Method Two is a simply an icon replacement.Your new icons replaced by the new ones "
     "through all sizes.This is a file overwrite process.\n",
     {}},
    {"Usage\n", {"bold", "blue"}},
    {"Method One:\n", {"bold"}},
    {"Activate File->New and choose Method One.Activate File->Open and select an icon "
     "theme and context.Drag and drop your icons.(Hint:For easy drag and drop open your "
     "new icons in a 'Folder Window' within Nautilus) When you done activate "
     "File->Save.(or click Save Icon on toolbar) Choose an empty directory if exist or "
     "create a new one within FileChooser window.Select either the default or other "
     "'index.theme' file from the FileChooser window.The save sizes and directory "
     "structure will be determined by the 'index.theme' files.\n",
     {}},
    {"Method Two:\n", {"bold"}},
    {"Activate File->New and choose Method Two.Activate File->Open and select an icon "
     "theme and context.Drag and drop your icons.(Hint:For easy drag and drop open your "
     "new icons in a 'Folder Window' within Nautilus) When you done activate "
     "File->Save.(or click Save Icon on toolbar)Your icons will be replaced.\n",
     {}},
    {"Notes\n", {"bold", "blue"}},
    {"Method One:\n", {"bold"}},
    {"If the 'index.theme' file you choosed have a scalable icon types(*.svg) use a *.svg "
     "type new icon set if available to get a same sized and type icon set.Otherwise the "
     "resulted icon set's scalable part will be saved as *.png at size provided at "
     "'index.theme' file you choose.\n",
     {}},
    {"Method Two:\n", {"bold"}},
    {"If the target icons are *.svg type you must exactly to provide *.svg type icon to "
     "ikonel.Otherwise the scalable parts (*.svg) of your icons will not changed.If the "
     "target icon set is a *.png type you can use either *.png or *.svg type icon.\n",
     {}},
};

}  // namespace

void on_help_activate(GtkMenuItem *, gpointer)
{
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  gtk_builder_add_from_string(builder.get(), ikonel_help_ui, -1, nullptr);
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *window = builder_widget(builder.get(), "window1");
  GtkWidget *textview = builder_widget(builder.get(), "textview1");
  builder.reset();

  gtk_window_set_title(GTK_WINDOW(window), g_dgettext("gtk20", "Help"));
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(textview), GTK_WRAP_WORD);

  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textview));
  GtkTextIter iter;
  gtk_text_buffer_get_iter_at_offset(buffer, &iter, 0);
  gtk_text_buffer_create_tag(buffer, "bold", "weight", PANGO_WEIGHT_BOLD, nullptr);
  gtk_text_buffer_create_tag(buffer, "big", "size", 10 * PANGO_SCALE, nullptr);
  gtk_text_buffer_create_tag(buffer, "blue", "foreground", "blue", nullptr);
  gtk_text_buffer_create_tag(buffer, "center", "justification", GTK_JUSTIFY_CENTER, nullptr);

  for (const HelpPiece &piece : help_text) {
    GtkTextMark *start = gtk_text_buffer_create_mark(buffer, nullptr, &iter, TRUE);
    gtk_text_buffer_insert(buffer, &iter, piece.text, -1);
    GtkTextIter from;
    gtk_text_buffer_get_iter_at_mark(buffer, &from, start);
    for (const char *tag : piece.tags)
      if (tag) gtk_text_buffer_apply_tag_by_name(buffer, tag, &from, &iter);
    gtk_text_buffer_delete_mark(buffer, start);
  }

  gtk_widget_show_all(window);
}

void on_about_activate(GtkMenuItem *, gpointer)
{
  static const gchar *authors[] = {"The ikonel developers", nullptr};
  gtk_show_about_dialog(
      GTK_WINDOW(mwindow), "program-name", "ikonel", "version", "0.4", "comments",
      "Replace the icons of a freedesktop icon theme in all its sizes", "authors", authors, "title",
      "About ikonel", "copyright", "Copyright \xC2\xA9 The ikonel developers", "license",
      "ikonel is free software; you can redistribute it and/or modify it under the terms "
      "of the GNU General Public License as published by the Free Software Foundation; "
      "either version 2 of the License, or (at your option) any later version.\n\n"
      "ikonel is distributed in the hope that it will be useful, but WITHOUT ANY "
      "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
      "PARTICULAR PURPOSE. See the GNU General Public License for more details.\n\n"
      "You should have received a copy of the GNU General Public License along with "
      "ikonel; if not, see the file LICENSE that comes with it.",
      "wrap-license", TRUE, nullptr);
}
