/* The rows the icon view shows: a list of its own (a ShownModel) holding
   exactly the store's rows that the filter leaves.  Its rows persist, so the
   view reaches each of them at once when it lays them out (through a filter
   it counted its way to each, which grew with the square of the icons).  The
   list is refilled in slices when the filter changes, the view keeping what
   it shows until the new list is whole; it follows the store's changes one
   row at a time meanwhile. */
#ifndef IKONEL_ICONS_VIEW_ROWS_H
#define IKONEL_ICONS_VIEW_ROWS_H

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "icons/shown_model.h"
#include "util/glib_holders.h"

/* The view marks a drop's target with a row reference on its list: it goes
   before the list's rows change or the view is given another list. */
void forget_drop_target(GtkIconView *view);

class ViewRows {
 public:
  /* Whether a store row is shown; *alias, when set, is the line under its name. */
  using Visible = std::function<bool(GtkTreeModel *store, GtkTreeIter *row, std::string *alias)>;
  ViewRows(GtkIconView *view, GtkTreeModel *store, Visible visible);
  ~ViewRows();
  ViewRows(const ViewRows &) = delete;
  ViewRows &operator=(const ViewRows &) = delete;

  /* The view shows nothing, and the store's changes are not followed. */
  void detach();
  /* Fills a new list from the store; the view keeps the former list until
     fill() has put in every row. */
  void refill();
  /* Goes on filling until the monotonic time until (0: to the end); TRUE
     once the view shows the new list (or when none is being filled). */
  bool fill(gint64 until);
  /* Fills in slices at idle until the view shows the new list. */
  void fill_at_idle();
  bool filling() const { return bool(next_); }
  /* Whether the view shows a list, or one is being filled for it. */
  bool active() const { return attached_ || next_; }
  /* How many rows the view shows. */
  size_t shown_count() const { return attached_ ? size_t(shown_model_size(shown_.get())) : 0; }
  /* Called once the view shows another list, or a row more or less. */
  std::function<void()> shown_changed;

  /* Many rows of the store are about to change: the list follows them once
     release_changes() is called, row by row when they are few, else by a
     refill (the view reads the values from the store as it draws, and tells
     each row's change with a walk of all its items). */
  void hold_changes();
  void release_changes();

  /* The store row of a row of the view's list. */
  bool store_row(GtkTreeModel *shown, GtkTreeIter *shown_iter, GtkTreeIter *store_iter) const;
  /* The path in the view of a store row; nullptr when it is not shown. */
  GtkTreePath *view_path(GtkTreeIter *store_iter) const;

 private:
  using List = GObjectPtr<ShownModel>;
  List new_list() const;
  void show(List list);
  void follow_change(GtkTreeIter *store_iter);
  void start_over();

  static void on_row_inserted(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer);
  static void on_row_changed(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer);
  static void on_row_deleted(GtkTreeModel *, GtkTreePath *, gpointer);
  static void on_rows_reordered(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer, gpointer);

  GtkIconView *view_;
  GtkTreeModel *store_;
  Visible visible_;
  bool attached_ = false;
  List shown_;                 /* on view while attached_ */
  List next_;             /* being filled */
  GtkTreeIter next_at_{}; /* the next store row to read */
  bool next_more_ = false;
  guint idle_ = 0;
  gulong handlers_[4] = {};
  bool holding_ = false;
  std::vector<GtkTreeIter> held_; /* rows changed while holding, up to a few */
  bool held_many_ = false;
};

#endif
