/* The status line's progress of work on many icons, and its Cancel. */
#include "icons/bulk_progress.h"

#include <gdk/gdkkeysyms.h>

#include "app/callbacks.h"

namespace {

// Puts a message and a Cancel button on the main window's status bar for the lifetime of the
// object. The button and Escape both end in cancel(), and an empty cancel_ means there is nothing
// left to cancel. Without a window or status bar, statusbar_ stays null and the methods show
// nothing.
constexpr gint64 SHOWN_EVERY_US = 100 * 1000;

}  // namespace

BulkProgress::BulkProgress(const std::string &text, std::function<void()> cancel)
    : cancel_(std::move(cancel))
{
  if (!mwindow) return;
  statusbar_ = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "statusbar"));
  if (!statusbar_) return;
  context_ = gtk_statusbar_get_context_id(GTK_STATUSBAR(statusbar_), "bulk work");
  button_ = gtk_button_new_from_stock(GTK_STOCK_CANCEL);
  gtk_box_pack_end(GTK_BOX(statusbar_), button_, FALSE, FALSE, 0);
  gtk_widget_show(button_);
  g_signal_connect(button_, "clicked", G_CALLBACK(on_cancel_clicked), this);
  key_handler_ = g_signal_connect(mwindow, "key-press-event", G_CALLBACK(on_key_press), this);
  show(text);
}

BulkProgress::~BulkProgress()
{
  if (!statusbar_) return;
  // The window can outlive this object, and its handler holds a bare pointer to it.
  if (mwindow && key_handler_) g_signal_handler_disconnect(mwindow, key_handler_);
  if (button_) gtk_widget_destroy(button_);
  gtk_statusbar_pop(GTK_STATUSBAR(statusbar_), context_);
}

void BulkProgress::show(const std::string &text)
{
  if (!statusbar_) return;
  // Popping first keeps one message in this context instead of a growing stack.
  gtk_statusbar_pop(GTK_STATUSBAR(statusbar_), context_);
  gtk_statusbar_push(GTK_STATUSBAR(statusbar_), context_, text.c_str());
  shown_ = g_get_monotonic_time();
}

void BulkProgress::count(const char *doing, int done, int total)
{
  // For 500 icons, 0 and 500 always pass; 37 waits until 100 ms after the last text.
  if (done != total && done != 0 && g_get_monotonic_time() - shown_ < SHOWN_EVERY_US) return;
  show(std::string(doing) + " " + grouped(done) + " of " + grouped(total) + "\u2026");
}

void BulkProgress::completing()
{
  if (button_) gtk_widget_destroy(button_);
  // Keeps the destructor from destroying the button again.
  button_ = nullptr;
  cancel_ = nullptr;
}

void BulkProgress::cancel()
{
  // Emptied before the call, so a callback that cancels again or deletes this object does no harm.
  auto cancel = std::move(cancel_);
  cancel_ = nullptr;
  if (cancel) cancel();
}

void BulkProgress::on_cancel_clicked(GtkButton *, gpointer self)
{
  static_cast<BulkProgress *>(self)->cancel();
}

gboolean BulkProgress::on_key_press(GtkWidget *, GdkEventKey *event, gpointer self)
{
  BulkProgress *progress = static_cast<BulkProgress *>(self);
  if (event->keyval != GDK_Escape || !progress->cancel_) return FALSE;
  progress->cancel();
  return TRUE;
}
