/* How drop, revert, undo and redo change an icon: as steps of this session's
   history, after which the title, Save, Revert, Undo and Redo follow the
   unsaved replacements. */
#ifndef IKONEL_ICONS_UNSAVED_H
#define IKONEL_ICONS_UNSAVED_H

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/glib_holders.h"

struct TreePathDeleter {
  void operator()(GtkTreePath *path) const { gtk_tree_path_free(path); }
};
using TreePathPtr = std::unique_ptr<GtkTreePath, TreePathDeleter>;

struct RowReferenceDeleter {
  void operator()(GtkTreeRowReference *row) const { gtk_tree_row_reference_free(row); }
};
using RowReferencePtr = std::unique_ptr<GtkTreeRowReference, RowReferenceDeleter>;

/* What one icon shows. */
struct IconLook {
  GObjectPtr<GdkPixbuf> picture;
  std::string replacement; /* the file it shows, empty for the theme's own */
  gboolean used = FALSE;   /* replaced and not saved since */
};

/* One action of the user (a drop, a Replace, a Recolour, a Revert, an opened
   recipe): whatever icons it changes from its start to its end are one step
   of the history, which Undo takes back whole and the Edit menu names by
   verb ("Undo Recolour of 1,874 Icons", "Redo Replace of user-home").  The
   title, the bars, the status line and the view follow once, at its end, so
   that thousands of changes cost no more than their rows.  Work that goes on over
   several turns of the main loop holds its action until it is done; an
   action begun while another is open joins it (a recipe's replacements are
   the recipe's step). */
class IconAction {
 public:
  explicit IconAction(const std::string &verb);
  ~IconAction();
  IconAction(const IconAction &) = delete;
  IconAction &operator=(const IconAction &) = delete;

  /* Gives the icon of row iter of the store this look. */
  void change(GtkTreeIter *iter, const IconLook &look);
  /* The title, Save and the status line as the changes so far leave them,
     for long work that shows how far it is. */
  void show_progress();
};

/* Gives one icon this look, as one action of the user named by verb. */
void change_icon(GtkTreeIter *iter, const IconLook &look, const std::string &verb);

/* The rows of the store that Revert acts on: the selected icons that are
   replaced; with none selected, the icon replaced last. */
std::vector<GtkTreeIter> revert_targets(void);

/* The title's marker, Save, Revert, Undo, Redo and the status line as the
   unsaved replacements and the history are now. */
void show_unsaved_state(void);

#endif
