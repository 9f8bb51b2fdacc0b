/* Recipes applied, and themes exported, without a window. */
#include "cli/apply.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "io/icon_cache.h"
#include "io/originals.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "recipe/records.h"
#include "save/destination.h"
#include "save/loaded_context.h"
#include "save/save_record.h"
#include "save/save_run.h"
#include "save/theme_export.h"
#include "theme/context_listing.h"
#include "theme/index_writer.h"
#include "util/glib_holders.h"

namespace {

// Applies recipes and exports themes from the command line, reporting on stdout and stderr and
// answering with an exit status. run_without_window picks the mode; a recipe from a file, standard
// input or the arguments goes to apply_recipe, and reapply sends recorded ones through the same
// function. There the context is listed, the recipe's names are matched to icons and the files are
// planned; the plan is then printed or written. Problems with single names or files are gathered
// on the way and reported at the end, and a save is recorded only when there were none.
std::string shown(const std::string &text)
{
  GCharPtr display(g_filename_display_name(text.c_str()));
  return display.get();
}

void complain(const std::string &what)
{
  fprintf(stderr, "ikonel: %s\n", what.c_str());
}

/* The recipe of --apply -, its pictures taken against the current folder. */
bool read_standard_input(Recipe &recipe, const std::string &folder, GError **error)
{
  std::string text;
  char buffer[65536];
  for (;;) {
    // A pipe may hand over less than was asked for, so only a result of 0 means the end.
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) break;
    // A signal interrupted the read before any data came; it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_FILE, "Standard input cannot be read: %s",
                  g_strerror(errno));
      return false;
    }
    // Checked before appending, so text never grows past the limit; input of exactly
    // TEXT_FILE_LIMIT bytes is still accepted.
    if (text.size() + gsize(got) > TEXT_FILE_LIMIT) {
      g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_FILE,
                  "The recipe on standard input is larger than %" G_GSIZE_FORMAT " bytes",
                  TEXT_FILE_LIMIT);
      return false;
    }
    text.append(buffer, gsize(got));
  }
  return read_recipe_text("standard input", text, folder, recipe, error);
}

std::string files_count(size_t files)
{
  return std::to_string(files) + (files == 1 ? " file" : " files");
}

/* The replacement text of every icon name the recipe changes. */
std::map<std::string, std::string> wanted_changes(const Recipe &recipe)
{
  std::map<std::string, std::string> wanted;
  for (const auto &[name, picture] : recipe.replaces) wanted[name] = picture;
  // Recolours are entered after pictures, so a name present in both keeps its recolour. The value
  // is the colour alone, or the colour with ";Whole" after it.
  for (const auto &[name, recolour] : recipe.recolours)
    wanted[name] = recolour.colour + (recolour.whole ? ";Whole" : "");
  return wanted;
}

/* The recipe's changes as replaced icons of the listed context, matched as
   Replace by names matches; what matches nothing, or too much, is named in
   problems; an alias's change set aside for the icon's own is a notice. */
std::vector<ReplacedIcon> match_recipe(const Recipe &recipe, const FolderListing &listing,
                                       std::vector<std::string> &problems,
                                       std::vector<std::string> &notices)
{
  const std::map<std::string, std::string> wanted = wanted_changes(recipe);
  auto is_wanted = [&](const std::string &name) { return wanted.count(name) > 0; };
  std::vector<ReplacedIcon> icons;
  // Every name that met an icon, taken or passed over; the last loop reports the wanted names
  // missing from it.
  std::set<std::string> used;
  for (const ListedIcon &icon : listing.entries) {
    auto found = listing.aliases.find(icon.sname);
    // A lasting empty list, so that an icon without aliases can be handled by reference like the
    // others.
    static const std::vector<std::string> none;
    NameChoice choice = choose_by_name(
        icon.sname, found == listing.aliases.end() ? none : found->second, is_wanted);
    // A passed-over alias counts as used, or it would be reported again as matching no icon. With
    // nothing taken it is a problem and fails the run; with the icon's own change taken it is a
    // notice, which leaves the exit status alone.
    for (const std::string &alias : choice.passed_over) {
      used.insert(alias);
      if (choice.taken.empty())
        problems.push_back(shown(alias) + ": " + shown(icon.sname) +
                           " was not changed: more than one of its aliases name it");
      else
        notices.push_back(own_change_notice(alias, icon.sname, wanted.at(choice.taken)));
    }
    if (choice.taken.empty()) continue;
    used.insert(choice.taken);
    // The entry goes under the icon's own name even when an alias was taken: if alias b is taken
    // for icon a, a gets the replacement written for b.
    icons.emplace_back(icon.sname, wanted.at(choice.taken), icon.path);
  }
  for (const auto &[name, replacement] : wanted)
    if (!used.count(name))
      problems.push_back(shown(name) + ": the context " + recipe.context + " has no such icon");
  return icons;
}

/* A save of the same theme that another program runs is waited for this long. */
constexpr int LOCK_WAIT_MS = 5 * 60 * 1000;

/* The progress line, on a terminal only. */
void show_progress(int done, int total)
{
  // The carriage return makes each call overwrite the line before; the newline comes only with the
  // last file, so that later messages start on a line of their own.
  fprintf(stderr, "\rSaving %d of %d files", done, total);
  if (done == total) fprintf(stderr, "\n");
  fflush(stderr);
}

}  // namespace

// Accepts a plain folder name only, since an empty name, a dot name or a slash would lead to
// something other than a theme directly inside a search folder. The first folder holding the theme
// with an index.theme wins, so the order of theme_search_folders decides between two of the same
// name.
std::string find_theme(const std::string &folder_name, bool method_one)
{
  if (folder_name.empty() || folder_name == "." || folder_name == ".." ||
      folder_name.find('/') != std::string::npos)
    return std::string();
  for (const std::string &folder : theme_search_folders(method_one)) {
    std::string theme = folder + "/" + folder_name;
    if (g_file_test((theme + "/index.theme").c_str(), G_FILE_TEST_IS_REGULAR)) return theme;
  }
  return std::string();
}

// There are two ways to fail. What stops the whole run returns at once through fail; trouble with
// a single name or file is collected in problems while the other icons are still saved, and turns
// the status into FAILED_STATUS at the end.
int apply_recipe(const Recipe &recipe, const std::string &theme_dir_given, bool dry_run,
                 std::vector<std::string> *failed)
{
  /* said on stderr, and to the window that asked, when one did */
  auto fail = [failed](const std::string &why) {
    complain(why);
    if (failed) failed->push_back(why);
    return FAILED_STATUS;
  };
  const std::string theme_dir =
      theme_dir_given.empty() ? find_theme(recipe.theme) : theme_dir_given;
  if (theme_dir.empty()) {
    return fail("there is no theme \"" + shown(recipe.theme) + "\" in the folders of themes");
  }
  FolderListing listing;
  std::string error;
  if (!list_context(theme_dir, recipe.context, listing, error)) {
    return fail(shown(theme_dir) + ": " + error);
  }
  std::vector<std::string> problems, notices;
  std::vector<ReplacedIcon> icons = match_recipe(recipe, listing, problems, notices);

  const bool method_one = recipe.method == RecipeMethod::One;
  SaveInputs inputs = save_inputs(context_of(theme_dir, recipe.context, method_one));
  MethodOnePlace place;
  if (method_one) {
    place = method_one_place(recipe.destination, recipe.name, theme_dir);
    if (!place.refusal.empty()) {
      return fail(place.refusal);
    }
    inputs.destination = place.root;
  }
  // Without a destination the theme's own folder is the one written to.
  const std::string where = inputs.destination ? *inputs.destination : theme_dir;

  SaveRun run(inputs, icons);
  // Planning comes before the checks and the writing, and the same list of files serves the dry
  // run's output and the count printed for each icon.
  run.plan();
  int index_written = 0;
  std::vector<PlannedFile> files = run.planned_files();
  /* the dry run meets every check that the run meets before it writes */
  if (!icons.empty()) {
    // With no icon matched there is nothing to write, so the destination is not checked.
    std::string refusal;
    if (method_one)
      refusal = writable_refusal(place.root, dry_run);
    else if (inputs.destination)
      prepare_user_copy(theme_dir, refusal, true);
    if (!refusal.empty()) {
      return fail(refusal);
    }
  }
  if (dry_run) {
    // A destination folder that does not exist yet is listed too, ahead of the files that go into
    // it.
    if (!method_one && inputs.destination &&
        !g_file_test(inputs.destination->c_str(), G_FILE_TEST_EXISTS))
      printf("folder %s\n", shown(*inputs.destination).c_str());
    for (const PlannedFile &file : files)
      printf("%s %s\n", file.link ? "link" : "file", shown(file.path).c_str());
    // The theme index is written apart from the planned files, so it gets its own line here and
    // one more in the total below.
    if (method_one) printf("file %s\n", shown(place.root + "/index.theme").c_str());
  } else if (!icons.empty()) {
    if (isatty(STDERR_FILENO)) run.on_progress(show_progress);
    // Set before write, which may have to wait for the lock. The limit is 300000 ms, five minutes,
    // and the message explains the standstill.
    run.wait_for_lock(LOCK_WAIT_MS, [] {
      complain("another save of this theme is running: waiting for it to end");
    });
    run.write();
    if (!run.refusal().empty()) {
      return fail(run.refusal());
    }
    // The index is written from the directories the run reports as written, so it can only follow
    // write; when there are none, no index is made.
    std::vector<std::string> written = run.written_directories();
    GErrorPtr index_error;
    if (method_one && !written.empty()) {
      if (write_theme_index(place.root, recipe.name, theme_dir, written, out_ptr(index_error)))
        ++index_written;
      else
        problems.push_back(shown(place.root + "/index.theme") + ": " + index_error->message);
    }
    GErrorPtr refresh_error;
    // A failed refresh is only a warning: the files are already in place, so neither problems nor
    // the exit status changes.
    if (run.files_written() > 0 && !refresh_theme_cache(where, out_ptr(refresh_error)))
      fprintf(stderr, "ikonel: programs that run now may show the old icons: %s\n",
              refresh_error->message);
  }

  // Counts planned files, with file.icon as the index into icons: files for icons 0, 0 and 1 give
  // "2 files" and "1 file". The totals of a real save below count what was written instead, and
  // may be lower.
  std::vector<size_t> per_icon(icons.size(), 0);
  for (const PlannedFile &file : files) ++per_icon[file.icon];
  for (size_t i = 0; i < icons.size(); ++i)
    printf("%s: %s\n", shown(icons[i].sname).c_str(), files_count(per_icon[i]).c_str());
  for (const std::string &failure : run.failures()) problems.push_back(failure);
  for (const std::string &notice : notices) complain(notice);
  for (const std::string &problem : problems) complain(problem);
  if (failed) failed->insert(failed->end(), problems.begin(), problems.end());

  if (dry_run) {
    // Method One adds its index to the total: 4 planned files are announced as "5 files".
    printf("Would save %zu %s: %s in %s\n", icons.size(), icons.size() == 1 ? "icon" : "icons",
           files_count(files.size() + (method_one ? 1 : 0)).c_str(), home_relative(where).c_str());
  } else {
    int saved = run.icons_saved();
    printf("Saved %d %s: %s in %s\n", saved, saved == 1 ? "icon" : "icons",
           files_count(size_t(run.files_written() + index_written)).c_str(),
           home_relative(where).c_str());
  }
  fflush(stdout);
  // Any problem ends the call here, before the save is recorded, even if some icons were saved.
  if (run.icons_failed() > 0 || !problems.empty()) return FAILED_STATUS;
  if (!dry_run && !icons.empty()) {
    Recipe recorded = recipe_of_save(inputs, icons, recipe.name);
    // The save's inputs hold the folder worked out for this run. When the recipe named none, the
    // record must name none either, so that a later run works out the default again.
    if (method_one && !recipe.destination) recorded.destination.reset();
    std::string problem;
    // The icons are saved by now, so a failed record is reported without changing the status.
    if (!record_save(theme_dir, recorded, problem))
      complain("the save could not be recorded for --reapply: " + problem);
  }
  return SAVED_STATUS;
}

namespace {

// One theme's failure does not stop the others; status remembers it until the end.
int reapply(bool dry_run)
{
  RecordedRecipes recorded = recorded_recipes();
  if (recorded.skipped > 0)
    complain("a recorded recipe could not be read: " + recorded.first_problem);
  int status = recorded.skipped > 0 ? FAILED_STATUS : SAVED_STATUS;
  int changed = 0;
  for (const RecipeRecord &record : recorded.records) {
    const std::string theme = shown(record.theme_dir);
    switch (theme_changed_since(record)) {
      case ThemeChange::Unchanged:
        printf("%s (%s): unchanged since the save\n", theme.c_str(), record.recipe.context.c_str());
        // Continue goes on to the next record, while the break under Changed leaves only the
        // switch and reaches the code that applies the recipe.
        continue;
      case ThemeChange::Gone:
        printf("%s (%s): the theme is gone; its record is kept\n", theme.c_str(),
               record.recipe.context.c_str());
        continue;
      case ThemeChange::Changed:
        break;
    }
    // Counts themes found changed, whether or not applying then succeeds, so the closing message
    // appears only when there was nothing to do.
    ++changed;
    const size_t icons = changed_icons(record.recipe);
    GCharPtr name(g_filename_display_basename(record.theme_dir.c_str()));
    printf("%s (%s): %s was updated since you changed %zu %s; applying again\n", theme.c_str(),
           record.recipe.context.c_str(), name.get(), icons, icons == 1 ? "icon" : "icons");
    // apply_recipe may write to stderr, which is not buffered; flushing first keeps this line
    // ahead of its messages when both go to one place.
    fflush(stdout);
    if (apply_recipe(record.recipe, record.theme_dir, dry_run) != SAVED_STATUS) {
      status = FAILED_STATUS;
      continue;
    }
    GErrorPtr error;
    // Reached only when the recipe was applied without a problem; after a failure or in a dry run
    // the stamp stays as it was.
    if (!dry_run && !update_stamp(record.theme_dir, out_ptr(error))) {
      complain(error->message);
      status = FAILED_STATUS;
    }
  }
  if (changed == 0) printf("No recorded theme was updated since its save\n");
  fflush(stdout);
  return status;
}

int export_to(const std::string &theme, const std::string &archive)
{
  // The theme is looked up by find_export_theme, not by the search that find_theme makes for
  // recipes.
  const std::string folder = find_export_theme(theme);
  if (folder.empty()) {
    complain("there is no theme \"" + theme + "\" among your own themes");
    return FAILED_STATUS;
  }
  GErrorPtr error;
  if (!export_theme(folder, archive, out_ptr(error))) {
    complain(std::string("the theme was not exported: ") + error->message);
    return FAILED_STATUS;
  }
  printf("Exported %s to %s\n", folder.c_str(), archive.c_str());
  fflush(stdout);
  return SAVED_STATUS;
}

}  // namespace

// parse_command_line refuses a line that asks for more than one mode, so the order of these tests
// does not choose between them.
int run_without_window(const CommandLine &line)
{
  if (line.reapply) return reapply(line.dry_run);
  if (!line.export_theme.empty()) return export_to(line.export_theme, line.export_archive);
  Recipe recipe;
  GErrorPtr error;
  bool read;
  if (line.from_arguments)
    read = recipe_from_arguments(line.arguments, recipe, out_ptr(error));
  else if (line.apply == "-")
    read = read_standard_input(recipe, line.arguments.current_folder, out_ptr(error));
  else
    read = read_recipe(line.apply, recipe, out_ptr(error));
  if (!read) {
    complain(error->message);
    // Only a recipe that is wrong as a command line gives USAGE_STATUS and the hint; an unreadable
    // file or input gives FAILED_STATUS.
    if (error->domain == RECIPE_ERROR && error->code == RECIPE_ERROR_USAGE) {
      fprintf(stderr, "Try \"ikonel --help\" for more information.\n");
      return USAGE_STATUS;
    }
    return FAILED_STATUS;
  }
  for (const std::string &warning : recipe.warnings) complain(warning);
  // The empty folder makes apply_recipe find the theme by the name in the recipe.
  return apply_recipe(recipe, std::string(), line.dry_run);
}
