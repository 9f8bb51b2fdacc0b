/* Recipe files: reading with errors that point at a line, writing them
   atomically with their pictures, and the recipe of the command line. */
#include "recipe/recipe.h"

#include <errno.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "app/glib_holders.h"
#include "io/file_output.h"
#include "io/safe_read.h"

// Turns recipes between their key file text, the command line's arguments and the Recipe
// structure. read_recipe loads the text and hands it to RecipeReader, which parses it with
// GKeyFile, asks KeyLines for line numbers and checks the head, the replacements and the
// recolourings in that order. recipe_from_arguments puts its values through the same name, colour
// and picture checks, but words failures as usage errors. write_recipe goes the other way, copying
// pictures first when asked. Both makers fill a local Recipe and hand it over only on success, so
// a failure leaves the caller's untouched.
G_DEFINE_QUARK(ikonel - recipe - error - quark, recipe_error)

namespace {

constexpr const char RECIPE_SUFFIX[] = ".ikonel";
constexpr const char RECIPE_GROUP[] = "Recipe";
constexpr const char REPLACE_GROUP[] = "Replace";
constexpr const char RECOLOUR_GROUP[] = "Recolour";
// The keys that note_unknown takes as known. A key that read_head learns to read has to be added
// here as well, or each recipe using it gets a warning.
constexpr const char *RECIPE_KEYS[] = {"Version", "Theme", "Context",
                                       "Method",  "Name",  "Destination"};
/* Pictures are checked by loading them this small: enough to find a
   picture that is no picture, or one that declares more than the limit. */
constexpr int CHECK_SIDE = 16;

std::string display_name(const std::string &path)
{
  GCharPtr shown(g_filename_display_name(path.c_str()));
  return shown.get();
}

// An empty folder means the current one. The path is cleaned as text, with "." and ".." taken out,
// so it need not exist and links are not resolved.
std::string absolute_path(const std::string &path, const std::string &folder)
{
  GCharPtr full(g_canonicalize_filename(path.c_str(), folder.empty() ? nullptr : folder.c_str()));
  return full.get();
}

std::string dirname_of(const std::string &path)
{
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

std::string basename_of(const std::string &path)
{
  GCharPtr base(g_path_get_basename(path.c_str()));
  return base.get();
}

std::string trimmed(const std::string &text)
{
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  // The carriage return counts only at the end, where a line with a CRLF ending leaves one.
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

/* Where groups and keys stand in a key file's text, for errors that point at
   a line: GKeyFile keeps no line numbers. */
class KeyLines {
 public:
  explicit KeyLines(const std::string &text)
  {
    size_t start = 0;
    // The test lets start equal the size, so text ending in a newline gives a last empty line, and
    // empty text gives one empty line. Setting start one past the size ends the loop.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines_.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }

  /* The line of the group's header, 0 when there is none. */
  int of_group(const std::string &group) const
  {
    // A group may have several headers; the first one is reported. Lines are held from 0 and shown
    // from 1, which leaves 0 free to mean that there is none.
    for (size_t i = 0; i < lines_.size(); ++i)
      if (group_of(lines_[i]) == group) return int(i) + 1;
    return 0;
  }

  /* The last line of key in group (the one whose value GKeyFile keeps);
     the group's line when the key is not there. */
  int of_key(const std::string &group, const std::string &key) const
  {
    // Follows the headers as GKeyFile does, so a key counts only while its own group is current,
    // also when the group is opened a second time. key is compared as it is spelt in the text, so
    // icon names have to be passed in their encoded form.
    int found = 0;
    std::string current;
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string line = trimmed(lines_[i]);
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '[') {
        current = group_of(line);
        continue;
      }
      size_t eq = line.find('=');
      if (current == group && eq != std::string::npos && trimmed(line.substr(0, eq)) == key)
        found = int(i) + 1;
    }
    return found ? found : of_group(group);
  }

  /* The first line that is no group, key or comment, or a key before any
     group; 0 when every line is one. */
  int first_unreadable() const
  {
    // Meant for text that GKeyFile has refused. The rules here are simpler than GKeyFile's, so 0
    // can come back for such text, and read then shows GKeyFile's own message.
    bool in_group = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string line = trimmed(lines_[i]);
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '[' && line.back() == ']') {
        in_group = true;
        continue;
      }
      if (!in_group || line.find('=') == std::string::npos || line[0] == '=') return int(i) + 1;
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
  static std::string group_of(const std::string &raw)
  {
    std::string line = trimmed(raw);
    // The length test comes first because back() must not be called on an empty string. What is no
    // header gives "", so "[Replace]" gives "Replace" and "[Replace" gives "".
    if (line.size() < 2 || line[0] != '[' || line.back() != ']') return "";
    return line.substr(1, line.size() - 2);
  }

  std::vector<std::string> lines_;
};

/* "FILE:LINE: reason", or "FILE: reason" when there is no line to show. */
gboolean fail_at(GError **error, RecipeError code, const std::string &file, int line,
                 const std::string &reason)
{
  // A line of 0 or less means none is known. file is expected in its display form already, since
  // it goes into the message as it is.
  if (line > 0)
    g_set_error(error, RECIPE_ERROR, code, "%s:%d: %s", file.c_str(), line, reason.c_str());
  else
    g_set_error(error, RECIPE_ERROR, code, "%s: %s", file.c_str(), reason.c_str());
  return FALSE;
}

std::string quoted(const std::string &text)
{
  return "'" + display_name(text) + "'";
}

/* Why name is no plain icon name, empty when it is one. */
std::string icon_name_problem(const std::string &name)
{
  // The tests run from the plainest fault on, and the first one found is the one told. The callers
  // put the file's line or the option in front of the text.
  if (name.empty()) return "an icon name is empty";
  if (name == "." || name == "..") return quoted(name) + " is not an icon name";
  if (name.find('/') != std::string::npos)
    return quoted(name) + " is not an icon name: it holds a '/'";
  // An encoded key can bring one in, as "%00" decodes to a NUL byte. Any C function given the name
  // would stop there and see a shorter one.
  if (name.find('\0') != std::string::npos) return "an icon name holds a NUL byte";
  return "";
}

std::string plain_name_problem(const char *what, const std::string &name)
{
  if (name.empty()) return std::string(what) + " is empty";
  if (name == "." || name == ".." || name.find('/') != std::string::npos)
    return quoted(name) + " is not a folder name: give the " + what + "'s folder name";
  return "";
}

/* "#rrggbb" or "#rrggbb;Whole", spaces around the parts allowed. */
bool parse_recolour(const std::string &text, Recolour &recolour)
{
  // " #FF8800 ; whole" gives the colour "#ff8800" with whole set. recolour is written only once
  // all of the text has been accepted.
  std::string colour = text, flag;
  size_t semi = text.find(';');
  if (semi != std::string::npos) {
    colour = text.substr(0, semi);
    flag = trimmed(text.substr(semi + 1));
    // A semicolon promises the word: "#ff8800;" leaves an empty flag and is refused. A flag that
    // is not empty therefore always means Whole further down.
    if (g_ascii_strcasecmp(flag.c_str(), "Whole") != 0) return false;
  }
  colour = trimmed(colour);
  // Seven characters are the '#' and six hex digits, so the short form "#f80" is refused.
  if (colour.size() != 7 || colour[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!g_ascii_isxdigit(colour[i])) return false;
  recolour.colour = colour;
  for (char &c : recolour.colour) c = g_ascii_tolower(c);
  recolour.whole = !flag.empty();
  return true;
}

std::string colour_problem(const std::string &text)
{
  return quoted(text) + " is not a colour: write it as #rrggbb, or #rrggbb;Whole";
}

/* The picture at path can be used: a regular file that can be read and
   that the loader takes, of at most the picture limit a side. */
gboolean check_picture(const std::string &path, GError **error)
{
  // The small picture is dropped at once; only whether it loads, and the error if not, matter
  // here.
  GObjectPtr<GdkPixbuf> picture(load_picture(path.c_str(), CHECK_SIDE, CHECK_SIDE, error));
  return picture != nullptr;
}

std::string method_word(RecipeMethod method)
{
  // parse_method has to accept these words, since a written recipe is read back through it.
  return method == RecipeMethod::One ? "One" : "Two";
}

bool parse_method(const std::string &text, RecipeMethod &method)
{
  // Case is ignored, so the command line's "one" and a recipe's "One" mean the same. method is
  // left alone when the word is unknown.
  if (g_ascii_strcasecmp(text.c_str(), "One") == 0)
    method = RecipeMethod::One;
  else if (g_ascii_strcasecmp(text.c_str(), "Two") == 0)
    method = RecipeMethod::Two;
  else
    return false;
  return true;
}

// Sets the value of name, keeping one entry for each name. A later value replaces the earlier one
// in its old place: a=1, b=2, a=3 leaves a=3, b=2.
template <typename Value>
void set_named(std::vector<std::pair<std::string, Value>> &list, const std::string &name,
               const Value &value)
{
  for (auto &entry : list)
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  list.emplace_back(name, value);
}

/* Reads one recipe from its checked text. */
class RecipeReader {
 public:
  // text is kept by reference and has to outlive the reader. path only serves the messages.
  RecipeReader(const std::string &path, const std::string &text)
      : shown_(display_name(path)), text_(text), lines_(text)
  {
  }

  gboolean read(Recipe &recipe, GError **error)
  {
    const char *bad = nullptr;
    // Tested before parsing because the validator tells where the first bad byte is, and so which
    // line to name.
    if (!g_utf8_validate(text_.data(), gssize(text_.size()), &bad))
      return fail_at(error, RECIPE_ERROR_INVALID, shown_,
                     KeyLines::of_offset(text_, size_t(bad - text_.data())),
                     "the recipe is not UTF-8 text");
    GErrorPtr parse;
    if (!g_key_file_load_from_data(file_.get(), text_.data(), text_.size(), G_KEY_FILE_NONE,
                                   out_ptr(parse))) {
      // The text is searched for a line to blame only after GKeyFile has failed.
      int line = lines_.first_unreadable();
      return fail_at(error, RECIPE_ERROR_INVALID, shown_, line,
                     line ? "this line is no group, key or comment" : parse->message);
    }
    if (!g_key_file_has_group(file_.get(), RECIPE_GROUP))
      return fail_at(error, RECIPE_ERROR_INVALID, shown_, 0, "there is no [Recipe] group");
    // The first part that fails ends the reading, so its error is the one reported. note_unknown
    // returns nothing and cannot fail; the comma makes it count as TRUE, and warnings are gathered
    // only for a recipe that is otherwise good.
    return read_head(recipe, error) && read_replaces(recipe, error) &&
           read_recolours(recipe, error) && (note_unknown(recipe), TRUE);
  }

 private:
  gboolean value(const char *group, const std::string &key, std::string &out, GError **error)
  {
    GErrorPtr failure;
    // GKeyFile undoes the backslash escapes of the value here, so a key that exists can still fail
    // on a bad escape. The error then points at the key's own line.
    GCharPtr text(g_key_file_get_string(file_.get(), group, key.c_str(), out_ptr(failure)));
    if (!text)
      return fail_at(error, RECIPE_ERROR_INVALID, shown_, lines_.of_key(group, key),
                     failure->message);
    out = text.get();
    return TRUE;
  }

  gboolean required(const char *key, std::string &out, GError **error)
  {
    // A missing key is told apart from one with a bad value: it has no line, so the header of
    // [Recipe] is shown instead.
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
    // The version comes before everything else, so that a recipe of another version is refused for
    // that and not for some key that differs in it.
    if (!required("Version", version, error)) return FALSE;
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

    // Name may be missing or empty with Method Two; only Method One, checked next, insists on it.
    if (g_key_file_has_key(file_.get(), RECIPE_GROUP, "Name", nullptr) &&
        !value(RECIPE_GROUP, "Name", recipe.name, error))
      return FALSE;
    if (recipe.method == RecipeMethod::One && recipe.name.empty())
      return invalid("Name", "Method One needs the Name of the new theme", error);
    std::string destination;
    if (g_key_file_has_key(file_.get(), RECIPE_GROUP, "Destination", nullptr) &&
        !value(RECIPE_GROUP, "Destination", destination, error))
      return FALSE;
    // An empty Destination leaves the optional unset. write_recipe writes an unset one as an empty
    // value, so the two agree. A relative folder counts from the recipe's own folder, not from the
    // current one.
    if (!destination.empty()) recipe.destination = absolute_path(destination, recipe.folder);
    return TRUE;
  }

  /* The keys of a group, decoded, each with its (last) value. */
  gboolean entries(const char *group, std::vector<std::pair<std::string, std::string>> &out,
                   GError **error)
  {
    // Both groups of changes are optional; a missing one gives no entries and no error.
    if (!g_key_file_has_group(file_.get(), group)) return TRUE;
    GStrvPtr keys(g_key_file_get_keys(file_.get(), group, nullptr, nullptr));
    std::set<std::string> seen;
    for (gchar **key = keys.get(); key && *key; ++key) {
      // Only equal spellings are caught here. Two spellings of one name, such as "a-b" and
      // "a%2Db", both pass and are merged by set_named later.
      if (!seen.insert(*key).second) continue; /* GKeyFile gives the later value twice */
      // The decoded name is what gets checked, as "a%2Fb" holds a '/' only once decoded. The
      // lookups below still use the key as it is spelt in the text.
      std::string name = decode_icon_key(*key), text;
      std::string problem = icon_name_problem(name);
      if (!problem.empty())
        return fail_at(error, RECIPE_ERROR_INVALID, shown_, lines_.of_key(group, *key), problem);
      if (!value(group, *key, text, error)) return FALSE;
      out.emplace_back(name, text);
    }
    return TRUE;
  }

  gboolean read_replaces(Recipe &recipe, GError **error)
  {
    std::vector<std::pair<std::string, std::string>> list;
    if (!entries(REPLACE_GROUP, list, error)) return FALSE;
    for (const auto &[name, text] : list) {
      // The name is encoded again because lines are looked up by the key's spelling in the file.
      int line = lines_.of_key(REPLACE_GROUP, encode_icon_key(name));
      // An empty value has to be caught here, since absolute_path would turn it into the recipe's
      // folder itself.
      if (text.empty())
        return fail_at(error, RECIPE_ERROR_INVALID, shown_, line,
                       "no picture is given for " + quoted(name));
      // Relative pictures count from the recipe's folder, which read_recipe has to have set before
      // the reading starts.
      std::string picture = absolute_path(text, recipe.folder);
      GErrorPtr failure;
      // Each picture is tried while reading, so a bad one is reported with its line before the
      // recipe is handed to the caller.
      if (!check_picture(picture, out_ptr(failure)))
        return fail_at(error, RECIPE_ERROR_PICTURE, shown_, line,
                       "the picture for " + quoted(name) + " cannot be used: " + failure->message);
      set_named(recipe.replaces, name, picture);
    }
    return TRUE;
  }

  gboolean read_recolours(Recipe &recipe, GError **error)
  {
    std::vector<std::pair<std::string, std::string>> list;
    if (!entries(RECOLOUR_GROUP, list, error)) return FALSE;
    for (const auto &[name, text] : list) {
      Recolour recolour;
      // A colour that cannot be read ends the reading with its line; the recolourings before it
      // are in recipe by then, but read_recipe throws that copy away.
      if (!parse_recolour(text, recolour))
        return fail_at(error, RECIPE_ERROR_INVALID, shown_,
                       lines_.of_key(RECOLOUR_GROUP, encode_icon_key(name)), colour_problem(text));
      set_named(recipe.recolours, name, recolour);
    }
    return TRUE;
  }

  /* Keys and groups of later versions are let pass, and said. */
  void note_unknown(Recipe &recipe)
  {
    GStrvPtr keys(g_key_file_get_keys(file_.get(), RECIPE_GROUP, nullptr, nullptr));
    for (gchar **key = keys.get(); key && *key; ++key) {
      bool known = false;
      for (const char *name : RECIPE_KEYS) known = known || g_strcmp0(name, *key) == 0;
      // Unknown keys only add a warning, so a recipe with extra keys can still be used.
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

  // A type of its own for freeing, so that file_ can be given its key file right where it is
  // declared.
  struct KeyFileDeleter {
    void operator()(GKeyFile *file) const { g_key_file_free(file); }
  };

  std::string shown_;
  // Borrowed from the caller: read_recipe keeps the string alive for as long as its reader exists.
  const std::string &text_;
  KeyLines lines_;
  // Owned by the reader. The strings taken from it are copied by value, so nothing in the finished
  // Recipe points into it.
  std::unique_ptr<GKeyFile, KeyFileDeleter> file_{g_key_file_new()};
};

// Tells which one-byte characters a key cannot hold as they are. at and length count bytes of the
// whole name.
bool needs_escape(unsigned char c, size_t at, size_t length)
{
  // In a key file '=' ends the key and brackets mark a group or a language, while a control
  // character such as a newline would break the line. '%' starts an escape here, so it has to be
  // escaped to come back unchanged.
  if (c < 0x20 || c == 0x7f || c == '%' || c == '=' || c == '[' || c == ']') return true;
  if (c == '#' && at == 0) return true;
  // Spaces at either end would be trimmed or refused when the key is read; those inside a name are
  // kept.
  return c == ' ' && (at == 0 || at + 1 == length);
}

}  // namespace

// Writes an icon name so that it can stand as a key: "#a b=" becomes "%23a b%3D". decode_icon_key
// turns it back into the same bytes, also for names that are not UTF-8.
std::string encode_icon_key(const std::string &name)
{
  std::string key;
  const char *p = name.data(), *end = name.data() + name.size();
  while (p < end) {
    size_t at = size_t(p - name.data());
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // The validator answers -1 for a wrong sequence and -2 for one cut short. Only the byte at p
    // is then written as hex, 0xE9 as "%E9", and the loop goes on at the next byte, so valid
    // characters after it stay readable.
    if (c == gunichar(-1) || c == gunichar(-2) || c == 0) {
      /* a byte that is not UTF-8 */
      key += "%" + std::string(1, "0123456789ABCDEF"[guchar(*p) >> 4]) +
             "0123456789ABCDEF"[guchar(*p) & 15];
      ++p;
      continue;
    }
    const char *next = g_utf8_next_char(p);
    // Only characters of a single byte are ever escaped here; longer ones are copied whole, which
    // keeps the key valid UTF-8.
    if (next - p == 1 && needs_escape(guchar(*p), at, name.size())) {
      char hex[4];
      g_snprintf(hex, sizeof hex, "%%%02X", guchar(*p));
      key += hex;
    } else {
      key.append(p, next - p);
    }
    p = next;
  }
  return key;
}

/* A '%' that starts no escape is taken as it is: a name written by hand. */
std::string decode_icon_key(const std::string &key)
{
  std::string name;
  for (size_t i = 0; i < key.size(); ++i) {
    // Both digits have to lie inside the key: in "a%3D" the '%' is at 1 and 1 + 2 is less than 4.
    // "50%" and "%4" have too little after the sign and stay as they are.
    if (key[i] == '%' && i + 2 < key.size() && g_ascii_isxdigit(key[i + 1]) &&
        g_ascii_isxdigit(key[i + 2])) {
      // "3D" gives 3 * 16 + 13 = 61, the '='. The result is not looked at again, so "%2541"
      // becomes "%41" and not "A".
      name += char(g_ascii_xdigit_value(key[i + 1]) * 16 + g_ascii_xdigit_value(key[i + 2]));
      i += 2;
    } else {
      name += key[i];
    }
  }
  return name;
}

gboolean read_recipe(const std::string &path, Recipe &recipe, GError **error)
{
  std::string text;
  GErrorPtr failure;
  // Anything but a regular file, or one of more than 4 MiB, is refused here. The reason is passed
  // on under this module's own error domain.
  if (!read_regular_file(path.c_str(), TEXT_FILE_LIMIT, text, out_ptr(failure))) {
    g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, failure->message);
    return FALSE;
  }
  Recipe read;
  // Made absolute before the folder is taken from it: "a.ikonel" alone would give "." as its
  // folder, and the pictures' paths are to be absolute.
  read.path = absolute_path(path, "");
  read.folder = dirname_of(read.path);
  // The reader gets the path as the caller gave it, so the messages show that spelling.
  if (!RecipeReader(path, text).read(read, error)) return FALSE;
  recipe = std::move(read);
  return TRUE;
}

namespace {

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
  if (g_lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return write_failure(error, "Could not look at", path, errno);
    // Only the last folder is made, so its parent has to exist. The umask takes its share of 0777.
    if (g_mkdir(path.c_str(), 0777) != 0)
      return write_failure(error, "Could not create", path, errno);
    return TRUE;
  }
  // info comes from lstat, so a link to a folder is not taken for one and goes on to the refusal.
  if (S_ISDIR(info.st_mode)) return TRUE;
  g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_FILE, "%s is in the way of a folder: it is %s",
              quoted(path).c_str(), S_ISLNK(info.st_mode) ? "a link" : "no folder");
  return FALSE;
}

/* The text under which a picture is written: relative when it is inside folder. */
std::string written_path(const std::string &picture, const std::string &folder)
{
  // With folder "/r", "/r/p/a.png" is written as "p/a.png", while "/r2/a.png" stays absolute
  // because of the slash in the prefix. A relative path lets the recipe and its pictures be moved
  // together, as read_replaces counts from the recipe's folder.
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
  // A name without a dot, or with its only dot in front, has no suffix and gets the number at its
  // end: "logo" becomes "logo-2" and ".png" becomes ".png-2".
  if (dot == 0 || dot == std::string::npos) dot = base.size();
  // Starts at 2, the name itself being the first: "a.png" is followed by "a-2.png" and "a-3.png".
  // taken is finite, so a free name is found.
  for (int n = 2;; ++n) {
    std::string name = base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot);
    if (!taken.count(name)) return name;
  }
}

/* Copies the recipe's pictures into pictures (each source once) and gives
   each source's new path. */
gboolean copy_pictures_into(const Recipe &recipe, const std::string &pictures,
                            std::map<std::string, std::string> &copies, GError **error)
{
  if (!own_folder(pictures, error)) return FALSE;
  std::set<std::string> taken;
  /* pictures already in the folder (a recipe saved again) keep their names */
  for (const auto &entry : recipe.replaces)
    if (dirname_of(entry.second) == pictures) {
      // All names already in use are gathered before any copy is made. If the recipe uses "a.png"
      // from this folder and "/x/a.png", the second becomes "a-2.png" and does not overwrite the
      // first.
      taken.insert(basename_of(entry.second));
      copies[entry.second] = entry.second;
    }
  for (const auto &entry : recipe.replaces) {
    const std::string &source = entry.second;
    // Icons that share a picture share its copy, and pictures already in the folder are not copied
    // onto themselves.
    if (copies.count(source)) continue;
    std::string base = basename_of(source);
    // The name ends up in the recipe, which has to be UTF-8, so bytes that are not are replaced in
    // the copy's name.
    GCharPtr valid(g_utf8_make_valid(base.c_str(), -1));
    std::string name = free_name(valid.get(), taken);
    taken.insert(name);
    std::string target = pictures + "/" + name;
    GErrorPtr failure;
    if (!copy_file_atomic(source.c_str(), target.c_str(), FileMode::Default, out_ptr(failure))) {
      g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_PICTURE,
                  "The picture for '%s' was not copied: %s", display_name(entry.first).c_str(),
                  failure->message);
      return FALSE;
    }
    copies[source] = target;
  }
  return TRUE;
}

gboolean utf8_or_fail(const std::string &text, const char *what, GError **error)
{
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return TRUE;
  g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_INVALID,
              "%s %s is not UTF-8 text and cannot be written in a recipe", what,
              quoted(text).c_str());
  return FALSE;
}

}  // namespace

// The order matters: the head's texts are checked before anything is written, and the pictures are
// copied before the recipe that names them. A failed copy thus ends the work before the recipe's
// file is touched.
gboolean write_recipe(const std::string &path, const Recipe &recipe, bool copy_pictures,
                      GError **error)
{
  std::string full = absolute_path(path, "");
  std::string folder = dirname_of(full);
  std::string stem = basename_of(full);
  // "blue.ikonel" gives "blue", and so the folder "blue-pictures" beside the recipe. A recipe
  // called just ".ikonel" keeps its name, since nothing would be left of it.
  if (g_str_has_suffix(stem.c_str(), RECIPE_SUFFIX) && stem.size() > strlen(RECIPE_SUFFIX))
    stem.resize(stem.size() - strlen(RECIPE_SUFFIX));

  // A key file has to be UTF-8, and the reader refuses anything else.
  if (!utf8_or_fail(recipe.theme, "The theme name", error) ||
      !utf8_or_fail(recipe.context, "The context", error) ||
      !utf8_or_fail(recipe.name, "The name", error) ||
      !utf8_or_fail(recipe.destination.value_or(""), "The destination", error))
    return FALSE;

  std::map<std::string, std::string> copies;
  if (copy_pictures && !recipe.replaces.empty() &&
      !copy_pictures_into(recipe, folder + "/" + stem + "-pictures", copies, error))
    return FALSE;

  GKeyFile *file = g_key_file_new();
  // Frees the key file on every way out, including the early return for a picture path further
  // down.
  std::unique_ptr<GKeyFile, void (*)(GKeyFile *)> owned(file, g_key_file_free);
  g_key_file_set_string(file, RECIPE_GROUP, "Version", "1");
  g_key_file_set_string(file, RECIPE_GROUP, "Theme", recipe.theme.c_str());
  g_key_file_set_string(file, RECIPE_GROUP, "Context", recipe.context.c_str());
  g_key_file_set_string(file, RECIPE_GROUP, "Method", method_word(recipe.method).c_str());
  g_key_file_set_string(file, RECIPE_GROUP, "Name", recipe.name.c_str());
  g_key_file_set_string(file, RECIPE_GROUP, "Destination", recipe.destination.value_or("").c_str());
  for (const auto &[name, picture] : recipe.replaces) {
    // When pictures are copied, copies has an entry for each one by now, so the lookup finds the
    // new path and never adds an empty one.
    std::string written = written_path(copy_pictures ? copies[picture] : picture, folder);
    if (!utf8_or_fail(written, "The picture path", error)) return FALSE;
    g_key_file_set_string(file, REPLACE_GROUP, encode_icon_key(name).c_str(), written.c_str());
  }
  for (const auto &[name, recolour] : recipe.recolours) {
    // The form that parse_recolour reads, such as "#ff8800;Whole".
    std::string value = recolour.colour + (recolour.whole ? ";Whole" : "");
    g_key_file_set_string(file, RECOLOUR_GROUP, encode_icon_key(name).c_str(), value.c_str());
  }

  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file, &length, nullptr));
  GErrorPtr failure;
  // Default mode and an own error domain: the reason of the failed write is kept, but the caller
  // sees it as a recipe error.
  if (!write_data_file(full.c_str(), data.get(), length, FileMode::Default, out_ptr(failure))) {
    g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_FILE, failure->message);
    return FALSE;
  }
  return TRUE;
}

namespace {

gboolean usage(GError **error, const std::string &reason)
{
  g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_USAGE, reason.c_str());
  return FALSE;
}

/* NAME and VALUE of "NAME=VALUE", split at the first '=' or the last. */
bool split_argument(const std::string &argument, bool at_last, std::string &name,
                    std::string &value)
{
  // Callers choose the side that can hold no '=' itself. "app=/x/a=b.png" split at the first gives
  // the picture "/x/a=b.png"; "a=b=#112233" split at the last gives the icon "a=b".
  size_t eq = at_last ? argument.rfind('=') : argument.find('=');
  // A missing '=', an empty name and an empty value are all refused, and name and value are then
  // left as they were.
  if (eq == std::string::npos || eq == 0 || eq + 1 == argument.size()) return false;
  name = argument.substr(0, eq);
  value = argument.substr(eq + 1);
  return true;
}

}  // namespace

gboolean recipe_from_arguments(const RecipeArguments &arguments, Recipe &recipe, GError **error)
{
  Recipe made;
  // Relative pictures and destinations count from this folder, which stands in for the folder of a
  // recipe file.
  made.folder = absolute_path(arguments.current_folder, "");
  made.theme = arguments.theme;
  made.context = arguments.context;
  std::string problem = plain_name_problem("theme", arguments.theme);
  if (!problem.empty()) return usage(error, "--theme: " + problem);
  if (arguments.context.empty()) return usage(error, "--context is missing");
  if (!parse_method(arguments.method, made.method))
    return usage(error,
                 "--method: " + quoted(arguments.method) + " is not a method: give one or two");
  made.name = arguments.name;
  if (made.method == RecipeMethod::One && made.name.empty())
    return usage(error, "--method one needs --name, the name of the new theme");
  // An empty destination is treated as none given, as in a recipe file.
  if (arguments.destination && !arguments.destination->empty())
    made.destination = absolute_path(*arguments.destination, made.folder);
  // The command line has to ask for at least one change; a recipe file without any is accepted by
  // read_recipe.
  if (arguments.replaces.empty() && arguments.recolours.empty())
    return usage(error,
                 "nothing to change: give --replace NAME=PICTURE or --recolour NAME=#rrggbb");

  for (const std::string &argument : arguments.replaces) {
    std::string name, picture;
    if (!split_argument(argument, false, name, picture))
      return usage(error, "--replace " + quoted(argument) + ": write it as NAME=PICTURE");
    if (!(problem = icon_name_problem(name)).empty())
      return usage(error, "--replace " + quoted(argument) + ": " + problem);
    std::string full = absolute_path(picture, made.folder);
    GErrorPtr failure;
    // A picture that cannot be used gets the picture code and not the usage code, so callers can
    // tell it from a badly written argument.
    if (!check_picture(full, out_ptr(failure))) {
      g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_PICTURE, "--replace %s: %s",
                  quoted(argument).c_str(), failure->message);
      return FALSE;
    }
    // An icon named twice keeps its place and takes the last picture, the same rule as for a
    // recipe file.
    set_named(made.replaces, name, full);
  }
  for (const std::string &argument : arguments.recolours) {
    std::string name, text;
    Recolour recolour;
    // Split at the last '=', since a colour never holds one but an icon name may.
    if (!split_argument(argument, true, name, text))
      return usage(error, "--recolour " + quoted(argument) + ": write it as NAME=#rrggbb");
    if (!(problem = icon_name_problem(name)).empty())
      return usage(error, "--recolour " + quoted(argument) + ": " + problem);
    if (!parse_recolour(text, recolour))
      return usage(error, "--recolour " + quoted(argument) + ": " + colour_problem(text));
    set_named(made.recolours, name, recolour);
  }
  // Reached only when every argument has passed, so recipe is replaced as a whole or not at all.
  recipe = std::move(made);
  return TRUE;
}
