/* The icon view's model, a list of the store's rows. */
#include "icons/shown_model.h"

#include <unordered_map>

#include "theme/lookup.h"
#include "util/glib_holders.h"

namespace {

// The rows live in a GSequence in view order, while a hash map leads from each store row to its
// place there, so lookups by position and by store row both avoid a walk. The view reads through
// the GtkTreeModel functions, and get_value passes most columns on to the store. Nothing here
// listens to the store: whoever changes it must call the insert, remove or changed function, which
// updates both containers and then emits the signal. A store row is a bare pointer, so its entry
// has to be taken out before anyone reads it after the store has freed the row.
struct Row {
  gpointer store_row;
  std::string alias;
};

/* What the model holds, apart from the object. */
struct Rows {
  // The sequence owns its Row objects: removing an entry or freeing the sequence deletes them, so
  // no other code may.
  GSequence *sequence = g_sequence_new([](gpointer row) { delete static_cast<Row *>(row); });
  // Must hold exactly the rows in the sequence, since an entry left behind would point at a freed
  // place.
  std::unordered_map<gpointer, GSequenceIter *> of_store;
  ~Rows() { g_sequence_free(sequence); }
};

}  // namespace

struct ShownModel {
  // GObject needs the parent instance as the first member.
  GObject parent;
  gint stamp;
  GtkTreeModel *store;
  // A pointer, because GObject hands out zeroed memory and runs no C++ constructors or
  // destructors; init and finalize do the new and delete.
  Rows *rows;
};

namespace {

struct ShownModelClass {
  GObjectClass parent_class;
};

GType shown_model_get_type(void);
void shown_model_tree_model_init(GtkTreeModelIface *iface);
G_DEFINE_TYPE_WITH_CODE(ShownModel, shown_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, shown_model_tree_model_init))

ShownModel *as_shown(gpointer object)
{
  return G_TYPE_CHECK_INSTANCE_CAST(object, shown_model_get_type(), ShownModel);
}

void shown_model_init(ShownModel *model)
{
  model->stamp = int(g_random_int());
  model->rows = new Rows;
}

void shown_model_finalize(GObject *object)
{
  ShownModel *model = as_shown(object);
  delete model->rows;
  // Null if the object was not made through shown_model_new, which sets the store after
  // construction.
  if (model->store) g_object_unref(model->store);
  G_OBJECT_CLASS(shown_model_parent_class)->finalize(object);
}

void shown_model_class_init(ShownModelClass *klass)
{
  G_OBJECT_CLASS(klass)->finalize = shown_model_finalize;
}

// The stamp is compared before user_data is used as a sequence place, so an iter of another model
// is turned away. The stamp stays the same for the model's life, so an iter is usable only while
// its row stays.
bool valid(ShownModel *model, GtkTreeIter *iter)
{
  return iter && iter->stamp == model->stamp && iter->user_data &&
         !g_sequence_iter_is_end(static_cast<GSequenceIter *>(iter->user_data));
}

// The end of the sequence is not a row: the iter gets stamp 0 and the result is false, which is
// how iter_next stops after the last row.
bool set_iter(ShownModel *model, GtkTreeIter *iter, GSequenceIter *at)
{
  if (g_sequence_iter_is_end(at)) {
    iter->stamp = 0;
    return false;
  }
  iter->stamp = model->stamp;
  iter->user_data = at;
  return true;
}

Row *row_of(GtkTreeIter *iter)
{
  return static_cast<Row *>(g_sequence_get(static_cast<GSequenceIter *>(iter->user_data)));
}

GtkTreeModelFlags get_flags(GtkTreeModel *)
{
  // Iters persist because a GSequence place stays valid while other rows are inserted or removed.
  return GtkTreeModelFlags(GTK_TREE_MODEL_ITERS_PERSIST | GTK_TREE_MODEL_LIST_ONLY);
}

gint get_n_columns(GtkTreeModel *)
{
  return V_COLUMNS;
}

GType get_column_type(GtkTreeModel *, gint column)
{
  switch (column) {
    case C_PIXBUF:
      return GDK_TYPE_PIXBUF;
    case C_USED:
      return G_TYPE_BOOLEAN;
    case V_STORE_ROW:
      return G_TYPE_POINTER;
    default:
      // The line under the name and the store's other columns are reported as strings.
      return column >= 0 && column < V_COLUMNS ? G_TYPE_STRING : G_TYPE_INVALID;
  }
}

gboolean get_iter(GtkTreeModel *tree, GtkTreeIter *iter, GtkTreePath *path)
{
  ShownModel *model = as_shown(tree);
  // A list has paths of depth 1 only: "3" gives index 3, while "3:0" gives -1 and is refused
  // below.
  const int index = gtk_tree_path_get_depth(path) == 1 ? gtk_tree_path_get_indices(path)[0] : -1;
  if (index < 0 || index >= g_sequence_get_length(model->rows->sequence)) {
    iter->stamp = 0;
    return FALSE;
  }
  return set_iter(model, iter, g_sequence_get_iter_at_pos(model->rows->sequence, index));
}

GtkTreePath *get_path(GtkTreeModel *tree, GtkTreeIter *iter)
{
  if (!valid(as_shown(tree), iter)) return nullptr;
  return gtk_tree_path_new_from_indices(
      g_sequence_iter_get_position(static_cast<GSequenceIter *>(iter->user_data)), -1);
}

void get_value(GtkTreeModel *tree, GtkTreeIter *iter, gint column, GValue *value)
{
  ShownModel *model = as_shown(tree);
  // Initialised before the iter is checked, so a stale iter yields an empty value of the column's
  // type.
  g_value_init(value, get_column_type(tree, column));
  if (!valid(model, iter) || get_column_type(tree, column) == G_TYPE_INVALID) return;
  Row *row = row_of(iter);
  if (column == V_STORE_ROW) {
    g_value_set_pointer(value, row->store_row);
    return;
  }
  if (column == V_ALIAS) {
    if (!row->alias.empty()) g_value_set_string(value, row->alias.c_str());
    return;
  }
  /* a list store's iter is its stamp and the row: its rows keep their iters */
  GtkTreeIter store_iter = {};
  // Read from the store each time, since clearing a list store changes its stamp.
  store_iter.stamp = GTK_LIST_STORE(model->store)->stamp;
  store_iter.user_data = row->store_row;
  if (column != C_NAME) {
    // The store initialises the value itself and needs it uninitialised, so the initialisation
    // above is undone first.
    g_value_unset(value);
    gtk_tree_model_get_value(model->store, &store_iter, column, value);
    return;
  }
  gchar *name = nullptr;
  gtk_tree_model_get(model->store, &store_iter, C_NAME, &name, -1);
  GCharPtr held(name);
  g_value_set_string(value, icon_name(name ? name : "").c_str());
}

gboolean iter_next(GtkTreeModel *tree, GtkTreeIter *iter)
{
  ShownModel *model = as_shown(tree);
  if (!valid(model, iter)) return FALSE;
  return set_iter(model, iter, g_sequence_iter_next(static_cast<GSequenceIter *>(iter->user_data)));
}

gboolean iter_nth_child(GtkTreeModel *tree, GtkTreeIter *iter, GtkTreeIter *parent, gint n)
{
  ShownModel *model = as_shown(tree);
  iter->stamp = 0;
  if (parent || n < 0 || n >= g_sequence_get_length(model->rows->sequence)) return FALSE;
  return set_iter(model, iter, g_sequence_get_iter_at_pos(model->rows->sequence, n));
}

gboolean iter_children(GtkTreeModel *tree, GtkTreeIter *iter, GtkTreeIter *parent)
{
  return iter_nth_child(tree, iter, parent, 0);
}

gboolean iter_has_child(GtkTreeModel *, GtkTreeIter *)
{
  return FALSE;
}

gint iter_n_children(GtkTreeModel *tree, GtkTreeIter *iter)
{
  // A null iter asks for the top level, the only one with rows.
  return iter ? 0 : g_sequence_get_length(as_shown(tree)->rows->sequence);
}

gboolean iter_parent(GtkTreeModel *, GtkTreeIter *iter, GtkTreeIter *)
{
  iter->stamp = 0;
  return FALSE;
}

void shown_model_tree_model_init(GtkTreeModelIface *iface)
{
  iface->get_flags = get_flags;
  iface->get_n_columns = get_n_columns;
  iface->get_column_type = get_column_type;
  iface->get_iter = get_iter;
  iface->get_path = get_path;
  iface->get_value = get_value;
  iface->iter_next = iter_next;
  iface->iter_children = iter_children;
  iface->iter_has_child = iter_has_child;
  iface->iter_n_children = iter_n_children;
  iface->iter_nth_child = iter_nth_child;
  iface->iter_parent = iter_parent;
}

}  // namespace

ShownModel *shown_model_new(GtkTreeModel *store)
{
  ShownModel *model = as_shown(g_object_new(shown_model_get_type(), nullptr));
  // This reference keeps the store alive until finalize.
  model->store = GTK_TREE_MODEL(g_object_ref(store));
  return model;
}

GtkTreeModel *shown_tree_model(ShownModel *model)
{
  return GTK_TREE_MODEL(model);
}

void shown_model_append(ShownModel *model, gpointer store_row, const std::string &alias)
{
  GSequenceIter *at = g_sequence_append(model->rows->sequence, new Row{store_row, alias});
  model->rows->of_store[store_row] = at;
}

void shown_model_insert(ShownModel *model, int position, gpointer store_row,
                        const std::string &alias)
{
  Rows &rows = *model->rows;
  // A position equal to the length gives the end, so the row goes last. With five rows, position 5
  // appends, and position 2 moves the old row 2 to 3.
  GSequenceIter *before = g_sequence_get_iter_at_pos(rows.sequence, position);
  GSequenceIter *at = g_sequence_insert_before(before, new Row{store_row, alias});
  // Both containers are complete before the signal, as its handlers may read the model at once.
  rows.of_store[store_row] = at;
  GtkTreeIter iter;
  set_iter(model, &iter, at);
  GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(model), &iter);
  gtk_tree_model_row_inserted(GTK_TREE_MODEL(model), path, &iter);
  gtk_tree_path_free(path);
}

bool shown_model_remove(ShownModel *model, gpointer store_row)
{
  Rows &rows = *model->rows;
  auto found = rows.of_store.find(store_row);
  if (found == rows.of_store.end()) return false;
  // The path is taken while the row still has a position, but the signal must follow the removal:
  // taking out the third of five rows reports path 2 with four rows left.
  GtkTreePath *path = gtk_tree_path_new_from_indices(g_sequence_iter_get_position(found->second), -1);
  g_sequence_remove(found->second);
  rows.of_store.erase(found);
  gtk_tree_model_row_deleted(GTK_TREE_MODEL(model), path);
  gtk_tree_path_free(path);
  return true;
}

bool shown_model_changed(ShownModel *model, gpointer store_row, const std::string &alias)
{
  GtkTreeIter iter;
  if (!shown_model_find(model, store_row, &iter)) return false;
  // Set before the signal, so that a view reading the row in response gets the new line.
  row_of(&iter)->alias = alias;
  GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(model), &iter);
  gtk_tree_model_row_changed(GTK_TREE_MODEL(model), path, &iter);
  gtk_tree_path_free(path);
  return true;
}

// When the store row has no entry, iter is left untouched, so callers must check the result before
// using it.
bool shown_model_find(ShownModel *model, gpointer store_row, GtkTreeIter *iter)
{
  auto found = model->rows->of_store.find(store_row);
  if (found == model->rows->of_store.end()) return false;
  return set_iter(model, iter, found->second);
}

int shown_model_size(ShownModel *model)
{
  return g_sequence_get_length(model->rows->sequence);
}
