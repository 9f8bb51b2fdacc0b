/* The rows the icon view shows, a list of the store's visible rows. */
#include "icons/view_rows.h"

#include <vector>

namespace {

/* The longest a slice of filling takes before the window answers again. */
const gint64 FILL_SLICE_US = 15000;

}  // namespace

void forget_drop_target(GtkIconView *view)
{
  GtkTreePath *target = nullptr;
  gtk_icon_view_get_drag_dest_item(view, &target, nullptr);
  if (!target) return;
  gtk_tree_path_free(target);
  gtk_icon_view_set_drag_dest_item(view, nullptr, GTK_ICON_VIEW_DROP_LEFT);
}

namespace {

/* Changes of this many rows at once are followed by a refill. */
const size_t HELD_ROWS = 256;

/* A list this long is taller than any screen. */
const int TALL_LIST = 10000;

/* A long list keeps the view's scroll bar shown: the view would lay out
   every item once more when the bar came with the list. */
void keep_scroll_bar(GtkIconView *view, size_t rows)
{
  GtkWidget *parent = gtk_widget_get_parent(GTK_WIDGET(view));
  if (!GTK_IS_SCROLLED_WINDOW(parent)) return;
  GtkPolicyType across = GTK_POLICY_AUTOMATIC, down = GTK_POLICY_AUTOMATIC;
  gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(parent), &across, &down);
  const GtkPolicyType wanted = rows >= TALL_LIST ? GTK_POLICY_ALWAYS : GTK_POLICY_AUTOMATIC;
  if (down != wanted) gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(parent), across, wanted);
}

}  // namespace

ViewRows::ViewRows(GtkIconView *view, GtkTreeModel *store, Visible visible)
    : view_(view), store_(store), visible_(std::move(visible))
{
  g_object_ref(store_);
  handlers_[0] = g_signal_connect(store_, "row-inserted", G_CALLBACK(on_row_inserted), this);
  handlers_[1] = g_signal_connect(store_, "row-changed", G_CALLBACK(on_row_changed), this);
  handlers_[2] = g_signal_connect(store_, "row-deleted", G_CALLBACK(on_row_deleted), this);
  handlers_[3] = g_signal_connect(store_, "rows-reordered", G_CALLBACK(on_rows_reordered), this);
}

ViewRows::~ViewRows()
{
  if (idle_) g_source_remove(idle_);
  for (gulong handler : handlers_) g_signal_handler_disconnect(store_, handler);
  g_object_unref(store_);
}

ViewRows::List ViewRows::new_list() const
{
  return List(shown_model_new(store_));
}

void ViewRows::detach()
{
  if (idle_) g_source_remove(idle_);
  idle_ = 0;
  next_.reset();
  forget_drop_target(view_);
  gtk_icon_view_set_model(view_, nullptr);
  /* a row is a pointer and a line: tens of thousands go at once */
  shown_.reset();
  attached_ = false;
}

void ViewRows::refill()
{
  next_ = new_list();
  next_more_ = gtk_tree_model_get_iter_first(store_, &next_at_);
}

bool ViewRows::fill(gint64 until)
{
  if (!next_) return true;
  for (int count = 0; next_more_; ++count) {
    if (until && count % 64 == 63 && g_get_monotonic_time() > until) return false;
    std::string alias;
    if (visible_(store_, &next_at_, &alias))
      shown_model_append(next_.get(), next_at_.user_data, alias);
    next_more_ = gtk_tree_model_iter_next(store_, &next_at_);
  }
  show(std::move(next_));
  return true;
}

void ViewRows::fill_at_idle()
{
  if (idle_ || !next_) return;
  /* the window answers between slices, as it draws */
  idle_ = g_idle_add_full((GTK_PRIORITY_RESIZE + GDK_PRIORITY_REDRAW) / 2,
                          [](gpointer data) -> gboolean {
                            ViewRows *self = static_cast<ViewRows *>(data);
                            if (!self->fill(g_get_monotonic_time() + FILL_SLICE_US))
                              return G_SOURCE_CONTINUE;
                            self->idle_ = 0;
                            return G_SOURCE_REMOVE;
                          },
                          this, nullptr);
}

void ViewRows::show(List list)
{
  /* the selected icons stay selected while they are shown */
  std::vector<gpointer> selected;
  GList *paths = attached_ ? gtk_icon_view_get_selected_items(view_) : nullptr;
  for (GList *p = paths; p; p = p->next) {
    GtkTreeIter iter, store_iter;
    GtkTreeModel *shown = shown_tree_model(shown_.get());
    if (gtk_tree_model_get_iter(shown, &iter, static_cast<GtkTreePath *>(p->data)) &&
        store_row(shown, &iter, &store_iter))
      selected.push_back(store_iter.user_data);
  }
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));

  forget_drop_target(view_);
  keep_scroll_bar(view_, size_t(shown_model_size(list.get())));
  /* the view reads the whole list once, where it would lay itself out again
     for each row put into a list it shows */
  gtk_icon_view_set_model(view_, shown_tree_model(list.get()));
  shown_ = std::move(list);
  attached_ = true;
  bool first = true;
  for (gpointer row : selected) {
    GtkTreeIter iter;
    if (!shown_model_find(shown_.get(), row, &iter)) continue;
    GtkTreePath *path = gtk_tree_model_get_path(shown_tree_model(shown_.get()), &iter);
    gtk_icon_view_select_path(view_, path);
    if (first) gtk_icon_view_set_cursor(view_, path, nullptr, FALSE);
    first = false;
    gtk_tree_path_free(path);
  }
  gtk_widget_queue_draw(GTK_WIDGET(view_));
  if (shown_changed) shown_changed();
}

bool ViewRows::store_row(GtkTreeModel *shown, GtkTreeIter *shown_iter,
                         GtkTreeIter *store_iter) const
{
  gpointer row = nullptr;
  gtk_tree_model_get(shown, shown_iter, V_STORE_ROW, &row, -1);
  /* the stamp is the store's, the same for every row */
  if (!row || !gtk_tree_model_get_iter_first(store_, store_iter)) return false;
  store_iter->user_data = row;
  return true;
}

GtkTreePath *ViewRows::view_path(GtkTreeIter *store_iter) const
{
  GtkTreeIter row;
  if (!attached_ || !shown_model_find(shown_.get(), store_iter->user_data, &row)) return nullptr;
  return gtk_tree_model_get_path(shown_tree_model(shown_.get()), &row);
}

/* A row of the store came or changed: the list shows it, with its values,
   while the filter leaves it, in the store's order. */
void ViewRows::follow_change(GtkTreeIter *store_iter)
{
  std::string alias;
  const bool visible = visible_(store_, store_iter, &alias);
  ShownModel *shown = shown_.get();
  if (!visible) {
    GtkTreeIter row;
    if (!shown_model_find(shown, store_iter->user_data, &row)) return;
    forget_drop_target(view_);
    shown_model_remove(shown, store_iter->user_data);
    if (shown_changed) shown_changed();
    return;
  }
  if (shown_model_changed(shown, store_iter->user_data, alias)) return;
  /* the first row of the list that comes after it in the store */
  auto store_index = [this](GtkTreeIter *iter) {
    GtkTreePath *path = gtk_tree_model_get_path(store_, iter);
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
  };
  const int index = store_index(store_iter);
  GtkTreeModel *list = shown_tree_model(shown);
  int low = 0, high = gtk_tree_model_iter_n_children(list, nullptr);
  while (low < high) {
    const int middle = low + (high - low) / 2;
    GtkTreeIter row, of_store;
    gtk_tree_model_iter_nth_child(list, &row, nullptr, middle);
    store_row(list, &row, &of_store);
    if (store_index(&of_store) < index)
      low = middle + 1;
    else
      high = middle;
  }
  forget_drop_target(view_);
  shown_model_insert(shown, low, store_iter->user_data, alias);
  if (shown_changed) shown_changed();
}

/* A list being filled is filled anew from the store as it is now. */
void ViewRows::start_over()
{
  if (!next_) return;
  refill();
  fill_at_idle();
}

void ViewRows::on_row_inserted(GtkTreeModel *, GtkTreePath *, GtkTreeIter *iter, gpointer data)
{
  ViewRows *self = static_cast<ViewRows *>(data);
  if (self->attached_) self->follow_change(iter);
  self->start_over();
}

void ViewRows::on_row_changed(GtkTreeModel *, GtkTreePath *, GtkTreeIter *iter, gpointer data)
{
  ViewRows *self = static_cast<ViewRows *>(data);
  if (self->holding_) {
    if (self->held_.size() < HELD_ROWS)
      self->held_.push_back(*iter);
    else
      self->held_many_ = true;
    return;
  }
  on_row_inserted(nullptr, nullptr, iter, data);
}

void ViewRows::hold_changes()
{
  holding_ = true;
}

void ViewRows::release_changes()
{
  if (!holding_) return;
  holding_ = false;
  std::vector<GtkTreeIter> held = std::move(held_);
  held_.clear();
  const bool many = held_many_;
  held_many_ = false;
  if (!attached_ && !next_) return;
  gtk_widget_queue_draw(GTK_WIDGET(view_));
  if (!many) {
    for (GtkTreeIter &row : held) on_row_inserted(nullptr, nullptr, &row, this);
    return;
  }
  refill();
  fill_at_idle();
}

/* A row that went leaves its list row without its store row: the view shows
   an empty list until one of the store as it is now is filled. */
void ViewRows::on_row_deleted(GtkTreeModel *, GtkTreePath *, gpointer data)
{
  ViewRows *self = static_cast<ViewRows *>(data);
  /* the list is refilled: the rows held are in it as they are */
  self->held_.clear();
  if (!self->attached_ && !self->next_) return;
  if (self->attached_ && shown_model_size(self->shown_.get()) > 0) self->show(self->new_list());
  if (!self->next_) self->refill();
  self->start_over();
}

void ViewRows::on_rows_reordered(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer,
                                 gpointer data)
{
  ViewRows *self = static_cast<ViewRows *>(data);
  if (!self->attached_ && !self->next_) return;
  if (!self->next_) self->refill();
  self->start_over();
}
