/* The New window: choosing the working method. */
#include "app/callbacks.h"
#include "ui/definitions/ikonel_new_ui.h"
#include "ui/dialog_keys.h"
#include "util/glib_holders.h"

// Asks in a modal window which of the two working methods to use. OK passes the first radio button
// to initialize_method, which stores its state in method1 and refreshes the status; Cancel only
// destroys the window. This function returns while the window is still open, so the choice arrives
// later through the signals.
void on_new_activate(GtkMenuItem *, gpointer)
{
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  if (!add_definition(builder.get(), ikonel_new_ui)) return;
  gtk_builder_connect_signals(builder.get(), nullptr);
  GtkWidget *window = builder_widget(builder.get(), "window1");
  GtkWidget *method_one_button = builder_widget(builder.get(), "radiobutton1");
  GtkWidget *ok_button = builder_widget(builder.get(), "button1");
  GtkWidget *cancel_button = builder_widget(builder.get(), "cancelbutton");
  gtk_button_set_label(GTK_BUTTON(method_one_button), method_title(true).c_str());
  GtkWidget *method_two_button = builder_widget(builder.get(), "radiobutton2");
  gtk_button_set_label(GTK_BUTTON(method_two_button), method_title(false).c_str());
  // The window lives on without the builder, as GTK holds its top-level windows.
  builder.reset();

  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(mwindow));
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_title(GTK_WINDOW(window), g_dgettext("gtk20", "New"));
  /* no key or drop reaches the main window while it asks */
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);

  /* only OK changes the method: Cancel, Escape and the window manager's close keep it */
  g_signal_connect(ok_button, "clicked", G_CALLBACK(initialize_method), method_one_button);
  // Connected after initialize_method, and so run after it: the radio button has to be read before
  // the window is destroyed.
  g_signal_connect_swapped(ok_button, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  g_signal_connect_swapped(cancel_button, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  add_dialog_keys(window, ok_button);

  gtk_widget_show_all(window);
  set_widget_state("open", TRUE);
}

void initialize_method(GtkButton *, gpointer user_data)
{
  // One button is enough to ask: when the first is not active, method two is meant.
  method1 = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(user_data));
  update_status();
}
