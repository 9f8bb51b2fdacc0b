/* The one message area above the status bar, the status line, error reports,
   and the two ways out. */
#include <algorithm>
#include <string>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "util/glib_holders.h"
#include "util/text.h"

namespace {

enum { RESPONSE_OPEN_FOLDER = 1 };

/* Long details scroll; this many lines stay in view. */
const int details_lines_shown = 4;

GtkWidget *message_area(void)
{
  return GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "messagearea"));
}

/* A GTK 2 label wraps at a width it settles before it is given any, and the
   window grows to that.  Inside a scrolled window its request no longer
   widens the window; it is made to wrap at the width it is actually given. */
void wrap_to_given_width(GtkWidget *scrolled, GtkAllocation *given, gpointer user_data)
{
  GtkWidget *label = GTK_WIDGET(user_data);
  int max_lines = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(scrolled), "max-lines"));
  GtkWidget *vscrollbar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled));
  int scrollbar = 0;
  if (vscrollbar && gtk_widget_get_visible(vscrollbar)) {
    GtkRequisition bar;
    gtk_widget_size_request(vscrollbar, &bar);
    scrollbar = bar.width + 4;
  }
  int width = std::max(given->width - scrollbar - 2, 40);
  int old_width = 0;
  gtk_widget_get_size_request(label, &old_width, nullptr);
  if (old_width != width) gtk_widget_set_size_request(label, width, -1);

  GtkRequisition wanted;
  gtk_widget_size_request(label, &wanted);
  PangoLayout *layout = gtk_label_get_layout(GTK_LABEL(label));
  int lines = pango_layout_get_line_count(layout);
  int line_height = lines > 0 ? wanted.height / lines : wanted.height;
  int height = max_lines > 0 && lines > max_lines ? line_height * max_lines : wanted.height;
  int old_height = 0;
  gtk_widget_get_size_request(scrolled, nullptr, &old_height);
  if (old_height != height) gtk_widget_set_size_request(scrolled, -1, height);
}

/* The viewport paints its own background; it takes the bar's colour. */
void take_bar_colour(GtkWidget *viewport, GtkStyle *, gpointer user_data)
{
  GdkColor *wanted = &gtk_widget_get_style(GTK_WIDGET(user_data))->bg[GTK_STATE_NORMAL];
  /* the change sets the style again */
  if (gdk_color_equal(&gtk_widget_get_style(viewport)->bg[GTK_STATE_NORMAL], wanted)) return;
  gtk_widget_modify_bg(viewport, GTK_STATE_NORMAL, wanted);
}

/* Selectable, left-aligned text that wraps at the bar's width; with
   max_lines, longer text scrolls. */
GtkWidget *bar_text(GtkWidget *bar, const std::string &text, bool bold, int max_lines)
{
  GtkWidget *label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.0);
  gtk_widget_set_size_request(label, 40, -1);
  if (bold) {
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
  }

  GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  /* never used: the text is made exactly as wide as the bar */
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 max_lines > 0 ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
  gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scrolled), label);
  GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(scrolled));
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  g_signal_connect(viewport, "style-set", G_CALLBACK(take_bar_colour), bar);
  g_object_set_data(G_OBJECT(scrolled), "max-lines", GINT_TO_POINTER(max_lines));
  g_signal_connect(scrolled, "size-allocate", G_CALLBACK(wrap_to_given_width), label);
  gtk_widget_show_all(scrolled);
  return scrolled;
}

void open_folder(const std::string &folder)
{
  GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  GErrorPtr error;
  if (uri && gtk_show_uri(gtk_widget_get_screen(mwindow), uri.get(), gtk_get_current_event_time(),
                          out_ptr(error)))
    return;
  /* no handler known to the toolkit: the desktop's own opener */
  gchar *argv[] = {const_cast<gchar *>("xdg-open"), const_cast<gchar *>(folder.c_str()), nullptr};
  GErrorPtr spawn_error;
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    out_ptr(spawn_error)))
    return;
  GCharPtr shown(g_filename_display_name(folder.c_str()));
  report_failure("The folder could not be opened",
                 {std::string(shown.get()) + ": " + spawn_error->message});
}

/* The choices of report_offer answer with their index from here. */
constexpr gint RESPONSE_FIRST_CHOICE = 100;
using OfferAnswer = std::function<void(int)>;

void on_bar_response(GtkInfoBar *bar, gint response, gpointer)
{
  auto *answer = static_cast<OfferAnswer *>(g_object_get_data(G_OBJECT(bar), "answer"));
  if (answer && response >= RESPONSE_FIRST_CHOICE) {
    /* the answer may show a bar of its own: this one goes first */
    OfferAnswer held = *answer;
    gtk_widget_destroy(GTK_WIDGET(bar));
    held(response - RESPONSE_FIRST_CHOICE);
    return;
  }
  if (response == RESPONSE_OPEN_FOLDER) {
    const char *folder = static_cast<const char *>(g_object_get_data(G_OBJECT(bar), "folder"));
    open_folder(folder);
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(bar));
}

/* The newest message replaces the one shown before it. */
GtkWidget *show_bar(GtkMessageType type, const std::string &headline,
                    const std::vector<std::string> &details)
{
  if (!mwindow) return nullptr;
  clear_messages();
  GtkWidget *bar = gtk_info_bar_new_with_buttons(GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  GtkWidget *texts = gtk_vbox_new(FALSE, 4);
  gtk_box_pack_start(GTK_BOX(texts), bar_text(bar, headline, true, 0), FALSE, FALSE, 0);
  if (!details.empty()) {
    std::string joined;
    for (const std::string &line : details) joined += (joined.empty() ? "" : "\n") + line;
    gtk_box_pack_start(GTK_BOX(texts), bar_text(bar, joined, false, details_lines_shown), FALSE,
                       FALSE, 0);
  }
  gtk_widget_show(texts);
  gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), texts, TRUE, TRUE,
                     0);
  g_signal_connect(bar, "response", G_CALLBACK(on_bar_response), nullptr);
  gtk_box_pack_start(GTK_BOX(message_area()), bar, FALSE, FALSE, 0);
  gtk_widget_show(bar);
  return bar;
}

/* The bar says how the icons are: their next change takes it. */
const char OUTDATED_BY_CHANGES[] = "outdated-by-changes";

void mark_outdated_by_changes(GtkWidget *bar)
{
  g_object_set_data(G_OBJECT(bar), OUTDATED_BY_CHANGES, GINT_TO_POINTER(TRUE));
}

/* Older callers send one text: its first line is the headline. */
void show_text(GtkMessageType type, const std::string &text)
{
  size_t end = text.find('\n');
  std::vector<std::string> details;
  if (end != std::string::npos && end + 1 < text.size()) details.push_back(text.substr(end + 1));
  show_bar(type, text.substr(0, end), details);
}

}  // namespace

/* report_failure: what the user asked for did not (wholly) happen. */
void report_failure(const std::string &headline, const std::vector<std::string> &details)
{
  show_bar(GTK_MESSAGE_ERROR, headline, details);
}

/* report_warning: it happened, with a reservation the user should know. */
void report_warning(const std::string &headline, const std::vector<std::string> &details,
                    BarLife life)
{
  GtkWidget *bar = show_bar(GTK_MESSAGE_WARNING, headline, details);
  if (bar && life == BarLife::UNTIL_ICONS_CHANGE) mark_outdated_by_changes(bar);
}

/* report_done: it happened; folder is where the result can be seen. */
void report_done(const std::string &headline, const std::string &folder, BarChoice choice)
{
  GtkWidget *bar = show_bar(GTK_MESSAGE_INFO, headline, {});
  if (!bar) return;
  mark_outdated_by_changes(bar);
  if (!choice.label.empty()) {
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), choice.label.c_str(), RESPONSE_FIRST_CHOICE);
    g_object_set_data_full(G_OBJECT(bar), "answer",
                           new OfferAnswer([run = std::move(choice.run)](int) { run(); }),
                           [](gpointer data) { delete static_cast<OfferAnswer *>(data); });
  }
  if (folder.empty()) return;
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Open Folder", RESPONSE_OPEN_FOLDER);
  g_object_set_data_full(G_OBJECT(bar), "folder", g_strdup(folder.c_str()), g_free);
}

/* report_offer: a question the user may answer now or later. */
void report_offer(const std::string &headline, const std::vector<std::string> &choices,
                  std::function<void(int chosen)> answer)
{
  GtkWidget *bar = show_bar(GTK_MESSAGE_QUESTION, headline, {});
  if (!bar) return;
  /* the choices say it all: Close would be one more way to say "later" */
  GList *buttons =
      gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar))));
  for (GList *l = buttons; l; l = l->next) {
    gtk_widget_set_no_show_all(GTK_WIDGET(l->data), TRUE);
    gtk_widget_hide(GTK_WIDGET(l->data));
  }
  g_list_free(buttons);
  for (size_t i = 0; i < choices.size(); ++i)
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), choices[i].c_str(), RESPONSE_FIRST_CHOICE + gint(i));
  g_object_set_data_full(G_OBJECT(bar), "answer", new OfferAnswer(std::move(answer)),
                         [](gpointer data) { delete static_cast<OfferAnswer *>(data); });
}

/* report_refusal: the action was not run at all; why says what to do. */
void report_refusal(const std::string &why)
{
  GtkWidget *bar = show_bar(GTK_MESSAGE_WARNING, why, {});
  if (bar) mark_outdated_by_changes(bar);
}

void clear_outdated_bars(void)
{
  if (!mwindow) return;
  GList *bars = gtk_container_get_children(GTK_CONTAINER(message_area()));
  for (GList *l = bars; l; l = l->next)
    if (g_object_get_data(G_OBJECT(l->data), OUTDATED_BY_CHANGES))
      gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(bars);
}

void report_busy(void)
{
  const char *reason = busy_reason();
  std::string why = reason ? reason : "a save is running";
  why[0] = g_ascii_toupper(why[0]);
  report_refusal(why + ": try again when it ends.");
}

void clear_messages(void)
{
  if (!mwindow) return;
  GList *bars = gtk_container_get_children(GTK_CONTAINER(message_area()));
  for (GList *l = bars; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(bars);
}

void show_message(const char *message, GtkMessageType message_type)
{
  show_text(message_type, message);
}

/* What the user's files hold is reported at the message level: a warning or
   a critical would end the program under --g-fatal-warnings. */
void report_error(const char *text)
{
  g_message("%s", text);
  if (!mwindow) return;
  std::string shown(text);
  if (!shown.empty() && shown.back() == '\n') shown.pop_back();
  show_text(GTK_MESSAGE_ERROR, shown);
}

void _display_message(const char *message, GError *error)
{
  GCharPtr text(g_strdup_printf("%s:%s\n", message, error->message));
  report_error(text.get());
}

int read_icon_theme_or_report(std::vector<IconProperties> &array, const char *icon_theme)
{
  GErrorPtr error;
  int listed = read_icon_theme(array, icon_theme, out_ptr(error));
  if (error) _display_message("Read Error", error.get());
  return listed;
}

void update_status(int unsaved)
{
  if (!mwindow) return;
  const LoadedContext &loaded = loaded_context();
  /* File > New changes the method at once; the context on view keeps its own
     until the next one opens, and says so */
  const bool chosen_now = bool(method1) != loaded.method_one;
  std::string line = loaded.context.empty() ? "No theme open" : method_title(method1);
  if (!loaded.context.empty()) {
    if (chosen_now)
      line += std::string(", from the next context you open \xc2\xb7 this one: ") +
              (loaded.method_one ? "Method One" : "Method Two");
    GCharPtr theme(g_filename_display_basename(loaded.theme.c_str()));
    int icons = gtk_tree_model_iter_n_children(icon_model(), nullptr);
    /* each row is read: at tens of thousands, once is enough */
    if (unsaved < 0) unsaved = unsaved_count();
    /* while the filter leaves some out: "120 of 3679 icons" */
    const int shown = filtered_icon_count();
    std::string count = (shown >= 0 ? std::to_string(shown) + " of " : std::string()) +
                        std::to_string(icons) + (icons == 1 && shown < 0 ? " icon" : " icons");
    line += std::string(" \xc2\xb7 ") + theme.get() + " \xc2\xb7 " + loaded.context + " \xc2\xb7 " +
            count + " \xc2\xb7 " +
            (unsaved ? std::to_string(unsaved) + " unsaved" : "nothing unsaved");
    GList *selected = gtk_icon_view_get_selected_items(
        GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview")));
    if (selected) line += " \xc2\xb7 " + grouped(int(g_list_length(selected))) + " selected";
    g_list_free_full(selected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  }
  GtkStatusbar *statusbar = GTK_STATUSBAR(g_object_get_data(G_OBJECT(mwindow), "statusbar"));
  /* the line is asked for after every change of the rows: the same line
     again is not drawn again */
  const char *shown = static_cast<const char *>(g_object_get_data(G_OBJECT(statusbar), "where"));
  if (shown && line == shown) return;
  g_object_set_data_full(G_OBJECT(statusbar), "where", g_strdup(line.c_str()), g_free);
  guint where = gtk_statusbar_get_context_id(statusbar, "where");
  gtk_statusbar_pop(statusbar, where);
  gtk_statusbar_push(statusbar, where, line.c_str());
}

/* TRUE when the program may end now.  Closing wins over a context that is
   still loading, but only once the question about unsaved icons is
   answered: Cancel keeps the load running. */
static bool may_end(const char *before)
{
  if (is_busy() && !context_loading()) {
    report_busy();
    return false;
  }
  if (!confirm_discard(before)) return false;
  cancel_context_load();
  if (is_busy()) {
    report_busy();
    return false;
  }
  return true;
}

gboolean delete_event(GtkWidget *, GdkEvent *, gpointer)
{
  if (!may_end("closing")) return TRUE;
  free_globals();
  return FALSE;
}

void on_quit_activate(GtkMenuItem *, gpointer)
{
  if (!may_end("quitting")) return;
  free_globals();
  gtk_main_quit();
}
