/* The icon view's model of store rows: its rows, paths and values stay right
   as rows come and go, and a row reference (the view's drop target) follows. */
#include <string>
#include <vector>

#include "icons/shown_model.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

// Checks a tree model that shows chosen rows of a GtkListStore, each with its own alias text,
// against the expected rows after each batch of changes. The fixture fills a store with eight rows
// and keeps their row pointers, which serve as the keys for adding, finding, changing and removing
// rows in the shown model. The test walks the model through the ordinary GtkTreeModel calls and,
// in the same pass, looks each row up by its pointer, so both directions must agree. Signals and a
// row reference are watched alongside, since a wrong index in either would mislead a view.
class ShownModelTest : public LogCheckedTest {
 protected:
  void SetUp() override
  {
    store_.reset(gtk_list_store_new(C_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING,
                                    G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN));
    // Names run from icon-0.svg to icon-7.svg, and C_USED is set on the odd rows only.
    for (int i = 0; i < 8; ++i) {
      GtkTreeIter iter;
      const std::string name = "icon-" + std::to_string(i) + ".svg";
      gtk_list_store_insert_with_values(store_.get(), &iter, -1, C_NAME, name.c_str(), C_USED,
                                        i % 2, -1);
      // A list store's iterators stay good while their row exists, so user_data can stand for the
      // row: rows_[4] is the row of icon-4.svg wherever it is shown.
      rows_.push_back(iter.user_data);
    }
  }

  /* "name/alias" for each row, in order, checking each path on the way */
  std::vector<std::string> shown(ShownModel *model)
  {
    std::vector<std::string> out;
    GtkTreeModel *tree = shown_tree_model(model);
    GtkTreeIter iter;
    int index = 0;
    for (gboolean more = gtk_tree_model_get_iter_first(tree, &iter); more;
         more = gtk_tree_model_iter_next(tree, &iter), ++index) {
      gchar *name = nullptr, *alias = nullptr;
      gpointer row = nullptr;
      gtk_tree_model_get(tree, &iter, C_NAME, &name, V_ALIAS, &alias, V_STORE_ROW, &row, -1);
      // gtk_tree_model_get hands out copies of the strings, which the holders free at the end of
      // each pass.
      GCharPtr held_name(name), held_alias(alias);
      out.push_back(std::string(name ? name : "?") + "/" + (alias ? alias : ""));
      GtkTreeIter found;
      // The way back, from store row to shown row, must give the same index as the walk.
      EXPECT_TRUE(shown_model_find(model, row, &found));
      GtkTreePath *path = gtk_tree_model_get_path(tree, &found);
      EXPECT_EQ(index, gtk_tree_path_get_indices(path)[0]) << out.back();
      gtk_tree_path_free(path);
    }
    EXPECT_EQ(index, gtk_tree_model_iter_n_children(tree, nullptr));
    EXPECT_EQ(index, shown_model_size(model));
    return out;
  }

  GObjectPtr<GtkListStore> store_;
  std::vector<gpointer> rows_;
};

TEST_F(ShownModelTest, RowsComeAndGoInPlaceWithTheStoresValues)
{
  GObjectPtr<ShownModel> model(shown_model_new(GTK_TREE_MODEL(store_.get())));
  GtkTreeModel *tree = shown_tree_model(model.get());
  shown_model_append(model.get(), rows_[1], "");
  shown_model_append(model.get(), rows_[4], "as folder-home");
  shown_model_append(model.get(), rows_[6], "");
  EXPECT_EQ((std::vector<std::string>{"icon-1/", "icon-4/as folder-home", "icon-6/"}),
            shown(model.get()));

  /* the view's drop target, on the last row, follows what comes and goes before it */
  GtkTreePath *last = gtk_tree_path_new_from_indices(2, -1);
  // The reference starts at index 2, on icon-6, and keeps up only through the model's row signals.
  GtkTreeRowReference *target = gtk_tree_row_reference_new(tree, last);
  gtk_tree_path_free(last);
  int inserted = -1, deleted = -1;
  // The plus before each lambda at the connect calls turns it into the plain function pointer that
  // G_CALLBACK casts. row-deleted passes no iterator, hence the second lambda.
  auto note = [](GtkTreeModel *, GtkTreePath *path, GtkTreeIter *, gpointer data) {
    *static_cast<int *>(data) = gtk_tree_path_get_indices(path)[0];
  };
  auto note_deleted = [](GtkTreeModel *, GtkTreePath *path, gpointer data) {
    *static_cast<int *>(data) = gtk_tree_path_get_indices(path)[0];
  };
  g_signal_connect(tree, "row-inserted", G_CALLBACK(+note), &inserted);
  g_signal_connect(tree, "row-deleted", G_CALLBACK(+note_deleted), &deleted);

  shown_model_insert(model.get(), 0, rows_[0], "");
  // Index 2 counts the icon-0 just put in front, so icon-3 lands between icon-1 and icon-4.
  shown_model_insert(model.get(), 2, rows_[3], "as go-home");
  EXPECT_EQ(2, inserted);
  EXPECT_EQ(
      (std::vector<std::string>{"icon-0/", "icon-1/", "icon-3/as go-home", "icon-4/as folder-home",
                                "icon-6/"}),
      shown(model.get()));
  EXPECT_TRUE(shown_model_remove(model.get(), rows_[1]));
  EXPECT_EQ(1, deleted);
  EXPECT_FALSE(shown_model_remove(model.get(), rows_[1])) << "a row not shown";
  EXPECT_TRUE(shown_model_changed(model.get(), rows_[4], ""));
  EXPECT_FALSE(shown_model_changed(model.get(), rows_[5], "")) << "a row not shown";
  EXPECT_EQ((std::vector<std::string>{"icon-0/", "icon-3/as go-home", "icon-4/", "icon-6/"}),
            shown(model.get()));
  GtkTreePath *followed = gtk_tree_row_reference_get_path(target);
  ASSERT_TRUE(followed);
  // Started at 2, moved up by two insertions and down by one removal: 2 + 2 - 1 = 3.
  EXPECT_EQ(3, gtk_tree_path_get_indices(followed)[0]);
  gtk_tree_path_free(followed);

  /* values are read from the store when asked: a change there shows at once */
  GtkTreeIter store_iter;
  // The first row is fetched only to get an iterator with the store's stamp; its user_data is then
  // pointed at the row wanted.
  gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store_.get()), &store_iter);
  store_iter.user_data = rows_[6];
  gtk_list_store_set(store_.get(), &store_iter, C_NAME, "renamed.png", C_USED, TRUE, -1);
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(tree, &iter, nullptr, 3));
  gchar *name = nullptr;
  gboolean used = FALSE;
  gtk_tree_model_get(tree, &iter, C_NAME, &name, C_USED, &used, -1);
  GCharPtr held(name);
  EXPECT_STREQ("renamed", name) << "the name without its file's extension";
  EXPECT_TRUE(used);
  EXPECT_FALSE(gtk_tree_model_iter_nth_child(tree, &iter, nullptr, 4));

  EXPECT_TRUE(shown_model_remove(model.get(), rows_[6]));
  EXPECT_FALSE(gtk_tree_row_reference_valid(target)) << "its row went";
  // A reference whose row is gone still has to be freed.
  gtk_tree_row_reference_free(target);
}

}  // namespace
