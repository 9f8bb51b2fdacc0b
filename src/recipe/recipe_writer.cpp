/* Writing a recipe file, atomically, with copies of its pictures. */
#include <errno.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "io/file_output.h"
#include "recipe/recipe.h"
#include "recipe/recipe_checks.h"
#include "util/glib_holders.h"

namespace {

// saved_errno comes in as a value, so the string work for the message cannot change the code that
// is reported. The FALSE it gives lets a caller fail in one return.
gboolean write_failure(GError **error, const std::string &what, const std::string &path,
                       int saved_errno)
{
  g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_FILE, "%s %s: %s", what.c_str(),
              quoted(path).c_str(), g_strerror(saved_errno));
  return FALSE;
}

/* The folder at path, made when missing; anything else there (a link
   above all, which would send the copies elsewhere) is refused. */
gboolean own_folder(const std::string &path, GError **error)
{
  struct stat info;
  // lstat looks at the link itself, so a link to a folder is not S_ISDIR below and ends in the
  // refusal.
  if (g_lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return write_failure(error, "Could not look at", path, errno);
    // This makes one level, so the parent has to exist already; the umask narrows the 0777.
    if (g_mkdir(path.c_str(), 0777) != 0)
      return write_failure(error, "Could not create", path, errno);
    return TRUE;
  }
  if (S_ISDIR(info.st_mode)) return TRUE;
  g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_FILE, "%s is in the way of a folder: it is %s",
              quoted(path).c_str(), S_ISLNK(info.st_mode) ? "a link" : "no folder");
  return FALSE;
}

/* The text under which a picture is written: relative when it is inside folder. */
std::string written_path(const std::string &picture, const std::string &folder)
{
  // The slash is part of the prefix, so a sibling with a longer name does not match: with folder
  // /r/tea, /r/tea/a.png becomes a.png while /r/teapot/a.png stays whole. The root already ends in
  // its slash.
  std::string prefix = folder == "/" ? folder : folder + "/";
  if (picture.size() > prefix.size() && picture.compare(0, prefix.size(), prefix) == 0)
    return picture.substr(prefix.size());
  return picture;
}

/* base, or base with "-2", "-3", ... before its suffix, that is not taken yet. */
std::string free_name(const std::string &base, const std::set<std::string> &taken)
{
  if (!taken.count(base)) return base;
  size_t dot = base.rfind('.');
  // Without a suffix, or with a leading dot alone, the number goes at the end: "tea.png" gives
  // "tea-2.png", ".png" gives ".png-2".
  if (dot == 0 || dot == std::string::npos) dot = base.size();
  for (int n = 2;; ++n) {
    std::string name = base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot);
    if (!taken.count(name)) return name;
  }
}

/* Copies the recipe's pictures into pictures (each source once) and gives
   each source's new path; with fresh, under names that nothing in the
   folder has yet. */
gboolean copy_pictures_into(const Recipe &recipe, const std::string &pictures,
                            std::map<std::string, std::string> &copies, GError **error,
                            bool fresh = false)
{
  if (!own_folder(pictures, error)) return FALSE;
  std::set<std::string> taken;
  if (fresh) {
    GDirPtr dir(g_dir_open(pictures.c_str(), 0, nullptr));
    for (const char *name; dir && (name = g_dir_read_name(dir.get()));) taken.insert(name);
  }
  /* pictures already in the folder (a recipe saved again) keep their names */
  for (const auto &entry : recipe.replaces)
    if (dirname_of(entry.second) == pictures) {
      // This pass ends before any name is given out, so a new picture called like a kept one takes
      // "-2" whatever their order in the recipe. Mapping the path to itself makes the copying loop
      // skip it.
      taken.insert(basename_of(entry.second));
      copies[entry.second] = entry.second;
    }
  /* the copies go to disk together, with one flush for many of them (each
     holds a descriptor until then) */
  constexpr size_t BATCH_FILES = 64;
  OutputBatch batch;
  size_t staged = 0;
  std::map<std::string, std::string> icon_of; /* copy: the icon it is for */
  bool copied = true;
  // A GError may be set once, so the first failure is the one reported. The batch tells failures
  // by target path, and icon_of turns that back into an icon.
  auto commit = [&] {
    batch.commit([&](const std::string &target, const char *message) {
      if (copied)
        g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_PICTURE,
                    "The picture for '%s' was not copied: %s",
                    display_name(icon_of[target]).c_str(), message);
      copied = false;
    });
    staged = 0;
    return copied;
  };
  for (const auto &entry : recipe.replaces) {
    const std::string &source = entry.second;
    // Icons that share a picture share its copy; a failure then names the first of them.
    if (copies.count(source)) continue;
    std::string base = basename_of(source);
    // The name ends up in the recipe, which must be UTF-8. Distinct names may become equal here,
    // so free_name() has to come after it; the source is still opened by its own bytes.
    GCharPtr valid(g_utf8_make_valid(base.c_str(), -1));
    std::string name = free_name(valid.get(), taken);
    taken.insert(name);
    std::string target = pictures + "/" + name;
    GErrorPtr failure;
    if (!batch.add_copy(source.c_str(), target.c_str(), FileMode::Default, out_ptr(failure))) {
      g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_PICTURE,
                  "The picture for '%s' was not copied: %s", display_name(entry.first).c_str(),
                  failure->message);
      return FALSE;
    }
    // Noted when staged, not when committed, so after a failed commit copies can also list targets
    // that were never written.
    copies[source] = target;
    icon_of[target] = entry.first;
    // With 130 pictures to copy, this commits after the 64th and the 128th, and the last line
    // commits the other 2.
    if (++staged == BATCH_FILES && !commit()) return FALSE;
  }
  return commit();
}

}  // namespace

// made is filled before the result is looked at, so that on failure the caller can still remove
// what was copied. The recipe's own paths change only on success.
gboolean copy_recipe_pictures(Recipe &recipe, const std::string &pictures,
                              std::vector<std::string> &made, GError **error)
{
  std::map<std::string, std::string> copies;
  gboolean copied = copy_pictures_into(recipe, pictures, copies, error, true);
  // A picture that kept its place is left out: it belongs to an earlier save and must outlive a
  // removal of the copies in made.
  for (const auto &[source, copy] : copies)
    if (copy != source) made.push_back(copy);
  if (!copied) return FALSE;
  for (auto &entry : recipe.replaces) entry.second = copies[entry.second];
  return TRUE;
}

namespace {

// With the length given, a NUL inside the text fails as well; the key file takes C strings and
// would cut the text there.
gboolean utf8_or_fail(const std::string &text, const char *what, GError **error)
{
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return TRUE;
  g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_INVALID,
              "%s %s is not UTF-8 text and cannot be written in a recipe", what,
              quoted(text).c_str());
  return FALSE;
}

// Brings pictures and colours, whose values differ in type, to one type for a single loop of
// checks.
template <typename Value>
std::vector<std::string> names_of(const std::vector<std::pair<std::string, Value>> &list)
{
  std::vector<std::string> names;
  for (const auto &entry : list) names.push_back(entry.first);
  return names;
}

}  // namespace

// recipe_text() finishes first, pictures included, so a failure there leaves the recipe file at
// path untouched.
gboolean write_recipe(const std::string &path, const Recipe &recipe, bool copy_pictures,
                      GError **error)
{
  std::string text;
  if (!recipe_text(path, recipe, copy_pictures, text, error)) return FALSE;
  GErrorPtr failure;
  if (!write_data_file(absolute_path(path, "").c_str(), text.data(), text.size(),
                       FileMode::Default, out_ptr(failure))) {
    g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, failure->message);
    return FALSE;
  }
  return TRUE;
}

// path is not written here: it gives the folder that pictures are written relative to and the name
// of the folder for copies. With copy_pictures this still writes those copies to disk.
gboolean recipe_text(const std::string &path, const Recipe &recipe, bool copy_pictures,
                     std::string &text, GError **error)
{
  std::string full = absolute_path(path, "");
  std::string folder = dirname_of(full);
  std::string stem = basename_of(full);
  // A file named by the bare suffix keeps it, so that the stem is never cut down to nothing.
  if (g_str_has_suffix(stem.c_str(), RECIPE_SUFFIX) && stem.size() > strlen(RECIPE_SUFFIX))
    stem.resize(stem.size() - strlen(RECIPE_SUFFIX));

  // These checks and those of the icon names come before the copying, so a recipe that they refuse
  // leaves no new folder behind.
  if (!utf8_or_fail(recipe.theme, "The theme name", error) ||
      !utf8_or_fail(recipe.context, "The context", error) ||
      !utf8_or_fail(recipe.name, "The name", error) ||
      !utf8_or_fail(recipe.destination.value_or(""), "The destination", error))
    return FALSE;
  for (const auto &list : {names_of(recipe.replaces), names_of(recipe.recolours)})
    for (const std::string &name : list) {
      std::string problem = icon_name_problem(name);
      if (!problem.empty()) {
        g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_INVALID, problem.c_str());
        return FALSE;
      }
    }

  std::map<std::string, std::string> copies;
  if (copy_pictures && !recipe.replaces.empty() &&
      !copy_pictures_into(recipe, folder + "/" + stem + "-pictures", copies, error))
    return FALSE;

  GKeyFilePtr owned(g_key_file_new());
  GKeyFile *file = owned.get();
  g_key_file_set_string(file, RECIPE_GROUP, "Version", "1");
  g_key_file_set_string(file, RECIPE_GROUP, "Theme", recipe.theme.c_str());
  g_key_file_set_string(file, RECIPE_GROUP, "Context", recipe.context.c_str());
  g_key_file_set_string(file, RECIPE_GROUP, "Method", method_word(recipe.method).c_str());
  g_key_file_set_string(file, RECIPE_GROUP, "Name", recipe.name.c_str());
  // No destination and an empty one are written alike.
  g_key_file_set_string(file, RECIPE_GROUP, "Destination", recipe.destination.value_or("").c_str());
  for (const auto &[name, picture] : recipe.replaces) {
    // copies has an entry for each picture here, as the copying succeeded. For a recipe in /r with
    // the stem tea, /r/tea-pictures/a.png is written as tea-pictures/a.png.
    std::string written = written_path(copy_pictures ? copies[picture] : picture, folder);
    if (!utf8_or_fail(written, "The picture path", error)) return FALSE;
    g_key_file_set_string(file, REPLACE_GROUP, encode_icon_key(name).c_str(), written.c_str());
  }
  for (const auto &[name, recolour] : recipe.recolours) {
    std::string value = recolour.colour + (recolour.whole ? ";Whole" : "");
    g_key_file_set_string(file, RECOLOUR_GROUP, encode_icon_key(name).c_str(), value.c_str());
  }

  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file, &length, nullptr));
  text.assign(data.get(), length);
  return TRUE;
}
