/* Recipes in the window: File > Save Recipe, File > Open Recipe, and the bar
   at start that offers to apply a recorded recipe again once its theme was
   updated. */
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "app/settings.h"
#include "cli/apply.h"
#include "icons/bulk_progress.h"
#include "icons/unsaved.h"
#include "io/safe_read.h"
#include "recipe/recipe.h"
#include "recipe/records.h"
#include "save/replacement.h"
#include "save/save_record.h"
#include "util/glib_holders.h"
#include "work/pool.h"

namespace {

/* Every icon on view that shows a replacement, saved or not. */
std::vector<ReplacedIcon> icons_showing_replacements()
{
  std::vector<ReplacedIcon> icons;
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    std::string replacement = row_text(model, &iter, C_NEW);
    if (!replacement.empty())
      icons.emplace_back(row_text(model, &iter, C_SNAME), replacement,
                         row_text(model, &iter, C_SOURCE));
  }
  return icons;
}

void add_recipe_filter(GtkFileChooser *chooser)
{
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Recipes (*.ikonel)");
  gtk_file_filter_add_pattern(filter, "*.ikonel");
  gtk_file_chooser_add_filter(chooser, filter);
}

std::string shown(const std::string &path)
{
  GCharPtr text(g_filename_display_name(path.c_str()));
  return text.get();
}

}  // namespace

bool recipe_on_view(Recipe &recipe, std::string &refusal)
{
  const LoadedContext &loaded = loaded_context();
  if (loaded.empty()) {
    refusal = "No context is open: open one and change its icons, then save a recipe.";
    return false;
  }
  SaveInputs inputs = save_inputs(loaded);
  inputs.theme = loaded.reference;
  std::string name;
  if (loaded.method_one) {
    std::optional<RememberedSave> last = remembered_save(loaded.reference);
    if (last) name = last->name;
    inputs.destination = last ? last->folder : std::nullopt;
  }
  std::vector<ReplacedIcon> icons = icons_showing_replacements();
  if (icons.empty()) {
    refusal = "No icon shows a replacement: there is nothing to keep in a recipe.";
    return false;
  }
  recipe = recipe_of_save(inputs, icons, name);
  if (loaded.method_one) recipe.destination = inputs.destination;
  return true;
}

void on_saverecipe_activate(GtkMenuItem *, gpointer)
{
  Recipe recipe;
  std::string refusal;
  if (!recipe_on_view(recipe, refusal)) {
    report_refusal(refusal);
    return;
  }
  const LoadedContext &loaded = loaded_context();
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      "Save Recipe", GTK_WINDOW(mwindow), GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  GCharPtr theme_name(g_path_get_basename(loaded.reference.c_str()));
  std::string suggested = std::string(theme_name.get()) + "-" + loaded.context + ".ikonel";
  gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  add_recipe_filter(chooser);
  GtkWidget *copy = gtk_check_button_new_with_mnemonic("_Copy the pictures beside the recipe");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(copy), TRUE);
  gtk_file_chooser_set_extra_widget(chooser, copy);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  GCharPtr path(gtk_file_chooser_get_filename(chooser));
  bool copy_pictures = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(copy));
  gtk_widget_destroy(dialog);
  if (response != GTK_RESPONSE_ACCEPT || !path) return;
  std::string file = path.get();
  if (!g_str_has_suffix(file.c_str(), ".ikonel")) file += ".ikonel";
  GErrorPtr error;
  if (!write_recipe(file, recipe, copy_pictures, out_ptr(error))) {
    report_failure("The recipe could not be saved", {error->message});
    return;
  }
  size_t count = changed_icons(recipe);
  report_done("Saved a recipe of " + std::to_string(count) + (count == 1 ? " icon" : " icons") +
              " in " + shown(file));
}

namespace {

/* Icons whose pictures one worker job makes, and rows changed in one turn
   of the main loop. */
constexpr size_t CHANGES_PER_JOB = 16;
constexpr gint64 SLICE_US = 15 * 1000;
const int VIEW_PIXELS = 48;

/* One recipe being opened: read on a worker, its context loaded, then its
   pictures and recolours made on the workers and the rows changed, a slice
   at a time, as one step for Undo.  The guard keeps other work off the rows
   meanwhile; should a row go all the same, no further row is changed. */
struct RecipeOpening {
  RecipeOpening() = default;
  RecipeOpening(const RecipeOpening &) = delete;
  RecipeOpening &operator=(const RecipeOpening &) = delete;
  ~RecipeOpening()
  {
    if (deleted) g_signal_handler_disconnect(store.get(), deleted);
  }

  std::string path;
  std::function<void(bool)> done;
  std::unique_ptr<BusyGuard> busy;
  std::unique_ptr<BulkProgress> progress;
  Recipe recipe;
  bool read = false;
  GErrorPtr error;
  std::string theme;
  gboolean method_before = FALSE;

  /* a row of the store persists while it is there: a plain iter for each */
  struct Change {
    GtkTreeIter row;
    std::string replacement;
    std::string sname, source;  /* the row's name and file, for a recolour */
    GObjectPtr<GdkPixbuf> look; /* made on a worker */
    bool as_it_is = false;      /* a recolour to its own main colour */
    std::string why;            /* when it could not be */
  };
  std::vector<Change> changes;
  std::vector<std::string> problems, notices;
  int made = 0;
  size_t next = 0;
  int applied = 0;
  std::unique_ptr<IconAction> action;
  GObjectPtr<GtkTreeModel> store;
  gulong deleted = 0;
  bool rows_gone = false;
  WorkBatch work;
};
using Opening = std::shared_ptr<RecipeOpening>;

void end_opening(const Opening &o, bool opened)
{
  o->action.reset();
  o->progress.reset();
  o->busy.reset();
  auto done = std::move(o->done);
  o->done = nullptr;
  if (done) done(opened);
}

/* A step of the opening on the workers begins: its guard, and its progress
   whose Cancel ends the opening with nothing changed. */
void start_step(RecipeOpening *o, const char *busy, const char *shown)
{
  o->busy = std::make_unique<BusyGuard>(busy);
  o->progress = std::make_unique<BulkProgress>(shown, [o] {
    /* the jobs' dones hold the opening: it goes once the works running end */
    o->work.cancel();
    o->progress.reset();
    o->busy.reset();
    update_status();
    auto done = std::move(o->done);
    if (done) done(false);
  });
}

/* What a drop of the picture would check and show, or the recolour made
   from the row's own file.  Touches no widget: a worker runs it. */
void make_change(RecipeOpening::Change &c)
{
  if (parse_replacement(c.replacement).kind == Replacement::RECOLOUR) {
    c.as_it_is = recoloured_view_picture(c.sname, c.source, c.replacement, c.look, c.why) &&
                 !c.look;
    return;
  }
  const char *file = c.replacement.c_str();
  if (g_file_test(file, G_FILE_TEST_IS_SYMLINK)) {
    c.why = "it is a link";
    return;
  }
  GErrorPtr error;
  if (check_regular_file(file, out_ptr(error)))
    c.look.reset(load_picture(file, VIEW_PIXELS, VIEW_PIXELS, out_ptr(error)));
  if (!c.look) c.why = error ? error->message : "";
}

void report_opened(const Opening &o)
{
  std::vector<std::string> &problems = o->problems;
  const size_t mismatched = problems.size();
  problems.insert(problems.end(), o->notices.begin(), o->notices.end());
  const int applied = o->applied;
  if (mismatched > 0)
    report_warning(std::to_string(mismatched) +
                       (mismatched == 1 ? " change of the recipe no longer matches"
                                        : " changes of the recipe no longer match") +
                       "; " + std::to_string(applied) + " applied, unsaved:",
                   problems);
  else if (!o->notices.empty())
    report_done(std::to_string(applied) + (applied == 1 ? " change" : " changes") +
                " of the recipe applied, unsaved; " + o->notices.front());
}

gboolean change_slice(gpointer data)
{
  Opening o = *static_cast<Opening *>(data);
  if (!mwindow) return G_SOURCE_REMOVE; /* the window went meanwhile */
  GtkTreeModel *model = icon_model();
  if (o->rows_gone) o->next = o->changes.size();
  const gint64 end = g_get_monotonic_time() + SLICE_US;
  for (; o->next < o->changes.size() && g_get_monotonic_time() < end; ++o->next) {
    RecipeOpening::Change &c = o->changes[o->next];
    if (c.as_it_is) {
      ++o->applied;
      continue;
    }
    if (!c.look) {
      o->problems.push_back(
          shown(row_text(model, &c.row, C_SNAME)) + ": " + shown(c.replacement) +
          (c.why.empty() ? " could not be used" : " could not be used: " + c.why));
      continue;
    }
    Replacement parsed = parse_replacement(c.replacement);
    std::string text = parsed.kind == Replacement::RECOLOUR
                           ? recolour_text(parsed.colour, parsed.mode)
                           : c.replacement;
    o->action->change(&c.row, IconLook{std::move(c.look), text, TRUE});
    ++o->applied;
  }
  if (o->next < o->changes.size()) return G_SOURCE_CONTINUE;
  o->action.reset();
  report_opened(o);
  end_opening(o, true);
  return G_SOURCE_REMOVE;
}

/* The recipe's changes matched to the context on view by name and alias;
   the changes that no longer match are added to problems, an alias's change
   set aside for its icon's own to notices. */
void match_rows(RecipeOpening &o)
{
  const Recipe &recipe = o.recipe;
  std::map<std::string, std::string> wanted;
  for (const auto &[name, picture] : recipe.replaces) wanted[name] = picture;
  for (const auto &[name, recolour] : recipe.recolours)
    wanted[name] = recolour.colour + (recolour.whole ? ";Whole" : "");
  auto is_wanted = [&](const std::string &n) { return wanted.count(n) > 0; };
  GtkTreeModel *model = icon_model();
  std::map<std::string, bool> used;
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    std::string name = row_text(model, &iter, C_SNAME);
    NameChoice choice = choose_by_name(name, icon_aliases_of(name), is_wanted);
    for (const std::string &alias : choice.passed_over) {
      used[alias] = true;
      if (choice.taken.empty())
        o.problems.push_back(shown(alias) + ": " + shown(name) +
                             " was not changed: more than one of its aliases name it");
      else
        o.notices.push_back(own_change_notice(alias, name, wanted[choice.taken]));
    }
    if (choice.taken.empty()) continue;
    used[choice.taken] = true;
    o.changes.push_back({iter, wanted[choice.taken], name, row_text(model, &iter, C_SOURCE),
                         nullptr, false, ""});
  }
  for (const auto &[name, replacement] : wanted)
    if (!used.count(name)) o.problems.push_back(shown(name) + ": the context has no such icon");
}

void change_rows(Opening o)
{
  o->progress->completing();
  o->action = std::make_unique<IconAction>("Open Recipe");
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, change_slice, new Opening(std::move(o)),
                  [](gpointer data) { delete static_cast<Opening *>(data); });
}

/* The context is on view: the changes are matched and made. */
void apply_to_view(Opening o)
{
  if (!mwindow) return;
  if (loaded_context().theme != o->theme || loaded_context().context != o->recipe.context)
    return end_opening(o, false);
  if (method1 && !o->recipe.name.empty()) {
    RememberedSave save;
    save.name = o->recipe.name;
    save.folder = o->recipe.destination;
    remember_save(o->theme, save);
  }
  RecipeOpening *raw = o.get();
  start_step(raw, "a recipe is being opened", "Applying the recipe\u2026");
  o->store = ref_object(icon_model());
  o->deleted = g_signal_connect(o->store.get(), "row-deleted",
                                G_CALLBACK(+[](GtkTreeModel *, GtkTreePath *, gpointer self) {
                                  static_cast<RecipeOpening *>(self)->rows_gone = true;
                                }),
                                raw);
  for (const std::string &missing : o->recipe.missing) o->problems.push_back(missing);
  match_rows(*o);
  if (o->changes.empty()) {
    change_rows(o);
    return;
  }
  for (size_t from = 0; from < o->changes.size(); from += CHANGES_PER_JOB) {
    size_t to = std::min(o->changes.size(), from + CHANGES_PER_JOB);
    o->work.add(
        [raw, from, to] {
          for (size_t i = from; i < to; ++i) make_change(raw->changes[i]);
        },
        [o, from, to] {
          o->made += int(to - from);
          o->progress->count("Applying the recipe:", o->made, int(o->changes.size()));
          if (o->made == int(o->changes.size())) change_rows(o);
        });
  }
}

/* The recipe is read: its theme and context are opened. */
void open_read_recipe(Opening o)
{
  o->progress.reset();
  o->busy.reset();
  if (!mwindow) return;
  if (!o->read) {
    report_failure("The recipe cannot be opened: nothing was changed", {o->error->message});
    return end_opening(o, false);
  }
  o->theme = find_theme(o->recipe.theme, method1);
  if (o->theme.empty()) {
    report_failure("The recipe cannot be opened: nothing was changed",
                   {"there is no theme \"" + shown(o->recipe.theme) + "\" among the themes"});
    return end_opening(o, false);
  }
  /* the recipe's method, unless the user keeps the context on view */
  o->method_before = method1;
  method1 = o->recipe.method == RecipeMethod::One;
  if (!open_theme_context(o->theme, o->recipe.context)) {
    method1 = o->method_before;
    return end_opening(o, false);
  }
  /* the changes go onto the context once its load completes */
  when_context_loaded([o](bool completed) {
    if (!completed) return end_opening(o, false);
    apply_to_view(o);
  });
}

}  // namespace

void on_openrecipe_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      "Open Recipe", GTK_WINDOW(mwindow), GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  add_recipe_filter(GTK_FILE_CHOOSER(dialog));
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  gtk_widget_destroy(dialog);
  if (response != GTK_RESPONSE_ACCEPT || !path) return;
  open_recipe(path.get());
}

bool open_recipe(const std::string &path, std::function<void(bool opened)> done)
{
  if (is_busy()) {
    report_busy();
    return false;
  }
  auto o = std::make_shared<RecipeOpening>();
  o->path = path;
  o->done = std::move(done);
  RecipeOpening *raw = o.get();
  start_step(raw, "a recipe is being read", "Reading the recipe\u2026");
  o->work.add(
      [raw] {
        raw->read =
            read_recipe(raw->path, raw->recipe, out_ptr(raw->error), MissingPictures::Listed);
      },
      [o] { open_read_recipe(o); });
  return true;
}

/* The bar for one recorded theme updated since its save. */
static void offer_reapply(const RecipeRecord &record)
{
  GCharPtr name(g_filename_display_basename(record.theme_dir.c_str()));
  size_t icons = changed_icons(record.recipe);
  std::string headline = std::string(name.get()) + " was updated since you changed " +
                         std::to_string(icons) + (icons == 1 ? " icon" : " icons");
  std::string theme_dir = record.theme_dir;
  Recipe recipe = record.recipe;
  report_offer(headline, {"_Apply again", "_Later"}, [theme_dir, recipe](int chosen) {
    if (chosen != 0) return;
    BusyGuard busy("a recipe is applied again");
    std::vector<std::string> failed;
    if (apply_recipe(recipe, theme_dir, false, &failed) != SAVED_STATUS) {
      report_failure("The changes could not all be applied again", failed);
      return;
    }
    GErrorPtr error;
    update_stamp(theme_dir, out_ptr(error));
    GCharPtr shown_name(g_filename_display_basename(theme_dir.c_str()));
    report_done(std::string("Applied your changes to ") + shown_name.get() + " again");
  });
}

void check_updated_themes(std::function<void()> done)
{
  struct Check {
    std::optional<RecipeRecord> changed;
    WorkBatch work;
  };
  auto check = std::make_shared<Check>();
  Check *raw = check.get();
  check->work.add(
      [raw] {
        RecordedRecipes recorded = recorded_recipes();
        for (const RecipeRecord &record : recorded.records)
          if (theme_changed_since(record) == ThemeChange::Changed) {
            raw->changed = record;
            return; /* one bar at a time; the next start offers the next */
          }
      },
      [check, done] {
        if (check->changed && mwindow) offer_reapply(*check->changed);
        if (done) done();
      });
}

void setup_recipe_files(void)
{
  for (const char *id : {"menusaverecipe", "menuopenrecipe"}) {
    GtkWidget *item = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), id));
    g_signal_connect(
        item, "activate",
        id[4] == 's' ? G_CALLBACK(on_saverecipe_activate) : G_CALLBACK(on_openrecipe_activate),
        nullptr);
  }
  check_updated_themes();
}
