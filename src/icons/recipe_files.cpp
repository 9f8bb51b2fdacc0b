/* Recipes in the window: File > Save Recipe, File > Open Recipe, and the bar
   at start that offers to apply a recorded recipe again once its theme was
   updated. */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "app/settings.h"
#include "cli/apply.h"
#include "icons/unsaved.h"
#include "recipe/recipe.h"
#include "recipe/records.h"
#include "save/replacement.h"
#include "save/save_record.h"
#include "util/glib_holders.h"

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

/* Applies the recipe's changes to the context on view, as unsaved steps;
   the changes that no longer match are added to problems, an alias's change
   set aside for its icon's own to notices. */
static int apply_to_view(const Recipe &recipe, std::vector<std::string> &problems,
                         std::vector<std::string> &notices)
{
  std::map<std::string, std::string> wanted;
  for (const auto &[name, picture] : recipe.replaces) wanted[name] = picture;
  for (const auto &[name, recolour] : recipe.recolours)
    wanted[name] = recolour.colour + (recolour.whole ? ";Whole" : "");
  auto is_wanted = [&](const std::string &n) { return wanted.count(n) > 0; };
  GtkTreeModel *model = icon_model();
  std::vector<std::pair<RowReferencePtr, std::string>> matches;
  std::map<std::string, bool> used;
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    std::string name = row_text(model, &iter, C_SNAME);
    NameChoice choice = choose_by_name(name, icon_aliases_of(name), is_wanted);
    for (const std::string &alias : choice.passed_over) {
      used[alias] = true;
      if (choice.taken.empty())
        problems.push_back(shown(alias) + ": " + shown(name) +
                           " was not changed: more than one of its aliases name it");
      else
        notices.push_back(own_change_notice(alias, name, wanted[choice.taken]));
    }
    if (choice.taken.empty()) continue;
    used[choice.taken] = true;
    TreePathPtr path(gtk_tree_model_get_path(model, &iter));
    matches.emplace_back(RowReferencePtr(gtk_tree_row_reference_new(model, path.get())),
                         wanted[choice.taken]);
  }
  int applied = 0;
  IconAction opened("Open Recipe");
  for (auto &[row, replacement] : matches) {
    TreePathPtr path(gtk_tree_row_reference_get_path(row.get()));
    if (!path || !gtk_tree_model_get_iter(model, &iter, path.get())) continue;
    std::string why;
    bool recolour = parse_replacement(replacement).kind == Replacement::RECOLOUR;
    if (recolour ? recolour_icon(&iter, replacement, why)
                 : replace_icon(&iter, replacement.c_str()))
      ++applied;
    else
      problems.push_back(shown(row_text(model, &iter, C_SNAME)) + ": " + shown(replacement) +
                         (why.empty() ? " could not be used" : " could not be used: " + why));
  }
  for (const auto &[name, replacement] : wanted)
    if (!used.count(name)) problems.push_back(shown(name) + ": the context has no such icon");
  return applied;
}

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

bool open_recipe(const std::string &path)
{
  Recipe recipe;
  GErrorPtr error;
  if (!read_recipe(path, recipe, out_ptr(error), MissingPictures::Listed)) {
    report_failure("The recipe cannot be opened: nothing was changed", {error->message});
    return false;
  }
  const std::string theme = find_theme(recipe.theme, method1);
  if (theme.empty()) {
    report_failure("The recipe cannot be opened: nothing was changed",
                   {"there is no theme \"" + shown(recipe.theme) + "\" among the themes"});
    return false;
  }
  /* the recipe's method, unless the user keeps the context on view */
  const gboolean method_before = method1;
  method1 = recipe.method == RecipeMethod::One;
  if (!open_theme_context(theme, recipe.context)) {
    method1 = method_before;
    return false;
  }
  /* the changes go onto the context once its load completes */
  when_context_loaded([recipe, theme](bool completed) {
    if (!completed || loaded_context().theme != theme || loaded_context().context != recipe.context)
      return;
    if (method1 && !recipe.name.empty()) {
      RememberedSave save;
      save.name = recipe.name;
      save.folder = recipe.destination;
      remember_save(theme, save);
    }
    std::vector<std::string> problems, notices;
    for (const std::string &missing : recipe.missing) problems.push_back(missing);
    int applied = apply_to_view(recipe, problems, notices);
    const size_t mismatched = problems.size();
    problems.insert(problems.end(), notices.begin(), notices.end());
    if (mismatched > 0)
      report_warning(std::to_string(mismatched) +
                         (mismatched == 1 ? " change of the recipe no longer matches"
                                          : " changes of the recipe no longer match") +
                         "; " + std::to_string(applied) + " applied, unsaved:",
                     problems);
    else if (!notices.empty())
      report_done(std::to_string(applied) + (applied == 1 ? " change" : " changes") +
                  " of the recipe applied, unsaved; " + notices.front());
  });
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
    if (apply_recipe(recipe, theme_dir, false) != SAVED_STATUS) {
      report_failure("The changes could not all be applied again",
                     {"ikonel --reapply names what failed"});
      return;
    }
    GErrorPtr error;
    update_stamp(theme_dir, out_ptr(error));
    GCharPtr shown_name(g_filename_display_basename(theme_dir.c_str()));
    report_done(std::string("Applied your changes to ") + shown_name.get() + " again");
  });
}

void check_updated_themes(void)
{
  RecordedRecipes recorded = recorded_recipes();
  for (const RecipeRecord &record : recorded.records)
    if (theme_changed_since(record) == ThemeChange::Changed) {
      offer_reapply(record);
      return; /* one bar at a time; the next start offers the next */
    }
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
