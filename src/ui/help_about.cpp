/* Help > Help and Help > About. */
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/callbacks.h"
#include "ui/definitions/ikonel_help_ui.h"
#include "ui/dialog_keys.h"
#include "util/glib_holders.h"

namespace {

// Builds the Help window and shows the About dialog. The table of styled pieces goes through
// fill_help into a text buffer, and its headings also become rows of a two-level tree, tied to the
// text by named marks. Choosing a row scrolls to its mark, while the search entry casefolds the
// same buffer and selects a match in it. The window is sized from the font first and then placed
// beside the main window, since the placing reads back the height that the sizing stored. The main
// window's object data holds the open Help, so a second call finds it.
struct HelpPiece {
  const char *text;
  // Slots left out are null, so {} means plain text. A name used here has to be one of the tags
  // that fill_help creates in the buffer.
  const char *tags[4];
};

/* By what the user wants to do: the blue headings are the tasks. */
const HelpPiece help_text[] = {
    {"IKONEL HELP\n", {"bold", "big", "blue", "center"}},
    {"Introduction\n", {"bold", "blue"}},
    {"ikonel changes the icons of freedesktop icon themes. You open a theme and one of its "
     "contexts (Places, Applications, ...), replace icons with pictures of your own or "
     "recolour them, and save them in every size the theme has. File > New asks which of "
     "two ways to work.\n",
     {}},
    {"Method One:\n", {"bold"}},
    {"Make a new theme from this one. Saving writes only the icons you replaced, in every size "
     "folder that the theme you "
     "opened (the reference theme) has for the context, as a new theme among your own icons "
     "or into a folder you choose. The reference theme itself is not changed.\n",
     {}},
    {"Method Two:\n", {"bold"}},
    {"Change this theme itself. Saving overwrites the files of the icons you replaced, in every "
     "size folder of the "
     "theme that has them; it never adds an icon that the theme does not have. For a theme "
     "you may not change, such as one of the system's, the icons go into a copy of your own "
     "that the desktop uses instead. Each file is kept before it is overwritten.\n",
     {}},
    {"Change a folder icon\n", {"bold", "blue"}},
    {"Choose File > New (Ctrl+N), pick a method and press OK. Choose File > Open (Ctrl+O), "
     "pick a theme and its Places context and press OK; File > Open Recent opens one of the "
     "last ten again. Drag a picture from your file manager onto the icon, or select it and "
     "press Enter (Edit > Replace..., Ctrl+R) to choose a picture. The pane on the right "
     "shows what a save will write in each size. Choose File > Save (Ctrl+S): in Method One "
     "the Save window asks for the new theme's name and where it goes; Method Two writes at "
     "once.\n",
     {}},
    {"Find an icon:\n", {"bold"}},
    {"Type part of its name: the filter bar above the icons (Ctrl+F) keeps only the icons "
     "whose names or aliases contain it, and Enter goes to the icon of that very name. "
     "Replaced only keeps the icons you have replaced. View > Zoom In (Ctrl+plus), Zoom Out "
     "(Ctrl+minus) and Normal Size (Ctrl+0) change the size of the pictures.\n",
     {}},
    {"Replace many at once:\n", {"bold"}},
    {"Choosing several pictures, or dropping several or a whole folder, replaces every icon "
     "that has the name of one of the pictures.\n",
     {}},
    {"Recolour a theme\n", {"bold", "blue"}},
    {"Select the icons to recolour, or select none to recolour those the filter shows, and "
     "choose Edit > Recolour... (Ctrl+Shift+C). Type a colour such as #ffe680 and press "
     "Enter; each size is recoloured from its own picture, and the theme's own colour "
     "variants are offered first where it has them. Save as for any replacement.\n",
     {}},
    {"Share a theme\n", {"bold", "blue"}},
    {"A theme made in Method One is a folder of its own: File > My Themes... lists the themes "
     "you made and exports one to give to others. File > Save Recipe... keeps your changes in "
     "a small file that File > Open Recipe... (or ikonel --apply on the command line) applies "
     "to the theme again, after an update of it or on another computer.\n",
     {}},
    {"Make the desktop use a theme\n", {"bold", "blue"}},
    {"File > Use as My Icon Theme makes the theme on view the icon theme of your desktop. "
     "Method Two saves are seen by running programs at once.\n",
     {}},
    {"Take changes back\n", {"bold", "blue"}},
    {"Before you save, Edit > Revert (Ctrl+Shift+R) puts back the selected icon's picture, "
     "and Edit > Undo (Ctrl+Z) takes back the last change. After a Method Two save, File > "
     "Restore Originals... puts back the theme's own files.\n",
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

/* Wide enough for a comfortable line of text, as tall as the main window. */
const int HELP_TEXT_CHARS = 66;
// The floor for narrowing: Help takes less than its wanted width beside the main window only down
// to this many characters.
const int HELP_LEAST_CHARS = 40;
// Gives the height when the main window is not realized yet or is lower than this.
const int HELP_SMALLEST_LINES = 20;
/* between the main window and Help */
const int HELP_GAP = 8;

// Column numbers of the contents store; the last is their count, which gtk_tree_store_new takes,
// so a new column goes before it and needs its type added there.
enum { CONTENTS_TITLE, CONTENTS_MARK, CONTENTS_COLUMNS };

bool has_tag(const HelpPiece &piece, const char *name)
{
  // Pieces with fewer than four tags have null slots, which are passed over.
  for (const char *tag : piece.tags)
    if (tag && g_strcmp0(tag, name) == 0) return true;
  return false;
}

/* A heading's words without its colon and line end. */
std::string heading_title(const char *text)
{
  // "Method One:\n" loses first the line end and then the colon, giving "Method One"; a text of
  // nothing but these characters would give an empty title.
  std::string title(text);
  while (!title.empty() && (title.back() == '\n' || title.back() == ':')) title.pop_back();
  return title;
}

/* Fills the text and the contents list: the blue headings are sections, the
   bold ones under them their parts; each row names the mark of its heading. */
void fill_help(GtkTextBuffer *buffer, GtkTreeStore *contents)
{
  // The tags have to be in the buffer before the loop applies them by name. A tag table takes a
  // name once, so a buffer is filled only once.
  gtk_text_buffer_create_tag(buffer, "bold", "weight", PANGO_WEIGHT_BOLD, nullptr);
  // Sizes are in Pango units, so this is 10 points.
  gtk_text_buffer_create_tag(buffer, "big", "size", 10 * PANGO_SCALE, nullptr);
  gtk_text_buffer_create_tag(buffer, "blue", "foreground", "blue", nullptr);
  gtk_text_buffer_create_tag(buffer, "center", "justification", GTK_JUSTIFY_CENTER, nullptr);

  GtkTextIter iter;
  // Each insert moves this iterator to the end of what it inserted, so it stays the place where
  // the next piece goes.
  gtk_text_buffer_get_iter_at_offset(buffer, &iter, 0);
  GtkTreeIter section;
  bool in_section = false;
  int marks = 0;
  for (const HelpPiece &piece : help_text) {
    // The title "IKONEL HELP" is blue too, but centred, and so gets no row. "Introduction" is blue
    // and not centred: a section. "Method One:" is bold without blue: a part of the section before
    // it.
    const bool is_section = has_tag(piece, "blue") && !has_tag(piece, "center");
    // Without in_section, a bold piece ahead of the first section would use the section iterator
    // before it is set.
    const bool is_part = in_section && has_tag(piece, "bold") && !has_tag(piece, "blue");
    if (is_section || is_part) {
      // Numbered rather than named by title, because "Method One:" and "Method Two:" each head two
      // parts. "Introduction" gets heading-0 and the "Method One:" under it heading-1.
      std::string mark = "heading-" + std::to_string(marks++);
      // Left gravity (TRUE) keeps the mark in front of the heading inserted at this very place;
      // with right gravity it would slide to the heading's end.
      gtk_text_buffer_create_mark(buffer, mark.c_str(), &iter, TRUE);
      GtkTreeIter row;
      // A null parent makes a top-level row, and -1 appends. The store copies both strings, so the
      // temporaries may go after the call.
      gtk_tree_store_insert_with_values(contents, &row, is_section ? nullptr : &section, -1,
                                        CONTENTS_TITLE, heading_title(piece.text).c_str(),
                                        CONTENTS_MARK, mark.c_str(), -1);
      if (is_section) {
        // Iterators of a GtkTreeStore stay valid while their row exists, so this copy can serve as
        // parent for the parts that follow.
        section = row;
        in_section = true;
      }
    }
    // Inserting invalidates other iterators into the buffer, so the start of the piece is kept as
    // an unnamed mark and read back afterwards.
    GtkTextMark *start = gtk_text_buffer_create_mark(buffer, nullptr, &iter, TRUE);
    gtk_text_buffer_insert(buffer, &iter, piece.text, -1);
    GtkTextIter from;
    gtk_text_buffer_get_iter_at_mark(buffer, &from, start);
    for (const char *tag : piece.tags)
      if (tag) gtk_text_buffer_apply_tag_by_name(buffer, tag, &from, &iter);
    // Only the named heading marks are needed later.
    gtk_text_buffer_delete_mark(buffer, start);
  }
}

/* Choosing a row of the contents brings its heading to the top of the text. */
void on_contents_changed(GtkTreeSelection *selection, gpointer user_data)
{
  GtkTextView *text = GTK_TEXT_VIEW(user_data);
  GtkTreeModel *model = nullptr;
  GtkTreeIter row;
  // The signal can also come when no row is selected; the text then stays where it is.
  if (!gtk_tree_selection_get_selected(selection, &model, &row)) return;
  gchar *raw = nullptr;
  // The model hands out a new copy of the string, which the holder below takes over.
  gtk_tree_model_get(model, &row, CONTENTS_MARK, &raw, -1);
  GCharPtr name(raw);
  GtkTextMark *mark = gtk_text_buffer_get_mark(gtk_text_view_get_buffer(text), name.get());
  // Alignment is on with a vertical value of 0.0, which puts the heading at the top edge.
  // Scrolling to a mark also works while the heights of the lines are still being computed, as
  // when Help has just opened.
  if (mark) gtk_text_view_scroll_to_mark(text, mark, 0.0, TRUE, 0.0, 0.0);
}

void show_contents(GtkWidget *tree, GtkTreeStore *contents, GtkWidget *text)
{
  GtkTreeView *view = GTK_TREE_VIEW(tree);
  // The view takes its own reference to the store, so the caller may drop its one.
  gtk_tree_view_set_model(view, GTK_TREE_MODEL(contents));
  gtk_tree_view_insert_column_with_attributes(view, -1, "", gtk_cell_renderer_text_new(), "text",
                                              CONTENTS_TITLE, nullptr);
  // Opens just the rows present now, so the store has to be filled before this.
  gtk_tree_view_expand_all(view);
  GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_BROWSE);
  g_signal_connect(selection, "changed", G_CALLBACK(on_contents_changed), text);
}

/* Finding a word in Help: the next place after the one shown (from the top
   again after the last) is selected and brought into view; the entry turns
   red while the text has it nowhere. */
void find_in_help(GtkEntry *entry, GtkTextView *text, bool next)
{
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(text);
  // The search ignores case by folding both sides: "SVG" and "svg" find the same places.
  GCharPtr wanted(g_utf8_casefold(gtk_entry_get_text(entry), -1));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  GCharPtr all(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
  GCharPtr folded(g_utf8_casefold(all.get(), -1));
  // Null brings back the style's own colour. It comes before the check for an empty entry, so that
  // clearing a failed search also clears the red.
  gtk_widget_modify_text(GTK_WIDGET(entry), GTK_STATE_NORMAL, nullptr);
  // An empty string would match everywhere; the selection is left alone instead.
  if (!*wanted.get()) return;
  /* the casefolded text has the characters of the text, each of one or more bytes */
  GtkTextIter from, to;
  // With nothing selected both iterators are at the cursor, which filling the buffer has left at
  // the end of the text; the first search therefore wraps round to the first match.
  gtk_text_buffer_get_selection_bounds(buffer, &from, &to);
  // While typing, the match shown may match again: with "ic" selected at 40, "ico" is tried from
  // 40 on. Enter starts at 41 and so moves past it.
  const long after = next ? gtk_text_iter_get_offset(&from) + 1 : gtk_text_iter_get_offset(&from);
  const char *text_start = folded.get();
  const char *found = nullptr;
  // Stepping on by one byte may land inside a character, but a valid UTF-8 search text cannot
  // match from there.
  for (const char *at = strstr(text_start, wanted.get()); at; at = strstr(at + 1, wanted.get())) {
    // strstr works in bytes and text iterators in characters, so the position is converted before
    // it is compared.
    if (g_utf8_pointer_to_offset(text_start, at) >= after) {
      found = at;
      break;
    }
    if (!found) found = at; /* the first, should none come after */
  }
  if (!found) {
    // The selection stays on the last match, so the search goes on from there once the word is
    // corrected.
    GdkColor red;
    gdk_color_parse("#c00000", &red);
    gtk_widget_modify_text(GTK_WIDGET(entry), GTK_STATE_NORMAL, &red);
    return;
  }
  const long offset = g_utf8_pointer_to_offset(text_start, found);
  GtkTextIter match, match_end;
  gtk_text_buffer_get_iter_at_offset(buffer, &match, int(offset));
  gtk_text_buffer_get_iter_at_offset(buffer, &match_end,
                                     int(offset + g_utf8_strlen(wanted.get(), -1)));
  // The start of this selection is where the next call begins to look.
  gtk_text_buffer_select_range(buffer, &match, &match_end);
  // Without alignment the text scrolls only as far as needed to bring the match inside a margin of
  // a tenth of the view.
  gtk_text_view_scroll_to_iter(text, &match, 0.1, FALSE, 0.0, 0.0);
}

void add_search(GtkWidget *window, GtkWidget *text)
{
  GtkWidget *box = gtk_hbox_new(FALSE, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  GtkWidget *label = gtk_label_new_with_mnemonic("_Search:");
  GtkWidget *entry = gtk_entry_new();
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  gtk_widget_set_tooltip_text(entry, "Enter finds the next place");
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, TRUE, TRUE, 0);
  // The definition has to give the window a box as its child; the search row is packed into it and
  // then moved to the top.
  GtkWidget *vbox = gtk_bin_get_child(GTK_BIN(window));
  gtk_box_pack_start(GTK_BOX(vbox), box, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(vbox), box, 0);
  // The key handler's user data is already the text view, so it finds the entry through the
  // window.
  g_object_set_data(G_OBJECT(window), "helpsearch", entry);
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast; that
  // works only while it captures nothing.
  g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable *editable, gpointer data) {
                     find_in_help(GTK_ENTRY(editable), GTK_TEXT_VIEW(data), false);
                   }),
                   text);
  /* Enter in the search finds the next place rather than closing Help: the
     window has the key before the keys that close it */
  g_signal_connect(
      window, "key-press-event",
      G_CALLBACK(+[](GtkWidget *window, GdkEventKey *event, gpointer data) -> gboolean {
        GtkWidget *search = GTK_WIDGET(g_object_get_data(G_OBJECT(window), "helpsearch"));
        const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
        // FALSE lets the key go on to the handler of add_dialog_keys, so Enter outside the entry
        // still reaches the close button.
        if (!enter || gtk_window_get_focus(GTK_WINDOW(window)) != search) return FALSE;
        find_in_help(GTK_ENTRY(search), GTK_TEXT_VIEW(data), true);
        return TRUE;
      }),
      text);
}

/* The width Help would have, and the least it is narrowed to beside the main window. */
struct HelpWidth {
  // Both in pixels, without the window manager's frame.
  int wanted = 0, least = 0;
};

/* The text's width and the main window's height, in what the font needs. */
HelpWidth size_to_text(GtkWidget *window, GtkWidget *text, GtkWidget *contents)
{
  PangoContext *context = gtk_widget_get_pango_context(text);
  PangoFontMetrics *metrics = pango_context_get_metrics(
      context, gtk_widget_get_style(text)->font_desc, pango_context_get_language(context));
  // Font metrics are in Pango units; PANGO_PIXELS rounds them to whole pixels.
  const int char_width = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics));
  const int line = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                                pango_font_metrics_get_descent(metrics));
  pango_font_metrics_unref(metrics);

  GtkRequisition list;
  // Asked after show_contents, when the list has its rows and they are expanded, so that its width
  // can allow for the titles.
  gtk_widget_size_request(contents, &list);
  /* the margins, the scroll bar and the pane's handle */
  const int around = 40;
  // With a list 150 pixels wide and characters of 8, wanted is 150 + 528 + 40 = 718 and least is
  // 150 + 320 + 40 = 510.
  HelpWidth width{list.width + HELP_TEXT_CHARS * char_width + around,
                  list.width + HELP_LEAST_CHARS * char_width + around};
  int height = HELP_SMALLEST_LINES * line;
  // Before the main window is realized its allocation says nothing about its real height.
  if (gtk_widget_get_realized(mwindow)) height = std::max(height, mwindow->allocation.height);
  GdkScreen *screen = gtk_widget_get_screen(window);
  // Only the wanted width is held to the screen; the placing takes the smaller of the two where it
  // falls back on least.
  width.wanted = std::min(width.wanted, gdk_screen_get_width(screen) - 2 * HELP_GAP);
  height = std::min(height, gdk_screen_get_height(screen) - 2 * HELP_GAP);
  // The height is not returned: place_beside_main_window reads it back from this default size.
  gtk_window_set_default_size(GTK_WINDOW(window), width.wanted, height);
  return width;
}

/* Beside the main window, at its top, on the side with room (narrower down to
   width.least when neither has the whole width); over it only when neither
   side has room for that, then as little as it can. */
void place_beside_main_window(GtkWidget *window, HelpWidth width)
{
  GdkWindow *main = gtk_widget_get_window(mwindow);
  // Without a main window on screen, Help keeps the size from size_to_text and the window manager
  // chooses its place.
  if (!main) return;
  GdkRectangle frame;
  gdk_window_get_frame_extents(main, &frame);
  GdkScreen *screen = gtk_widget_get_screen(mwindow);
  GdkRectangle area;
  // Measures the monitor the main window is on, so that Help does not open across the edge to
  // another one.
  gdk_screen_get_monitor_geometry(screen, gdk_screen_get_monitor_at_window(screen, main), &area);
  /* the window manager's frame of Help is taken to be that of the main window */
  const int frame_width = frame.width - mwindow->allocation.width;
  const int frame_height = frame.height - mwindow->allocation.height;
  int unused = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window), &unused, &height);

  // The room left for Help's inside, its frame taken off. On a monitor 1920 wide, with the main
  // window's frame at 100, 1000 wide, and 10 of borders, right is 1920 - 1108 - 10 = 802 and left
  // is 100 - 8 - 10 = 82; a wanted 718 goes to the right at x = 1108.
  const int right = area.x + area.width - (frame.x + frame.width + HELP_GAP) - frame_width;
  const int left = frame.x - HELP_GAP - area.x - frame_width;
  int inner = width.wanted, x = 0;
  if (right >= inner) {
    x = frame.x + frame.width + HELP_GAP;
  } else if (left >= inner) {
    // Counts back from the main window so that Help's right border ends HELP_GAP before it.
    x = frame.x - HELP_GAP - inner - frame_width;
  } else if (std::max(left, right) >= width.least) {
    // Help takes the whole room of the wider side, the right one when they are equal. On the left
    // that room begins at the monitor's edge.
    inner = std::max(left, right);
    x = right >= left ? frame.x + frame.width + HELP_GAP : area.x;
  } else {
    /* no room beside: as narrow as it reads, against the screen's edge on
       the side where more of the main window is left in view */
    inner = std::min(inner, width.least);
    x = right >= left ? area.x + area.width - inner - frame_width : area.x;
  }
  gtk_window_set_default_size(GTK_WINDOW(window), inner, height);
  // Level with the main window's top, but moved up when the bottom would leave the monitor: at 500
  // on a height of 1080, a Help of 700 with 30 of frame goes to 350. The outer max keeps the title
  // bar in view if Help is taller than the monitor.
  int y = std::max(area.y, std::min(frame.y, area.y + area.height - height - frame_height));
  // The move places the corner of the frame, which is why the sums above include the borders.
  gtk_window_move(GTK_WINDOW(window), std::max(area.x, x), y);
}

}  // namespace

// Builds the window from its definition, fills it, and shows it only once it has its size and
// place, so that it does not jump on screen.
void on_help_activate(GtkMenuItem *, gpointer)
{
  /* one Help: F1 again brings it forward */
  GtkWidget *open = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "helpwindow"));
  if (open) {
    gtk_window_present(GTK_WINDOW(open));
    return;
  }
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  // Nothing is stored on failure, so the next call tries again.
  if (!add_definition(builder.get(), ikonel_help_ui)) return;
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *window = builder_widget(builder.get(), "window1");
  GtkWidget *textview = builder_widget(builder.get(), "textview1");
  GtkWidget *contents = builder_widget(builder.get(), "contents");
  GtkWidget *close = builder_widget(builder.get(), "button1");
  // GTK itself holds a top-level window, and the window holds its children, so the pointers taken
  // above outlive the builder.
  builder.reset();

  gtk_window_set_title(GTK_WINDOW(window), g_dgettext("gtk20", "Help"));
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(textview), GTK_WRAP_WORD);
  /* a text to read: the arrow keys scroll it, and typing cannot change it */
  gtk_text_view_set_editable(GTK_TEXT_VIEW(textview), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(textview), FALSE);
  /* Enter and Escape close it, but for Enter in the search */
  add_search(window, textview);
  // Has to follow add_search: handlers run in the order they were connected, and the search's TRUE
  // stops the key before this one would press the close button.
  add_dialog_keys(window, close);

  GObjectPtr<GtkTreeStore> sections(
      gtk_tree_store_new(CONTENTS_COLUMNS, G_TYPE_STRING, G_TYPE_STRING));
  fill_help(gtk_text_view_get_buffer(GTK_TEXT_VIEW(textview)), sections.get());
  show_contents(contents, sections.get(), textview);

  // The pointer holds no reference, so the destroy handler below has to clear it; otherwise the
  // next F1 would present a dead window.
  g_object_set_data(G_OBJECT(mwindow), "helpwindow", window);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) {
                     // Help may go when mwindow is already null, and then there is nothing to
                     // clear.
                     if (mwindow) g_object_set_data(G_OBJECT(mwindow), "helpwindow", nullptr);
                   }),
                   nullptr);
  // size_to_text runs first, as an argument, so the default height is set by the time the placing
  // asks for it.
  place_beside_main_window(window, size_to_text(window, textview, contents));
  gtk_widget_show_all(window);
  /* the text has the focus: the arrow keys scroll it */
  gtk_widget_grab_focus(textview);
}

// GTK keeps one About dialog for the parent window and presents it again on later calls. The
// arguments are pairs of property and value, ended by the null pointer, which must stay last; the
// authors array needs its own null end too.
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
