/* Work on many icons at once (Recolour, Replace by names) shown on the
   status line as it goes, with a Cancel button beside it; Escape in the main
   window cancels too. */
#ifndef IKONEL_ICONS_BULK_PROGRESS_H
#define IKONEL_ICONS_BULK_PROGRESS_H

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "util/text.h"

class BulkProgress {
 public:
  /* Shows text at once; cancel runs on the main thread when the user
     cancels, at most once. */
  BulkProgress(const std::string &text, std::function<void()> cancel);
  ~BulkProgress();
  BulkProgress(const BulkProgress &) = delete;
  BulkProgress &operator=(const BulkProgress &) = delete;

  /* "<doing> done of total…", shown at most every tenth of a second but
     always the first time and at the end. */
  void count(const char *doing, int done, int total);
  /* From here on the work completes: Cancel goes. */
  void completing();

 private:
  void show(const std::string &text);
  static void on_cancel_clicked(GtkButton *, gpointer self);
  static gboolean on_key_press(GtkWidget *, GdkEventKey *event, gpointer self);
  void cancel();

  std::function<void()> cancel_;
  GtkWidget *statusbar_ = nullptr;
  GtkWidget *button_ = nullptr;
  guint context_ = 0;
  gulong key_handler_ = 0;
  gint64 shown_ = 0;
};

#endif
