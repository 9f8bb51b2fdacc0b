/* The unsaved replacements, this session's history of drops and reverts, and
   the questions before replacements could be lost. */
#include "icons/unsaved.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "app/callbacks.h"
#include "icons/bulk_progress.h"
#include "icons/icon_filter.h"
#include "theme/lookup.h"

namespace {

IconLook copy_look(const IconLook &look)
{
  return {ref_object(look.picture.get()), look.replacement, look.used};
}

/* Whether the icon of a row is replaced: the status line, the title and
   Revert ask it of every row, tens of thousands of them. */
bool row_used(GtkTreeModel *store, GtkTreeIter *iter)
{
  gboolean used = FALSE;
  gtk_tree_model_get(store, iter, C_USED, &used, -1);
  return used;
}

IconLook read_look(GtkTreeModel *store, GtkTreeIter *iter)
{
  GdkPixbuf *picture = nullptr;
  gchar *replacement = nullptr;
  IconLook look;
  gtk_tree_model_get(store, iter, C_PIXBUF, &picture, C_NEW, &replacement, C_USED, &look.used, -1);
  GCharPtr held(replacement);
  look.picture.reset(picture);
  look.replacement = replacement ? replacement : "";
  return look;
}

void apply_look(GtkTreeModel *store, GtkTreeIter *iter, const IconLook &look)
{
  gtk_list_store_set(GTK_LIST_STORE(store), iter, C_PIXBUF, look.picture.get(), C_NEW,
                     look.replacement.empty() ? nullptr : look.replacement.c_str(), C_USED,
                     look.used, -1);
}

std::string row_source(GtkTreeModel *store, GtkTreeIter *iter)
{
  gchar *source = nullptr;
  gtk_tree_model_get(store, iter, C_SOURCE, &source, -1);
  GCharPtr held(source);
  return source ? source : "";
}

/* One icon changed by an action.  A list store's rows keep their iters while
   they are there, and the history goes with the rows (see on_row_deleted):
   a plain iter, where thousands of row references would each cost a walk of
   the others whenever a row comes or goes. */
struct Change {
  GtkTreeIter row;
  IconLook before, after;
};

/* One action of the user, as Undo and Redo take it. */
struct Step {
  std::string verb;
  std::string name; /* "Recolour of 1,874 Icons" */
  std::vector<Change> changes;
  /* a step that changes no icon does and undoes itself */
  std::function<bool()> undo_other, redo_other;
};

/* What Undo and Redo walk, owned by the main window.  A load of another
   context takes out every row, and with them the history. */
class History {
 public:
  explicit History(GtkTreeModel *store) : store_(ref_object(store))
  {
    deleted_ = g_signal_connect(store, "row-deleted", G_CALLBACK(on_row_deleted), this);
  }
  ~History()
  {
    g_signal_handler_disconnect(store_.get(), deleted_);
    if (idle_) g_source_remove(idle_);
  }
  History(const History &) = delete;
  History &operator=(const History &) = delete;

  void begin(const std::string &verb)
  {
    if (depth_++ == 0) {
      open_ = Step();
      open_.verb = verb;
    }
  }

  /* true when the outermost action ended */
  bool end()
  {
    if (depth_ == 0 || --depth_ > 0) return false;
    if (!open_.changes.empty()) {
      name_step(open_);
      undo_.push_back(std::move(open_));
      redo_.clear();
    }
    open_ = Step();
    return true;
  }

  void change(GtkTreeIter *iter, const IconLook &look)
  {
    IconLook before = read_look(store_.get(), iter);
    apply_look(store_.get(), iter, look);
    edits_[row_source(store_.get(), iter)] = ++last_edit_;
    if (depth_ > 0) open_.changes.push_back({*iter, std::move(before), copy_look(look)});
  }

  void record_other(Step step)
  {
    undo_.push_back(std::move(step));
    redo_.clear();
  }

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  const std::string &undo_name() const { return undo_.back().name; }
  const std::string &redo_name() const { return redo_.back().name; }
  bool undo() { return move_step(undo_, redo_, false); }
  bool redo() { return move_step(redo_, undo_, true); }

  /* The row last given a replacement that it still shows unsaved. */
  bool last_replaced(GtkTreeIter *iter)
  {
    for (auto step = undo_.rbegin(); step != undo_.rend(); ++step)
      for (auto change = step->changes.rbegin(); change != step->changes.rend(); ++change) {
        if (!change->after.used || !row_used(store_.get(), &change->row)) continue;
        *iter = change->row;
        return true;
      }
    return false;
  }

  unsigned long edit_of(const std::string &source) const
  {
    auto found = edits_.find(source);
    return found == edits_.end() ? 0 : found->second;
  }

  /* The changes of saved icons (rows by their index in the store) go: taking
     them back would not take back the save.  The rest of each step stays,
     each change being about one icon. */
  void forget(const std::unordered_set<int> &rows)
  {
    if (rows.empty()) return;
    for (std::vector<Step> *steps : {&undo_, &redo_}) {
      std::vector<Step> kept;
      for (Step &step : *steps) {
        if (step.undo_other) {
          kept.push_back(std::move(step));
          continue;
        }
        std::vector<Change> left;
        for (Change &change : step.changes) {
          TreePathPtr at(gtk_tree_model_get_path(store_.get(), &change.row));
          if (!rows.count(gtk_tree_path_get_indices(at.get())[0]))
            left.push_back(std::move(change));
        }
        if (left.empty()) continue;
        step.changes = std::move(left);
        name_step(step);
        kept.push_back(std::move(step));
      }
      *steps = std::move(kept);
    }
  }

  /* A question, or the save it asked for, is running. */
  bool asking = false;

 private:
  /* "Replace of user-home" for one icon, "Recolour of 1,874 Icons" for more. */
  void name_step(Step &step)
  {
    std::unordered_set<gpointer> rows;
    for (const Change &change : step.changes) rows.insert(change.row.user_data);
    GtkTreeIter first = step.changes.front().row;
    step.name = step.verb + " of " +
                (rows.size() == 1 ? icon_name(row_text(store_.get(), &first, C_NAME).c_str())
                                  : grouped(int(rows.size())) + " Icons");
  }

  /* Undo puts back the looks before, the last change first; Redo gives the
     looks after in the order they were given. */
  bool move_step(std::vector<Step> &from, std::vector<Step> &to, bool forward)
  {
    if (from.empty()) return false;
    if (const auto &other = forward ? from.back().redo_other : from.back().undo_other) {
      if (!other()) return false;
      to.push_back(std::move(from.back()));
      from.pop_back();
      return true;
    }
    Step step = std::move(from.back());
    from.pop_back();
    auto apply = [this, forward](Change &change) {
      apply_look(store_.get(), &change.row, forward ? change.after : change.before);
      edits_[row_source(store_.get(), &change.row)] = ++last_edit_;
    };
    if (forward)
      std::for_each(step.changes.begin(), step.changes.end(), apply);
    else
      std::for_each(step.changes.rbegin(), step.changes.rend(), apply);
    to.push_back(std::move(step));
    return true;
  }

  /* A load empties the store: the history goes with the rows at once, and
     Undo, Redo and Revert follow once the load is done. */
  static void on_row_deleted(GtkTreeModel *, GtkTreePath *, gpointer self)
  {
    History *history = static_cast<History *>(self);
    history->undo_.clear();
    history->redo_.clear();
    history->open_.changes.clear();
    if (!history->idle_) history->idle_ = g_idle_add(after_rows_deleted, history);
  }
  static gboolean after_rows_deleted(gpointer self)
  {
    static_cast<History *>(self)->idle_ = 0;
    show_unsaved_state();
    return G_SOURCE_REMOVE;
  }

  GObjectPtr<GtkTreeModel> store_;
  gulong deleted_ = 0;
  guint idle_ = 0;
  std::vector<Step> undo_, redo_;
  Step open_; /* the action in progress, while depth_ > 0 */
  int depth_ = 0;
  /* by the icon's file: when it was changed last, for saves that ran meanwhile */
  std::map<std::string, unsigned long> edits_;
  unsigned long last_edit_ = 0;
};

History *history(void)
{
  if (!mwindow) return nullptr;
  History *held = static_cast<History *>(g_object_get_data(G_OBJECT(mwindow), "history"));
  if (held) return held;
  held = new History(icon_model());
  g_object_set_data_full(G_OBJECT(mwindow), "history", held,
                         [](gpointer data) { delete static_cast<History *>(data); });
  return held;
}

void set_title_marker(gboolean on)
{
  if (on == title_has_marker()) return;
  if (!on) {
    reset_window_title();
    return;
  }
  std::string title = std::string("*") + gtk_window_get_title(GTK_WINDOW(mwindow));
  gtk_window_set_title(GTK_WINDOW(mwindow), title.c_str());
}

/* "Undo Recolour of 1,874 Icons", or a plain "Undo" with nothing to undo. */
void show_history_items(const History &steps)
{
  struct Item {
    const char *key, *label;
    bool usable;
    const std::string *name;
  } items[] = {
      {"menuundo", "_Undo", steps.can_undo(), steps.can_undo() ? &steps.undo_name() : nullptr},
      {"menuredo", "_Redo", steps.can_redo(), steps.can_redo() ? &steps.redo_name() : nullptr}};
  for (const Item &item : items) {
    GtkMenuItem *menu_item = GTK_MENU_ITEM(g_object_get_data(G_OBJECT(mwindow), item.key));
    std::string label = item.name ? std::string(item.label) + " " + *item.name : item.label;
    if (label != gtk_menu_item_get_label(menu_item))
      gtk_menu_item_set_label(menu_item, label.c_str());
    set_widget_state(item.key, item.usable);
  }
}

void on_undo_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) return report_busy();
  if (!history()->undo()) return;
  clear_outdated_bars();
  show_unsaved_state();
}

void on_redo_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) return report_busy();
  if (!history()->redo()) return;
  clear_outdated_bars();
  show_unsaved_state();
}

void on_selection_changed(GtkIconView *, gpointer)
{
  gboolean revertible = !revert_targets().empty();
  set_widget_state("revert", revertible);
  set_widget_state("toolrevert", revertible);
}

enum { RESPONSE_DISCARD = 1, RESPONSE_SAVE = 2 };

gint ask_before_loss(int icons, const char *before)
{
  GtkWidget *question = gtk_message_dialog_new(
      GTK_WINDOW(mwindow), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
      icons == 1 ? "Save changes to %d icon before %s?" : "Save changes to %d icons before %s?",
      icons, before);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                           "Replacements that are not saved are lost.");
  gtk_window_set_title(GTK_WINDOW(question), "Unsaved Icons");
  gtk_dialog_add_buttons(GTK_DIALOG(question), "Close _without Saving", RESPONSE_DISCARD,
                         GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, RESPONSE_SAVE,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question), RESPONSE_SAVE);
  /* Return saves: nothing is lost by a key pressed in haste */
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(question), RESPONSE_SAVE));
  gint response = gtk_dialog_run(GTK_DIALOG(question));
  gtk_widget_destroy(question);
  return response;
}

/* Runs the save and, when it only ends later (the Save window of Method
   One), the main loop until it does. */
gboolean save_and_wait(void)
{
  struct Outcome {
    bool ended = false;
    gboolean saved = FALSE;
    GMainLoop *loop = nullptr;
  };
  auto outcome = std::make_shared<Outcome>();
  save_then([outcome](gboolean saved) {
    outcome->ended = true;
    outcome->saved = saved;
    if (outcome->loop) g_main_loop_quit(outcome->loop);
  });
  if (!outcome->ended) {
    outcome->loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(outcome->loop);
    g_main_loop_unref(outcome->loop);
    outcome->loop = nullptr;
  }
  return outcome->saved;
}

}  // namespace

IconAction::IconAction(const std::string &verb)
{
  if (History *steps = history()) steps->begin(verb);
  hold_icon_view_changes();
}

IconAction::~IconAction()
{
  History *steps = history();
  if (steps && steps->end()) {
    release_icon_view_changes();
    clear_outdated_bars();
    show_unsaved_state();
  }
}

void IconAction::change(GtkTreeIter *iter, const IconLook &look)
{
  if (History *steps = history()) steps->change(iter, look);
}

void IconAction::show_progress()
{
  show_unsaved_state();
}

void change_icon(GtkTreeIter *iter, const IconLook &look, const std::string &verb)
{
  IconAction(verb).change(iter, look);
}

void record_step(const std::string &name, std::function<bool()> undo, std::function<bool()> redo)
{
  History *steps = history();
  if (!steps) return;
  steps->record_other(Step{name, name, {}, std::move(undo), std::move(redo)});
  show_unsaved_state();
}

std::vector<GtkTreeIter> revert_targets(void)
{
  std::vector<GtkTreeIter> rows;
  GtkTreeModel *store = icon_model();
  GtkIconView *view = GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview"));
  std::vector<GtkTreeIter> selected = selected_store_rows(view);
  for (GtkTreeIter &iter : selected)
    if (read_look(store, &iter).used) rows.push_back(iter);
  if (!selected.empty()) return rows;

  GtkTreeIter iter;
  if (history()->last_replaced(&iter)) {
    rows.push_back(iter);
    return rows;
  }
  /* replaced before this session's history began */
  for (gboolean more = gtk_tree_model_get_iter_first(store, &iter); more;
       more = gtk_tree_model_iter_next(store, &iter))
    if (row_used(store, &iter)) {
      rows.push_back(iter);
      break;
    }
  return rows;
}

int unsaved_count(void)
{
  GtkTreeModel *store = icon_model();
  int count = 0;
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(store, &iter); more;
       more = gtk_tree_model_iter_next(store, &iter)) {
    if (!row_used(store, &iter)) continue;
    gchar *replacement = nullptr;
    gtk_tree_model_get(store, &iter, C_NEW, &replacement, -1);
    count += replacement != nullptr;
    g_free(replacement);
  }
  return count;
}

void show_unsaved_state(void)
{
  if (!mwindow) return;
  int unsaved = unsaved_count();
  set_title_marker(unsaved > 0);
  for (const char *key : {"save", "toolsave"}) set_widget_state(key, unsaved > 0);
  on_selection_changed(nullptr, nullptr);
  show_history_items(*history());
  update_status(unsaved);
}

std::vector<ReplacedIcon> replaced_icons(void)
{
  std::vector<ReplacedIcon> icons;
  GtkTreeModel *store = icon_model();
  History *steps = history();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(store, &iter); more;
       more = gtk_tree_model_iter_next(store, &iter)) {
    if (!row_used(store, &iter)) continue;
    gchar *sname = nullptr, *replacement = nullptr, *source = nullptr;
    gtk_tree_model_get(store, &iter, C_SNAME, &sname, C_NEW, &replacement, C_SOURCE, &source, -1);
    GCharPtr held_sname(sname), held_replacement(replacement), held_source(source);
    if (!replacement) continue;
    std::string file = source ? source : "";
    icons.push_back({sname ? sname : "", replacement, file, steps->edit_of(file)});
  }
  return icons;
}

void mark_saved(const std::vector<ReplacedIcon> &icons)
{
  /* by the icon's file, or by its name for an icon saved without one */
  std::unordered_multimap<std::string, const ReplacedIcon *> by_source, by_name;
  for (const ReplacedIcon &icon : icons)
    (icon.source.empty() ? by_name : by_source)
        .emplace(icon.source.empty() ? icon.sname : icon.source, &icon);
  GtkTreeModel *store = icon_model();
  History *steps = history();
  std::unordered_set<int> saved;
  GtkTreeIter iter;
  int index = 0;
  for (gboolean more = gtk_tree_model_get_iter_first(store, &iter); more;
       more = gtk_tree_model_iter_next(store, &iter), ++index) {
    IconLook look = read_look(store, &iter);
    if (!look.used) continue;
    gchar *sname = nullptr, *source = nullptr;
    gtk_tree_model_get(store, &iter, C_SNAME, &sname, C_SOURCE, &source, -1);
    GCharPtr held_sname(sname), held_source(source);
    const std::string file = source ? source : "";
    /* replaced again since the save read it: that picture is not saved */
    auto same_picture = [&](const ReplacedIcon &icon) {
      return icon.replacement == look.replacement &&
             (icon.edit == 0 || icon.edit == steps->edit_of(file));
    };
    bool is_saved = false;
    for (auto [map, key] :
         {std::pair{&by_source, file}, {&by_name, std::string(sname ? sname : "")}}) {
      auto [first, last] = map->equal_range(key);
      for (auto it = first; it != last && !is_saved; ++it) is_saved = same_picture(*it->second);
    }
    if (!is_saved) continue;
    saved.insert(index);
    gtk_list_store_set(GTK_LIST_STORE(store), &iter, C_USED, FALSE, -1);
  }
  steps->forget(saved);
  show_unsaved_state();
}

gboolean has_unsaved(void)
{
  return !replaced_icons().empty();
}

gboolean confirm_discard(const char *before)
{
  History *steps = history();
  if (steps->asking) {
    report_refusal("First answer the question about the unsaved icons, or end its save.");
    return FALSE;
  }
  steps->asking = true;
  gboolean go_on = TRUE;
  /* icons replaced while the Save window was open are asked about again */
  for (int icons; go_on && (icons = int(replaced_icons().size())) > 0;) {
    gint response = ask_before_loss(icons, before);
    if (response == RESPONSE_DISCARD) break;
    go_on = response == RESPONSE_SAVE && save_and_wait();
  }
  steps->asking = false;
  return go_on;
}

void setup_unsaved_actions(void)
{
  GObject *registry = G_OBJECT(mwindow);
  g_signal_connect(g_object_get_data(registry, "menuundo"), "activate",
                   G_CALLBACK(on_undo_activate), nullptr);
  g_signal_connect(g_object_get_data(registry, "menuredo"), "activate",
                   G_CALLBACK(on_redo_activate), nullptr);
  g_signal_connect(g_object_get_data(registry, "iconview"), "selection-changed",
                   G_CALLBACK(on_selection_changed), nullptr);
  /* the items are named by what they take back, beside the stock picture */
  for (auto [key, stock] : {std::pair{"menuundo", GTK_STOCK_UNDO}, {"menuredo", GTK_STOCK_REDO}}) {
    GtkImageMenuItem *item = GTK_IMAGE_MENU_ITEM(g_object_get_data(registry, key));
    gtk_image_menu_item_set_use_stock(item, FALSE);
    gtk_image_menu_item_set_image(item, gtk_image_new_from_stock(stock, GTK_ICON_SIZE_MENU));
  }
  show_history_items(*history());
}
