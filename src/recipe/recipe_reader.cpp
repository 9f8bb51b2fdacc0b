/* Reading a recipe file, with errors that point at the line. */
#include <memory>
#include <set>
#include <unordered_map>

#include "io/safe_read.h"
#include "recipe/recipe.h"
#include "recipe/recipe_checks.h"
#include "util/glib_holders.h"

namespace {

// Reads recipe text into a recipe and reports each problem with the file's name and, where one is
// known, the line. The text is parsed twice: GKeyFile supplies the values, while a separate index
// of the raw lines supplies the line numbers. Reading goes from the encoding through the syntax,
// the head, the replacements and the recolourings to the unknown keys, and stops at the first
// failure. The two entry points set the folder first, since relative paths need it, and read into
// a local recipe, so the caller's changes only on success.
constexpr const char *RECIPE_KEYS[] = {"Version", "Theme", "Context",
                                       "Method",  "Name",  "Destination"};

/* Where groups and keys stand in a key file's text, for errors that point at
   a line: GKeyFile keeps no line numbers. */
class KeyLines {
 public:
  // Works on raw bytes and accepts broken text, since it is built before the text is checked and
  // has to serve the errors about it.
  explicit KeyLines(const std::string &text)
  {
    size_t start = 0;
    // The bound is inclusive, so that empty text and text ending in '\n' still yield a last, empty
    // line; start then passes the size and ends the loop.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines_.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    /* every group's first line and every key's last, found in one pass */
    std::string current;
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string group = group_of(lines_[i]);
      // emplace keeps the first header when a group is repeated; lines count from 1, which leaves
      // 0 free for "not found".
      if (!group.empty()) groups_.emplace(group, int(i) + 1);
      std::string line = trimmed(lines_[i]);
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '[') {
        // A malformed header gives an empty group, so keys below it are not booked under the group
        // before.
        current = group;
        continue;
      }
      size_t eq = line.find('=');
      if (eq != std::string::npos) keys_[current + '\n' + trimmed(line.substr(0, eq))] = int(i) + 1;
    }
  }

  /* The line of the group's header, 0 when there is none. */
  int of_group(const std::string &group) const
  {
    auto found = groups_.find(group);
    return found == groups_.end() ? 0 : found->second;
  }

  /* The last line of key in group (the one whose value GKeyFile keeps);
     the group's line when the key is not there. */
  int of_key(const std::string &group, const std::string &key) const
  {
    auto found = keys_.find(group + '\n' + key);
    // A missing key still gets a useful line, that of its group's header, and 0 when the group is
    // missing too.
    return found == keys_.end() ? of_group(group) : found->second;
  }

  /* The first line that is no group, key or comment, or a key before any
     group; 0 when every line is one. */
  int first_unreadable() const
  {
    bool in_group = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string line = trimmed(lines_[i]);
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '[' && line.back() == ']') {
        in_group = true;
        continue;
      }
      size_t eq = line.find('=');
      // The checks run from left to right: the key is cut out only once an '=' is known to be
      // there with something before it.
      if (!in_group || eq == std::string::npos || eq == 0 || !key_name(trimmed(line.substr(0, eq))))
        return int(i) + 1;
    }
    return 0;
  }

  /* The line in which byte offset lies. */
  static int of_offset(const std::string &text, size_t offset)
  {
    int line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
      if (text[i] == '\n') ++line;
    return line;
  }

 private:
  /* Brackets only as "key[locale]", as GKeyFile takes them. */
  static bool key_name(const std::string &key)
  {
    size_t open = key.find('['), close = key.find(']');
    if (open == std::string::npos && close == std::string::npos) return true;
    // One pair, with text before and inside it and nothing after: "Name[de]" passes; "[de]",
    // "Name[]" and "Name[de]x" do not.
    return open != std::string::npos && open > 0 && close == key.size() - 1 && close > open + 1 &&
           key.find('[', open + 1) == std::string::npos;
  }

  static std::string group_of(const std::string &raw)
  {
    std::string line = trimmed(raw);
    // An empty result means "no header", which is also what "[]" gives. The size test keeps a lone
    // "[" from being cut as if it had two ends.
    if (line.size() < 2 || line[0] != '[' || line.back() != ']') return "";
    return line.substr(1, line.size() - 2);
  }

  std::vector<std::string> lines_;
  std::unordered_map<std::string, int> groups_; /* by name */
  std::unordered_map<std::string, int> keys_;   /* by "group\nkey" */
};

/* "FILE:LINE: reason", or "FILE: reason" when there is no line to show. */
gboolean fail_at(GError **error, RecipeError code, const std::string &file, int line,
                 const std::string &reason)
{
  if (line > 0)
    g_set_error(error, RECIPE_ERROR, code, "%s:%d: %s", file.c_str(), line, reason.c_str());
  else
    g_set_error(error, RECIPE_ERROR, code, "%s: %s", file.c_str(), reason.c_str());
  // The result is FALSE in either case, so that callers can report and leave in one return
  // statement.
  return FALSE;
}

/* Reads one recipe from its checked text. */
class RecipeReader {
 public:
  // Keeps a reference to text, not a copy: the text must outlive the reader.
  RecipeReader(const std::string &path, const std::string &text, MissingPictures missing)
      : shown_(display_name(path)), text_(text), lines_(text), missing_(missing)
  {
  }

  // Fills recipe as it goes, so on failure it may be half filled; callers pass one they can throw
  // away, with its folder already set.
  gboolean read(Recipe &recipe, GError **error)
  {
    const char *bad = nullptr;
    // Comes before parsing, as the first bad byte gives an exact line that a parse error would
    // not.
    if (!g_utf8_validate(text_.data(), gssize(text_.size()), &bad))
      return fail_at(error, RECIPE_ERROR_INVALID, shown_,
                     KeyLines::of_offset(text_, size_t(bad - text_.data())),
                     "the recipe is not UTF-8 text");
    GErrorPtr parse;
    if (!g_key_file_load_from_data(file_.get(), text_.data(), text_.size(), G_KEY_FILE_NONE,
                                   out_ptr(parse))) {
      // The line is searched for only after GKeyFile has refused the text. When this simpler check
      // finds nothing wrong, line is 0 and GKeyFile's own message is shown.
      int line = lines_.first_unreadable();
      return fail_at(error, RECIPE_ERROR_INVALID, shown_, line,
                     line ? "this line is no group, key or comment" : parse->message);
    }
    if (!g_key_file_has_group(file_.get(), RECIPE_GROUP))
      return fail_at(error, RECIPE_ERROR_INVALID, shown_, 0, "there is no [Recipe] group");
    // The && chain stops at the first part that fails; the comma gives the last part, which
    // returns nothing, the value TRUE. Unknown keys are thus noted only for a recipe that is
    // otherwise good.
    return read_head(recipe, error) && read_replaces(recipe, error) &&
           read_recolours(recipe, error) && (note_unknown(recipe), TRUE);
  }

 private:
  gboolean value(const char *group, const std::string &key, std::string &out, GError **error)
  {
    GErrorPtr failure;
    GCharPtr text(g_key_file_get_string(file_.get(), group, key.c_str(), out_ptr(failure)));
    // GKeyFile resolves backslash escapes in the value; one it does not know yields no text and
    // ends here.
    if (!text)
      return fail_at(error, RECIPE_ERROR_INVALID, shown_, lines_.of_key(group, key),
                     failure->message);
    out = text.get();
    return TRUE;
  }

  gboolean required(const char *key, std::string &out, GError **error)
  {
    // Asked separately, so that a missing key gets a message of its own and the line of the
    // [Recipe] header.
    if (!g_key_file_has_key(file_.get(), RECIPE_GROUP, key, nullptr))
      return fail_at(error, RECIPE_ERROR_INVALID, shown_, lines_.of_group(RECIPE_GROUP),
                     std::string("[Recipe] has no ") + key);
    return value(RECIPE_GROUP, key, out, error);
  }

  gboolean invalid(const char *key, const std::string &reason, GError **error)
  {
    return fail_at(error, RECIPE_ERROR_INVALID, shown_, lines_.of_key(RECIPE_GROUP, key), reason);
  }

  gboolean read_head(Recipe &recipe, GError **error)
  {
    std::string version, method;
    if (!required("Version", version, error)) return FALSE;
    // The version is judged before any other key, so a recipe of another version is refused for
    // that and not for what it holds. "1 " passes, "1.0" does not.
    if (trimmed(version) != "1")
      return invalid(
          "Version",
          "version " + quoted(version) + " is not known: this ikonel reads recipes of version 1",
          error);
    if (!required("Theme", recipe.theme, error) || !required("Context", recipe.context, error) ||
        !required("Method", method, error))
      return FALSE;
    std::string problem = plain_name_problem("theme", recipe.theme);
    if (!problem.empty()) return invalid("Theme", problem, error);
    if (recipe.context.empty()) return invalid("Context", "the context is empty", error);
    if (!parse_method(method, recipe.method))
      return invalid("Method", quoted(method) + " is not a method: write One or Two", error);

    if (g_key_file_has_key(file_.get(), RECIPE_GROUP, "Name", nullptr) &&
        !value(RECIPE_GROUP, "Name", recipe.name, error))
      return FALSE;
    // Needs the method read above. An empty Name is reported at its own line, a missing one at the
    // [Recipe] header.
    if (recipe.method == RecipeMethod::One && recipe.name.empty())
      return invalid("Name", "Method One needs the Name of the new theme", error);
    std::string destination;
    if (g_key_file_has_key(file_.get(), RECIPE_GROUP, "Destination", nullptr) &&
        !value(RECIPE_GROUP, "Destination", destination, error))
      return FALSE;
    // An empty or missing Destination leaves the optional unset. A relative one starts from the
    // recipe's folder, not from the current one.
    if (!destination.empty()) recipe.destination = absolute_path(destination, recipe.folder);
    return TRUE;
  }

  /* The keys of a group, decoded, each with its (last) value. */
  gboolean entries(const char *group, std::vector<std::pair<std::string, std::string>> &out,
                   GError **error)
  {
    // [Replace] and [Recolour] may both be missing: that yields no entries and is no error.
    if (!g_key_file_has_group(file_.get(), group)) return TRUE;
    GStrvPtr keys(g_key_file_get_keys(file_.get(), group, nullptr, nullptr));
    std::set<std::string> seen;
    for (gchar **key = keys.get(); key && *key; ++key) {
      if (!seen.insert(*key).second) continue; /* GKeyFile gives the later value twice */
      // The name is checked after decoding, since an escape can bring in what the raw key did not
      // show: "a%2Fb" becomes "a/b" and is refused.
      std::string name = decode_icon_key(*key), text;
      std::string problem = icon_name_problem(name);
      if (!problem.empty())
        return fail_at(error, RECIPE_ERROR_INVALID, shown_, lines_.of_key(group, *key), problem);
      // The value is asked for by the raw key, as GKeyFile knows nothing of the decoded name.
      if (!value(group, *key, text, error)) return FALSE;
      out.emplace_back(name, text);
    }
    return TRUE;
  }

  gboolean read_replaces(Recipe &recipe, GError **error)
  {
    std::vector<std::pair<std::string, std::string>> list;
    if (!entries(REPLACE_GROUP, list, error)) return FALSE;
    // The index must match the list at the start and be passed to each set_named below, which
    // keeps the two in step.
    std::unordered_map<std::string, size_t> index = names_at(recipe.replaces);
    for (const auto &[name, text] : list) {
      int line = lines_.of_key(REPLACE_GROUP, encode_icon_key(name));
      if (text.empty())
        return fail_at(error, RECIPE_ERROR_INVALID, shown_, line,
                       "no picture is given for " + quoted(name));
      std::string picture = absolute_path(text, recipe.folder);
      GErrorPtr failure;
      check_picture(picture, out_ptr(failure));
      // Only a picture that is not there is let pass, and only when the caller asked for that; one
      // that is too large or unreadable fails the read in either mode.
      if (failure && missing_ == MissingPictures::Listed &&
          g_error_matches(failure.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
        recipe.missing.push_back(name);
        recipe.warnings.push_back(shown_ + ":" + std::to_string(line) + ": the picture for " +
                                  quoted(name) + " is missing: " + failure->message);
        // The icon goes into missing and warnings but not into replaces, so nothing later tries to
        // use its picture.
        continue;
      }
      if (failure)
        return fail_at(error, RECIPE_ERROR_PICTURE, shown_, line,
                       "the picture for " + quoted(name) + " cannot be used: " + failure->message);
      // Two different keys can decode to one name, such as "ab" and "a%62"; the later picture then
      // takes the place of the earlier.
      set_named(recipe.replaces, name, picture, index);
    }
    return TRUE;
  }

  gboolean read_recolours(Recipe &recipe, GError **error)
  {
    std::vector<std::pair<std::string, std::string>> list;
    if (!entries(RECOLOUR_GROUP, list, error)) return FALSE;
    std::unordered_map<std::string, size_t> index = names_at(recipe.recolours);
    for (const auto &[name, text] : list) {
      Recolour recolour;
      // The colour is checked before the entry is stored, so each stored colour has the form
      // "#rrggbb" in lower case.
      if (!parse_recolour(text, recolour))
        return fail_at(error, RECIPE_ERROR_INVALID, shown_,
                       lines_.of_key(RECOLOUR_GROUP, encode_icon_key(name)), colour_problem(text));
      set_named(recipe.recolours, name, recolour, index);
    }
    return TRUE;
  }

  /* Keys and groups of later versions are let pass, and said. */
  void note_unknown(Recipe &recipe)
  {
    GStrvPtr keys(g_key_file_get_keys(file_.get(), RECIPE_GROUP, nullptr, nullptr));
    for (gchar **key = keys.get(); key && *key; ++key) {
      bool known = false;
      // The comparison minds case, so "destination" is reported as unknown and not taken for
      // "Destination".
      for (const char *name : RECIPE_KEYS) known = known || g_strcmp0(name, *key) == 0;
      if (!known)
        recipe.warnings.push_back(shown_ + ":" + std::to_string(lines_.of_key(RECIPE_GROUP, *key)) +
                                  ": " + quoted(*key) +
                                  " is not known to this ikonel and is left alone");
    }
    GStrvPtr groups(g_key_file_get_groups(file_.get(), nullptr));
    for (gchar **group = groups.get(); group && *group; ++group)
      if (g_strcmp0(*group, RECIPE_GROUP) != 0 && g_strcmp0(*group, REPLACE_GROUP) != 0 &&
          g_strcmp0(*group, RECOLOUR_GROUP) != 0)
        recipe.warnings.push_back(shown_ + ":" + std::to_string(lines_.of_group(*group)) +
                                  ": the group [" + *group +
                                  "] is not known to this ikonel and is left alone");
  }

  std::string shown_;
  // Refers to the caller's string, which has to stay unchanged while the reader is in use.
  const std::string &text_;
  KeyLines lines_;
  MissingPictures missing_;
  // Empty until read loads the text; the helpers that ask it for values work only after that.
  GKeyFilePtr file_{g_key_file_new()};
};

}  // namespace

gboolean read_recipe(const std::string &path, Recipe &recipe, GError **error,
                     MissingPictures missing)
{
  std::string text;
  GErrorPtr failure;
  // The reading error is passed on under the recipe's own file code, so callers can tell an
  // unreadable file from a wrong recipe by the code.
  if (!read_regular_file(path.c_str(), TEXT_FILE_LIMIT, text, out_ptr(failure))) {
    g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, failure->message);
    return FALSE;
  }
  Recipe read;
  // The folder comes from the absolute path, so pictures are found beside the recipe even when
  // path was relative. Errors still show the path as it was given.
  read.path = absolute_path(path, "");
  read.folder = dirname_of(read.path);
  if (!RecipeReader(path, text, missing).read(read, error)) return FALSE;
  recipe = std::move(read);
  return TRUE;
}

// With no file behind the text, path stays empty and the folder must come from the caller; an
// empty one means the current folder. A missing picture fails the read here.
gboolean read_recipe_text(const std::string &name, const std::string &text,
                          const std::string &folder, Recipe &recipe, GError **error)
{
  Recipe read;
  read.folder = absolute_path(folder, "");
  if (!RecipeReader(name, text, MissingPictures::Refused).read(read, error)) return FALSE;
  recipe = std::move(read);
  return TRUE;
}
