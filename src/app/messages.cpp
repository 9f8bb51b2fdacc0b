/* Info bars in the status bar, error reports, and the two ways out. */
#include <string>

#include "app/callbacks.h"
#include "app/glib_holders.h"

void show_message(const char *message, GtkMessageType message_type)
{
  GtkWidget *bar = gtk_info_bar_new_with_buttons(GTK_STOCK_CLOSE, GTK_RESPONSE_OK, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), message_type);
  GtkWidget *label = gtk_label_new(message);
  gtk_widget_show(label);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  GtkWidget *statusbar = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "statusbar"));
  gtk_container_add(GTK_CONTAINER(statusbar), bar);
  g_signal_connect(bar, "response", G_CALLBACK(gtk_widget_hide), nullptr);
  gtk_widget_show(bar);
}

/* GLib aborts on its error level, so reports go to the critical level and
   the operation that raised them returns on its own. */
void report_error(const char *text)
{
  g_log(G_LOG_DOMAIN, G_LOG_LEVEL_CRITICAL, "%s", text);
  if (!mwindow) return;
  std::string shown(text);
  if (!shown.empty() && shown.back() == '\n') shown.pop_back();
  show_message(shown.c_str(), GTK_MESSAGE_ERROR);
}

void _display_message(const char *message, GError *error)
{
  GCharPtr text(g_strdup_printf("%s:%s\n", message, error->message));
  report_error(text.get());
}

gboolean delete_event(GtkWidget *, GdkEvent *, gpointer)
{
  if (is_busy()) return TRUE;
  if (!title_has_marker()) return FALSE;

  GtkWidget *save = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "save"));
  GtkWidget *dialog =
      gtk_dialog_new_with_buttons(nullptr, GTK_WINDOW(mwindow),
                                  GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                  GTK_STOCK_SAVE, 0, GTK_STOCK_QUIT, 1, nullptr);
  GtkWidget *label = gtk_label_new("Quit without saving?");
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label, TRUE, TRUE,
                     0);
  gtk_widget_set_size_request(dialog, 270, 130);
  gtk_widget_show_all(dialog);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);

  if (response == 0) {
    gtk_widget_activate(save);
    return TRUE;
  }
  free_globals();
  return FALSE;
}

void on_quit_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) return;
  free_globals();
  gtk_main_quit();
}

namespace {

std::string joined(const std::string &headline, const std::vector<std::string> &details)
{
  std::string text = headline;
  for (const std::string &line : details) text += "\n" + line;
  return text;
}

}  // namespace

void report_failure(const std::string &headline, const std::vector<std::string> &details)
{
  show_message(joined(headline, details).c_str(), GTK_MESSAGE_ERROR);
}

void report_warning(const std::string &headline, const std::vector<std::string> &details)
{
  show_message(joined(headline, details).c_str(), GTK_MESSAGE_WARNING);
}

void report_done(const std::string &headline, const std::string &)
{
  show_message(headline.c_str(), GTK_MESSAGE_INFO);
}

void report_refusal(const std::string &why)
{
  show_message(why.c_str(), GTK_MESSAGE_WARNING);
}

void clear_messages(void) {}

void update_status(void) {}
