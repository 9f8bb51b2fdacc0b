/* The store of recorded recipes and the stamps of their themes. */
#include "recipe/records.h"

#include <errno.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>

#include "io/file_output.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "util/glib_holders.h"

namespace {

/* The longest part of a theme's name that a record's name takes. */
constexpr size_t RECORD_NAME_BYTES = 64;
/* A stamp names a few hundred folders at most. */
constexpr gsize STAMP_LIMIT = gsize(1) << 20;
// Paths have a group to themselves, so read_stamp() can take each key in it as a path and none can
// clash with Theme or Context.
constexpr const char STAMP_GROUP[] = "Stamp";
constexpr const char RECORD_GROUP[] = "Record";

// A path need not be UTF-8 but an error message should be, hence the display name.
gboolean fail_errno(GError **error, const char *what, const std::string &path, int saved_errno)
{
  GCharPtr shown(g_filename_display_name(path.c_str()));
  g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_FILE, "%s '%s': %s", what, shown.get(),
              g_strerror(saved_errno));
  return FALSE;
}

std::string basename_of(const std::string &path)
{
  GCharPtr base(g_path_get_basename(path.c_str()));
  return base.get();
}

std::string data_ikonel()
{
  return user_data_folder() + "/ikonel";
}
std::string recipes_root()
{
  return data_ikonel() + "/recipes";
}

/* A folder of the store: made by the program, never a link. */
gboolean store_folder(const std::string &path, bool make, GError **error)
{
  struct stat info;
  // lstat does not follow a link, so one that points to a folder is refused too.
  if (g_lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return TRUE;
    GCharPtr shown(g_filename_display_name(path.c_str()));
    g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_FILE,
                "'%s' is %s where ikonel keeps its recipes; it is left alone", shown.get(),
                S_ISLNK(info.st_mode) ? "a link" : "no folder");
    return FALSE;
  }
  // Without make, a missing folder is an error as well; find_store() rules that case out before it
  // calls this.
  if (errno != ENOENT || !make) return fail_errno(error, "Could not open", path, errno);
  if (g_mkdir(path.c_str(), 0700) != 0) return fail_errno(error, "Could not create", path, errno);
  return TRUE;
}

// The order matters, since store_folder() makes one level at a time. The user's data folder is
// made with its parents and may itself be reached through a link; the check against links covers
// the two folders below it.
gboolean open_store(bool make, GError **error)
{
  if (make && g_mkdir_with_parents(user_data_folder().c_str(), 0700) != 0)
    return fail_errno(error, "Could not create", user_data_folder(), errno);
  return store_folder(data_ikonel(), make, error) && store_folder(recipes_root(), make, error);
}

/* FALSE when the store cannot be trusted; present says whether there is one. */
gboolean find_store(bool &present, GError **error)
{
  present = false;
  for (const std::string &path : {data_ikonel(), recipes_root()}) {
    // No store yet is a normal state: TRUE with present false. Anything not surely absent goes on
    // to store_folder(), which gives the reason when it fails.
    if (file_presence(path, nullptr) == Presence::ABSENT) return TRUE;
    if (!store_folder(path, false, error)) return FALSE;
  }
  present = true;
  return TRUE;
}

// length counts hex digits of the SHA-256 sum and must not be above its 64.
std::string hash_of(const std::string &text, size_t length)
{
  GCharPtr sum(g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.c_str(), -1));
  return std::string(sum.get(), length);
}

/* What every record of one theme's name starts with. */
std::string theme_prefix(const std::string &theme_real)
{
  // The hash of the whole path tells apart themes whose folders have the same name in different
  // places. The closing dash ends the prefix, so the hash of the context can follow it.
  return basename_of(theme_real).substr(0, RECORD_NAME_BYTES) + "-" + hash_of(theme_real, 16) + "-";
}

// At most 64 + 1 + 16 + 1 + 8 = 90 bytes, which leaves room for the longest ending, "-pictures",
// within the usual 255 bytes of a file name.
std::string record_key(const std::string &theme_real, const std::string &context)
{
  return theme_prefix(theme_real) + hash_of(context, 8);
}

// On failure real is left as it was and errno still tells why, which prepare() reports. With a
// null buffer realpath allocates the result, so it is freed here.
bool real_path(const std::string &path, std::string &real)
{
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  real = resolved;
  free(resolved);
  return true;
}

StampEntry entry_of(const struct stat &info)
{
  // The seconds are widened before they are multiplied; 1 s and 5 ns give 1000000005.
  return StampEntry{gint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                    gint64(info.st_size)};
}

/* The folders that the index lists; none when it cannot be read. */
std::vector<std::string> listed_folders(const std::string &index)
{
  std::string text;
  GKeyFilePtr file(g_key_file_new());
  // An index that cannot be read is no error here: the stamp then holds the index file alone.
  if (!read_regular_file(index.c_str(), TEXT_FILE_LIMIT, text, nullptr) ||
      !g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
    return {};
  // Icon themes separate these lists with commas, while GKeyFile expects semicolons unless told
  // otherwise.
  g_key_file_set_list_separator(file.get(), ',');
  std::vector<std::string> folders;
  for (const char *key : {"Directories", "ScaledDirectories"}) {
    GStrvPtr list(g_key_file_get_string_list(file.get(), "Icon Theme", key, nullptr, nullptr));
    for (gchar **dir = list.get(); dir && *dir; ++dir) {
      // g_strstrip works in place and returns the pointer it was given, so the holder frees the
      // right block. An item of blanks alone becomes empty and is dropped.
      GCharPtr folder(g_strstrip(g_strdup(*dir)));
      if (*folder.get()) folders.push_back(folder.get());
    }
  }
  return folders;
}

// Each entry is written as time, blank, size, such as "1000000005 4096", which read_stamp() scans
// back. The path is encoded to serve as a key and decoded there.
std::string stamp_text(const std::string &theme_real, const Recipe &recipe, const ThemeStamp &stamp)
{
  GKeyFilePtr file(g_key_file_new());
  g_key_file_set_string(file.get(), RECORD_GROUP, "Theme", theme_real.c_str());
  g_key_file_set_string(file.get(), RECORD_GROUP, "Context", recipe.context.c_str());
  for (const auto &[path, entry] : stamp) {
    GCharPtr value(
        g_strdup_printf("%" G_GINT64_FORMAT " %" G_GINT64_FORMAT, entry.mtime_ns, entry.size));
    g_key_file_set_string(file.get(), STAMP_GROUP, encode_icon_key(path).c_str(), value.get());
  }
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
  return std::string(data.get(), length);
}

gboolean read_stamp(const std::string &path, std::string &theme_real, ThemeStamp &stamp,
                    GError **error)
{
  std::string text;
  GKeyFilePtr file(g_key_file_new());
  if (!read_regular_file(path.c_str(), STAMP_LIMIT, text, error) ||
      !g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, error))
    return FALSE;
  GCharPtr theme(g_key_file_get_string(file.get(), RECORD_GROUP, "Theme", error));
  if (!theme) return FALSE;
  // The path is used later to stamp the theme, and a relative one would depend on the working
  // folder.
  if (!g_path_is_absolute(theme.get())) {
    g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_INVALID, "'%s' names no theme folder",
                path.c_str());
    return FALSE;
  }
  theme_real = theme.get();
  // A missing group gives null and so an empty stamp, which is no failure; a theme with an index
  // then counts as Changed.
  GStrvPtr keys(g_key_file_get_keys(file.get(), STAMP_GROUP, nullptr, nullptr));
  for (gchar **key = keys.get(); key && *key; ++key) {
    GCharPtr value(g_key_file_get_string(file.get(), STAMP_GROUP, *key, nullptr));
    gint64 mtime = 0, size = 0;
    // Both numbers must be there. One bad entry fails the whole record, since leaving it out would
    // pass for a change of the theme.
    if (!value ||
        sscanf(value.get(), "%" G_GINT64_FORMAT " %" G_GINT64_FORMAT, &mtime, &size) != 2) {
      g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_INVALID,
                  "'%s' holds a stamp that is unreadable", path.c_str());
      return FALSE;
    }
    stamp[decode_icon_key(*key)] = StampEntry{mtime, size};
  }
  return TRUE;
}

// The stamp is taken at this moment, so a call has to come after the last change to the theme.
gboolean write_stamp(const std::string &key, const std::string &theme_real, const Recipe &recipe,
                     GError **error)
{
  std::string text = stamp_text(theme_real, recipe, stamp_theme(theme_real));
  std::string path = recipes_root() + "/" + key + ".stamp";
  GErrorPtr failure;
  if (!write_data_file(path.c_str(), text.data(), text.size(), FileMode::Default,
                       out_ptr(failure))) {
    g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, failure->message);
    return FALSE;
  }
  return TRUE;
}

bool same_way_of_saving(const Recipe &a, const Recipe &b)
{
  if (a.method != b.method || a.context != b.context || a.theme != b.theme) return false;
  // For Method Two the name and destination do not count, so records that differ in them alone are
  // still merged.
  return a.method == RecipeMethod::Two || (a.name == b.name && a.destination == b.destination);
}

template <typename Value>
void drop_named(std::vector<std::pair<std::string, Value>> &list, const std::string &name)
{
  // Takes out every entry of that name and keeps the others in their order.
  list.erase(
      std::remove_if(list.begin(), list.end(), [&](const auto &e) { return e.first == name; }),
      list.end());
}

/* The changes of older, then those of newer on top.  A new picture replaces
   the icon's earlier picture and colour; a new colour replaces its earlier
   colour and is laid over its picture, as in the window. */
Recipe merged(const Recipe &older, const Recipe &newer)
{
  Recipe result = older;
  result.warnings.clear();
  // Pictures go before colours on purpose: a new picture drops the icon's colour, so in the other
  // order an icon for which newer has both would lose its new colour. If older has a.png and red
  // for an icon, a new b.png leaves b.png alone, while a new blue leaves a.png with blue.
  for (const auto &[name, picture] : newer.replaces) {
    drop_named(result.replaces, name);
    drop_named(result.recolours, name);
    result.replaces.emplace_back(name, picture);
  }
  for (const auto &[name, recolour] : newer.recolours) {
    drop_named(result.recolours, name);
    result.recolours.emplace_back(name, recolour);
  }
  return result;
}

/* Removes an entry of the store without following it: a folder with the
   files in it, anything else by itself. */
void remove_entry(const std::string &path)
{
  struct stat info;
  if (g_lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    GDirPtr dir(g_dir_open(path.c_str(), 0, nullptr));
    // One level deep: a folder inside is not entered, and g_rmdir then fails and leaves the outer
    // one in place. Failures are not reported.
    for (const char *name; dir && (name = g_dir_read_name(dir.get()));)
      g_unlink((path + "/" + name).c_str());
    g_rmdir(path.c_str());
  } else {
    g_unlink(path.c_str());
  }
}

/* The pictures of a record that its recipe no longer names. */
void remove_unused_pictures(const std::string &pictures, const Recipe &recipe)
{
  // A missing folder or a link ends the cleaning quietly, with nothing removed.
  if (!store_folder(pictures, false, nullptr)) return;
  std::set<std::string> used;
  // Names without their folder are enough, as a record's pictures lie together in this one. A
  // picture elsewhere with the same name would at worst keep a file.
  for (const auto &entry : recipe.replaces) used.insert(basename_of(entry.second));
  GDirPtr dir(g_dir_open(pictures.c_str(), 0, nullptr));
  // The names are gathered before anything is removed, so the folder does not change while it is
  // being read.
  std::vector<std::string> unused;
  for (const char *name; dir && (name = g_dir_read_name(dir.get()));)
    if (!used.count(name)) unused.push_back(pictures + "/" + name);
  for (const std::string &path : unused) {
    struct stat info;
    if (g_lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) g_unlink(path.c_str());
  }
}

/* The keys of the records of one theme in the store. */
std::set<std::string> keys_of_theme(const std::string &theme_real)
{
  // A set, because the stamp and the recipe of one record give the same key. Either file is enough
  // to find it, so a record that lost one of them can still be forgotten.
  std::string prefix = theme_prefix(theme_real);
  std::set<std::string> keys;
  GDirPtr dir(g_dir_open(recipes_root().c_str(), 0, nullptr));
  for (const char *name; dir && (name = g_dir_read_name(dir.get()));) {
    std::string entry = name;
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    for (const char *suffix : {".stamp", ".ikonel"})
      if (g_str_has_suffix(name, suffix))
        keys.insert(entry.substr(0, entry.size() - strlen(suffix)));
  }
  return keys;
}

// Both files are needed. The recipe is read only after the stamp succeeded, so error is set once
// at most.
gboolean read_record(const std::string &key, RecipeRecord &record, GError **error)
{
  std::string base = recipes_root() + "/" + key;
  return read_stamp(base + ".stamp", record.theme_dir, record.stamp, error) &&
         read_recipe(base + ".ikonel", record.recipe, error);
}

// A theme that is gone has no real path any more; the given path then has to be spelled as the
// record has it, since the keys are hashes of that text.
std::string theme_real_or_given(const std::string &theme_dir)
{
  std::string real;
  return real_path(theme_dir, real) ? real : theme_dir;
}

}  // namespace

ThemeStamp stamp_theme(const std::string &theme_dir)
{
  ThemeStamp stamp;
  std::string index = theme_dir + "/index.theme";
  struct stat info;
  // An empty stamp stands for a theme without index.theme; theme_changed_since() reads it as Gone.
  if (g_stat(index.c_str(), &info) != 0) return stamp;
  stamp["index.theme"] = entry_of(info);
  // A listed folder that is missing gets no entry, so when it appears later the maps differ and
  // the theme counts as changed.
  for (const std::string &folder : listed_folders(index))
    if (g_stat((theme_dir + "/" + folder).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      stamp[folder] = entry_of(info);
  return stamp;
}

// prepare() returns nothing; its failure is kept in the draft and comes out of finish().
gboolean record_recipe(const std::string &theme_dir, const Recipe &recipe, GError **error)
{
  RecordDraft draft(theme_dir, recipe);
  draft.prepare();
  return draft.finish(error);
}

// The draft holds its own copies, so the caller may change or drop the recipe while prepare() runs
// on another thread.
RecordDraft::RecordDraft(std::string theme_dir, Recipe recipe)
    : theme_dir_(std::move(theme_dir)), recipe_(std::move(recipe))
{
}

RecordDraft::~RecordDraft()
{
  if (!finished_) take_back();
}

// made_ holds this draft's copies alone, so pictures of the earlier record stay. It may name files
// that were never written, hence the lstat. Clearing it makes a second call, from the destructor,
// do nothing.
void RecordDraft::take_back()
{
  for (const std::string &copy : made_) {
    struct stat info;
    if (g_lstat(copy.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) g_unlink(copy.c_str());
  }
  made_.clear();
}

void RecordDraft::prepare()
{
  GErrorPtr error;
  // The reason is kept as text and code because prepare() has no caller to hand an error to;
  // finish() builds it again.
  auto failed = [&] {
    problem_ = error->message;
    problem_code_ = error->code;
  };
  // With the real path, a theme reached through different links has one record.
  if (!real_path(theme_dir_, theme_real_)) {
    fail_errno(out_ptr(error), "Could not find the theme", theme_dir_, errno);
    return failed();
  }
  if (!open_store(true, out_ptr(error))) return failed();
  key_ = record_key(theme_real_, recipe_.context);
  Recipe older;
  // The new recipe stands alone unless the old one can be read and was saved the same way.
  record_ = recipe_;
  /* a record that cannot be read any more is replaced */
  if (read_recipe(recipes_root() + "/" + key_ + ".ikonel", older, nullptr) &&
      same_way_of_saving(older, recipe_))
    record_ = merged(older, recipe_);
  record_.warnings.clear();
  // After a merge record_ also names pictures already in this folder; those keep their files, and
  // the others are copied in under fresh names. The old recipe file is not touched yet.
  if (!record_.replaces.empty() &&
      !copy_recipe_pictures(record_, recipes_root() + "/" + key_ + "-pictures", made_,
                            out_ptr(error)))
    return failed();
  // Set last, so that each early return above leaves finish() with a failure to report.
  prepared_ = true;
}

gboolean RecordDraft::finish(GError **error)
{
  if (!prepared_) {
    take_back();
    g_set_error_literal(error, RECIPE_ERROR, problem_code_, problem_.c_str());
    return FALSE;
  }
  const std::string base = recipes_root() + "/" + key_;
  std::string recipe_file;
  // No copying here: prepare() has already pointed the pictures into the store, so they come out
  // relative, as the key with "-pictures/" and the file's name.
  if (!recipe_text(base + ".ikonel", record_, false, recipe_file, error)) {
    take_back();
    return FALSE;
  }
  /* the recipe and the stamp go to disk together; a stamp whose recipe did not is dropped */
  const std::string stamp = stamp_text(theme_real_, record_, stamp_theme(theme_real_));
  OutputBatch batch;
  std::string recipe_failure, stamp_failure;
  // The path tells which of the two files failed; the first message for each is kept, as flush and
  // commit both report here.
  auto failed = [&](const std::string &path, const char *message) {
    std::string &failure = path == base + ".stamp" ? stamp_failure : recipe_failure;
    if (failure.empty()) failure = message;
  };
  GErrorPtr staged;
  if (!batch.add_data((base + ".ikonel").c_str(), recipe_file.data(), recipe_file.size(),
                      FileMode::Default, out_ptr(staged))) {
    take_back();
    g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, staged->message);
    return FALSE;
  }
  // A stamp that cannot be staged does not stop the recipe: that is still written, and finish()
  // returns FALSE at the end with the stamp's reason.
  if (!batch.add_data((base + ".stamp").c_str(), stamp.data(), stamp.size(), FileMode::Default,
                      out_ptr(staged)))
    stamp_failure = staged->message;
  // The flush comes first so that a failed recipe is known while its stamp can still be dropped.
  // The commit can fail too, so the recipe's failure is looked at again after it.
  batch.flush(failed);
  if (!recipe_failure.empty()) batch.drop(base + ".stamp");
  batch.commit(failed);
  if (!recipe_failure.empty()) {
    take_back();
    g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, recipe_failure.c_str());
    return FALSE;
  }
  // Set before the stamp's failure is looked at: the recipe is on disk by now and names the new
  // copies, so the destructor must not remove them.
  finished_ = true;
  // Not earlier, because until the commit the recipe on disk could still name the pictures that go
  // here.
  remove_unused_pictures(base + "-pictures", record_);
  if (stamp_failure.empty()) return TRUE;
  g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, stamp_failure.c_str());
  return FALSE;
}

RecordedRecipes recorded_recipes(void)
{
  RecordedRecipes found;
  GErrorPtr failure;
  bool present = false;
  // A store that is refused leaves present false, so the result has no records and skipped at 0,
  // but does have a first_problem.
  if (!find_store(present, out_ptr(failure))) found.first_problem = failure->message;
  if (!present) return found;
  GDirPtr dir(g_dir_open(recipes_root().c_str(), 0, nullptr));
  std::vector<std::string> keys;
  // 6 is the length of ".stamp". Records are found by their stamps, so a recipe without one is not
  // listed.
  for (const char *name; dir && (name = g_dir_read_name(dir.get()));)
    if (g_str_has_suffix(name, ".stamp")) keys.push_back(std::string(name, strlen(name) - 6));
  for (const std::string &key : keys) {
    RecipeRecord record;
    GErrorPtr problem;
    if (!read_record(key, record, out_ptr(problem))) {
      // The count is compared before it grows, so the text stays that of the first record skipped.
      if (found.skipped++ == 0) found.first_problem = problem->message;
      continue;
    }
    found.records.push_back(std::move(record));
  }
  // A folder is read in no set order; sorting gives the same list each time.
  std::sort(found.records.begin(), found.records.end(), [](const auto &a, const auto &b) {
    return std::tie(a.theme_dir, a.recipe.context) < std::tie(b.theme_dir, b.recipe.context);
  });
  return found;
}

ThemeChange theme_changed_since(const RecipeRecord &record)
{
  ThemeStamp now = stamp_theme(record.theme_dir);
  // This has to come before the comparison, or a theme that is gone would count as merely changed.
  if (now.empty()) return ThemeChange::Gone;
  return now == record.stamp ? ThemeChange::Unchanged : ThemeChange::Changed;
}

gboolean forget_recipe(const std::string &theme_dir, GError **error)
{
  bool present = false;
  if (!find_store(present, error)) return FALSE;
  if (!present) return TRUE;
  for (const std::string &key : keys_of_theme(theme_real_or_given(theme_dir))) {
    std::string base = recipes_root() + "/" + key;
    // The stamp goes first: recorded_recipes() looks for stamps, so a removal cut short after this
    // step no longer shows the record, while the recipe left behind still lets keys_of_theme()
    // find it.
    remove_entry(base + ".stamp");
    remove_entry(base + ".ikonel");
    remove_entry(base + "-pictures");
  }
  return TRUE;
}

gboolean update_stamp(const std::string &theme_dir, GError **error)
{
  bool present = false;
  if (!find_store(present, error)) return FALSE;
  if (!present) return TRUE;
  std::string theme_real = theme_real_or_given(theme_dir);
  for (const std::string &key : keys_of_theme(theme_real)) {
    std::string base = recipes_root() + "/" + key;
    Recipe recipe;
    std::string recorded;
    ThemeStamp old;
    // The path comes from the old stamp and the context from the recipe; the old entries are read
    // but not used. A failure stops the loop, with the records before it already stamped afresh.
    if (!read_stamp(base + ".stamp", recorded, old, error) ||
        !read_recipe(base + ".ikonel", recipe, error) || !write_stamp(key, recorded, recipe, error))
      return FALSE;
  }
  return TRUE;
}

bool records_up_to_date(const std::string &theme_dir)
{
  const std::string theme_real = theme_real_or_given(theme_dir);
  // The path is compared first, so the disk is not searched for the state of other themes.
  for (const RecipeRecord &record : recorded_recipes().records)
    if (record.theme_dir == theme_real && theme_changed_since(record) != ThemeChange::Unchanged)
      return false;
  return true;
}

gboolean forget_restored_icons(const std::string &theme_dir, const std::set<std::string> &names,
                               bool restamp, GError **error)
{
  bool present = false;
  if (!find_store(present, error)) return FALSE;
  if (!present || names.empty()) return TRUE;
  const std::string theme_real = theme_real_or_given(theme_dir);
  for (const std::string &key : keys_of_theme(theme_real)) {
    const std::string base = recipes_root() + "/" + key;
    Recipe recipe;
    if (!read_recipe(base + ".ikonel", recipe, error)) return FALSE;
    // Records of the other ways of saving keep both their changes and their stamps.
    if (recipe.method != RecipeMethod::Two) continue;
    // Compared below to tell whether any name matched: going from 5 to 3 rewrites the recipe,
    // staying at 5 leaves the file alone.
    const size_t before = changed_icons(recipe);
    for (const std::string &name : names) {
      drop_named(recipe.replaces, name);
      drop_named(recipe.recolours, name);
    }
    // Tested before the rewrite, so a recipe without changes is removed and never written.
    if (changed_icons(recipe) == 0) {
      remove_entry(base + ".stamp");
      remove_entry(base + ".ikonel");
      remove_entry(base + "-pictures");
      continue;
    }
    if (changed_icons(recipe) != before) {
      std::string text;
      GErrorPtr failure;
      if (!recipe_text(base + ".ikonel", recipe, false, text, error)) return FALSE;
      if (!write_data_file((base + ".ikonel").c_str(), text.data(), text.size(), FileMode::Default,
                           out_ptr(failure))) {
        g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, failure->message);
        return FALSE;
      }
      // Only after the new recipe is written; had that failed, the old one would still name these
      // pictures.
      remove_unused_pictures(base + "-pictures", recipe);
    }
    // Also done when the recipe did not change, since the restore altered the theme that this
    // record's stamp describes. Without restamp the old stamp stays, and the earlier change of the
    // theme still shows.
    if (restamp && !write_stamp(key, theme_real, recipe, error)) return FALSE;
  }
  return TRUE;
}
