/* The checks that reading, writing and the command line share, and the
   encoding of icon names as keys. */
#include "recipe/recipe_checks.h"

#include <set>

#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "util/glib_holders.h"

// Holds the rules for names, colours, methods and pictures, so that a recipe is judged alike
// whether it comes from a file or from arguments. The name checks return the reason as text, empty
// when the name is good; the parsers return false and leave their output untouched. Icon names
// pass through an encoder and a decoder that undo each other, so that a name a key file would
// misread survives being written and read.
GQuark recipe_error_quark(void)
{
  return g_quark_from_static_string("ikonel-recipe-error-quark");
}

namespace {

/* Pictures are checked by loading them this small: enough to find a
   picture that is no picture, or one that declares more than the limit. */
constexpr int CHECK_SIDE = 16;

bool needs_escape(unsigned char c, size_t at, size_t length)
{
  // '%' is escaped as well, or a name that already looks like an escape would change on reading:
  // "a%41" is written "a%2541" and comes back as "a%41", not "aA".
  if (c < 0x20 || c == 0x7f || c == '%' || c == '=' || c == '[' || c == ']') return true;
  // A leading '#' would turn the whole line into a comment; further in it does no harm.
  if (c == '#' && at == 0) return true;
  // Key files drop spaces around a key, so only those at the ends are escaped: " a b" becomes
  // "%20a b".
  return c == ' ' && (at == 0 || at + 1 == length);
}

}  // namespace

std::string display_name(const std::string &path)
{
  // The result is for messages: bytes that are no valid text are replaced, so it may no longer
  // name the file.
  GCharPtr shown(g_filename_display_name(path.c_str()));
  return shown.get();
}

std::string absolute_path(const std::string &path, const std::string &folder)
{
  /* "~" is the home folder, as a shell reads it */
  if (path == "~" || g_str_has_prefix(path.c_str(), "~/")) {
    // The path after "~/" is resolved against home; "~" and "~/" have nothing after it and become
    // ".", the home folder itself.
    GCharPtr full(
        g_canonicalize_filename(path.size() > 2 ? path.c_str() + 2 : ".", home_folder().c_str()));
    return full.get();
  }
  GCharPtr full(g_canonicalize_filename(path.c_str(), folder.empty() ? nullptr : folder.c_str()));
  return full.get();
}

std::string trimmed(const std::string &text)
{
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  // The '\r' goes too, so that a line ending in "\r\n" compares like one ending in "\n".
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

std::string quoted(const std::string &text)
{
  return "'" + display_name(text) + "'";
}

std::string icon_name_problem(const std::string &name)
{
  if (name.empty()) return "an icon name is empty";
  if (name == "." || name == "..") return quoted(name) + " is not an icon name";
  if (name.find('/') != std::string::npos)
    return quoted(name) + " is not an icon name: it holds a '/'";
  // A NUL can arrive through the escape "%00"; C functions would cut the name there.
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

bool parse_recolour(const std::string &text, Recolour &recolour)
{
  std::string colour = text, flag;
  size_t semi = text.find(';');
  if (semi != std::string::npos) {
    colour = text.substr(0, semi);
    flag = trimmed(text.substr(semi + 1));
    // Once there is a ';', the flag must follow: "#ff8800;" is refused, not read as a plain
    // colour.
    if (g_ascii_strcasecmp(flag.c_str(), "Whole") != 0) return false;
  }
  colour = trimmed(colour);
  if (colour.size() != 7 || colour[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!g_ascii_isxdigit(colour[i])) return false;
  // Stored in lower case, so "#FF8800 ; whole" gives "#ff8800" with whole set.
  recolour.colour = colour;
  for (char &c : recolour.colour) c = g_ascii_tolower(c);
  recolour.whole = !flag.empty();
  return true;
}

std::string colour_problem(const std::string &text)
{
  return quoted(text) + " is not a colour: write it as #rrggbb, or #rrggbb;Whole";
}

gboolean check_picture(const std::string &path, GError **error)
{
  // The picture is loaded only to see whether it can be, and is freed on return.
  GObjectPtr<GdkPixbuf> picture(load_picture(path.c_str(), CHECK_SIDE, CHECK_SIDE, error));
  return picture != nullptr;
}

std::string method_word(RecipeMethod method)
{
  return method == RecipeMethod::One ? "One" : "Two";
}

bool parse_method(const std::string &text, RecipeMethod &method)
{
  if (g_ascii_strcasecmp(text.c_str(), "One") == 0)
    method = RecipeMethod::One;
  else if (g_ascii_strcasecmp(text.c_str(), "Two") == 0)
    method = RecipeMethod::Two;
  else
    return false;
  return true;
}

std::string encode_icon_key(const std::string &name)
{
  std::string key;
  const char *p = name.data(), *end = name.data() + name.size();
  while (p < end) {
    size_t at = size_t(p - name.data());
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == gunichar(-1) || c == gunichar(-2) || c == 0) {
      /* a byte that is not UTF-8 */
      key += "%" + std::string(1, "0123456789ABCDEF"[guchar(*p) >> 4]) +
             "0123456789ABCDEF"[guchar(*p) & 15];
      ++p;
      continue;
    }
    const char *next = g_utf8_next_char(p);
    // A length of one byte means ASCII here; longer characters are copied whole, so accented names
    // stay readable in the file.
    if (next - p == 1 && needs_escape(guchar(*p), at, name.size())) {
      // Room for '%', two digits and the closing NUL.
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
    // Both digits must lie inside the key: "%41" gives "A", while "100%" and "%4" stay as they
    // are.
    if (key[i] == '%' && i + 2 < key.size() && g_ascii_isxdigit(key[i + 1]) &&
        g_ascii_isxdigit(key[i + 2])) {
      name += char(g_ascii_xdigit_value(key[i + 1]) * 16 + g_ascii_xdigit_value(key[i + 2]));
      i += 2;
    } else {
      name += key[i];
    }
  }
  return name;
}

size_t changed_icons(const Recipe &recipe)
{
  // An icon may be both replaced and recoloured; the set counts it once: a, b and b, c make 3.
  std::set<std::string> names;
  for (const auto &entry : recipe.replaces) names.insert(entry.first);
  for (const auto &entry : recipe.recolours) names.insert(entry.first);
  return names.size();
}
