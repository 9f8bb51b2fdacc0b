/* Help > Help and Help > About. */
#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "ui/definitions/ikonel_help_ui.h"
#include "ui/dialog_keys.h"

namespace {

struct HelpPiece {
  const char *text;
  const char *tags[4];
};

const HelpPiece help_text[] = {
    {"IKONEL HELP\n", {"bold", "big", "blue", "center"}},
    {"Introduction\n", {"bold", "blue"}},
    {"ikonel changes the icons of freedesktop icon themes. You open a theme and one of its "
     "contexts (Places, Applications, ...), replace icons with pictures of your own, and "
     "save them in every size the theme has. There are two ways to work, Method One and "
     "Method Two; File > New asks which one.\n",
     {}},
    {"Method One:\n", {"bold"}},
    {"Method One makes a new icon theme from the theme you open, the reference theme. Saving "
     "writes only the icons you replaced, in every size folder that the reference theme has "
     "for the context, as a new theme among your own icons or into a folder you choose. The "
     "reference theme itself is not changed.\n",
     {}},
    {"Method Two:\n", {"bold"}},
    {"Method Two changes the theme you open. Saving overwrites the files of the icons you "
     "replaced, in every size folder of the theme that has them; it never adds an icon that "
     "the theme does not have. For a theme you may not change, such as one of the system's, "
     "the icons go into a copy of your own that the desktop uses instead. Each file of the "
     "theme is kept before it is overwritten, and File > Restore Originals puts it back.\n",
     {}},
    {"Usage\n", {"bold", "blue"}},
    {"Method One:\n", {"bold"}},
    {"Choose File > New (Ctrl+N), pick Method One and press OK. Choose File > Open (Ctrl+O), "
     "pick a theme and a context and press OK. To find an icon, type part of its name: the "
     "filter bar above the icons (Ctrl+F) keeps only the icons whose names contain it, and "
     "Replaced only keeps the icons you have replaced. To replace an icon, drag a picture "
     "from your file manager onto it, or select it and press Enter (or Edit > Replace...) to "
     "choose a picture. Choosing several pictures, or dropping several or a whole folder, "
     "replaces every icon that has the name of one of the pictures. The pane on the right "
     "shows, for the selected icon, what a save will write in each size. When you are done, "
     "choose File > Save (Ctrl+S); in the Save window give the new theme a name, choose "
     "whether it goes among your own icons or into a folder you choose, and press Save.\n",
     {}},
    {"Method Two:\n", {"bold"}},
    {"Choose File > New, pick Method Two and press OK, then open a theme and a context and "
     "replace icons as above. File > Save (Ctrl+S) writes them at once, without a further "
     "window. Before you save, Edit > Revert puts back the selected icon's picture, and Edit > "
     "Undo (Ctrl+Z) takes back the last replacement or revert.\n",
     {}},
    {"Notes\n", {"bold", "blue"}},
    {"Method One:\n", {"bold"}},
    {"Where the reference theme has an SVG of an icon and your picture is an SVG, the SVG is "
     "copied as it is; every other folder gets a PNG drawn at the folder's size. An SVG "
     "picture therefore gives the sharpest icon in every size.\n",
     {}},
    {"Method Two:\n", {"bold"}},
    {"An SVG of the theme is replaced only by an SVG picture: with a PNG picture the theme "
     "keeps its SVG, which the desktop uses at the large sizes. The preview pane and a "
     "message at the replacement say so before you save. Folders of symbolic icons are left "
     "alone. A PNG of the theme can be replaced by a PNG or by an SVG picture.\n",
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
  GtkWidget *close = builder_widget(builder.get(), "button1");
  builder.reset();

  gtk_window_set_title(GTK_WINDOW(window), g_dgettext("gtk20", "Help"));
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(textview), GTK_WRAP_WORD);
  /* a text to read: the arrow keys scroll it, and typing cannot change it */
  gtk_text_view_set_editable(GTK_TEXT_VIEW(textview), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(textview), FALSE);
  /* Enter and Escape close it */
  add_dialog_keys(window, close);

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
      GTK_WINDOW(mwindow), "program-name", "ikonel", "version", IKONEL_VERSION, "comments",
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
