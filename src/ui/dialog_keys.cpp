/* Enter and Escape in the program's own windows. */
#include "ui/dialog_keys.h"

#include <gdk/gdkkeysyms.h>

namespace {

bool is_enter(guint keyval)
{
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

/* A focused push button takes Enter itself, as it does in a dialog. */
bool focus_takes_enter(GtkWidget *window)
{
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
  return focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus);
}

gboolean on_dialog_key_press(GtkWidget *window, GdkEventKey *event, gpointer user_data)
{
  guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers) return FALSE;
  if (event->keyval == GDK_KEY_Escape) {
    close_window(window);
    return TRUE;
  }
  GtkWidget *button = GTK_WIDGET(user_data);
  if (!button || !is_enter(event->keyval) || focus_takes_enter(window)) return FALSE;
  if (gtk_widget_is_sensitive(button)) gtk_widget_activate(button);
  return TRUE;
}

}  // namespace

void add_dialog_keys(GtkWidget *window, GtkWidget *default_button)
{
  if (default_button) {
    gtk_widget_set_can_default(default_button, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), default_button);
  }
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_dialog_key_press), default_button);
}

void close_window(GtkWidget *window)
{
  GdkWindow *drawable = gtk_widget_get_window(window);
  if (!drawable) return;
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(drawable));
  event->any.send_event = TRUE;
  /* a delete-event that no handler stops destroys the window */
  gtk_main_do_event(event);
  gdk_event_free(event);
}
