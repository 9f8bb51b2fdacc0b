/* How drop, revert, undo and redo change an icon: as steps of this session's
   history, after which the title, Save, Revert, Undo and Redo follow the
   unsaved replacements. */
#ifndef IKONEL_ICONS_UNSAVED_H
#define IKONEL_ICONS_UNSAVED_H

#include <gtk/gtk.h>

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

/* Gives the icon of row iter of the store this look, as one step that Undo
   takes back. */
void change_icon(GtkTreeIter *iter, const IconLook &look);
/* The same in a batch of changes, each a step of its own, which
   end_icon_changes() ends: the title and the bars are brought up to date
   once, so that many changes cost no more than their rows. */
void change_icon_in_batch(GtkTreeIter *iter, const IconLook &look);
void end_icon_changes(void);

/* The rows of the store that Revert acts on: the selected icons that are
   replaced; with none selected, the icon replaced last. */
std::vector<GtkTreeIter> revert_targets(void);

/* The title's marker, Save, Revert, Undo, Redo and the status line as the
   unsaved replacements and the history are now. */
void show_unsaved_state(void);

#endif
