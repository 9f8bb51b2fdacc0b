/* Writing the index.theme of an icon set that a save made. */
#include "theme/index_writer.h"

#include <algorithm>

#include "io/file_output.h"
#include "io/safe_read.h"
#include "util/glib_holders.h"

// Merges up to three sources into one index.theme: the index already in the folder, the reference
// theme's index and the caller's list of directories. Each text is parsed into ordered sections,
// which are changed in memory and formatted back, so order survives a rewrite while comments do
// not. Where both indexes have a say, the earlier one wins and the reference fills the gaps. The
// same reader serves the two small queries, for a theme's display name and for the mark that
// records its reference.
const char *const DIRECTORY_KEYS[7] = {"Size",    "Context", "Type",     "Scale",
                                       "MinSize", "MaxSize", "Threshold"};

namespace {

/* As large as the reader accepts. */
constexpr gsize INDEX_LIMIT = 4 << 20;
const char theme_group[] = "Icon Theme";
/* marks an index this program wrote, with the folder name of its reference */
const char reference_key[] = "X-Ikonel-Reference";

// Carriage returns count as blanks, so an index with CRLF line ends reads like any other.
std::string trimmed(const std::string &text)
{
  size_t begin = text.find_first_not_of(" \t\r");
  // substr throws when it starts at npos, so text of blanks alone must leave here.
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// A missing key (null) gives an empty list. Blank items and repeats are dropped, the first of
// equals keeping its place: "a, b,,a" gives a and b.
std::vector<std::string> split_list(const std::string *value)
{
  std::vector<std::string> items;
  if (!value) return items;
  GStrvPtr parts(g_strsplit(value->c_str(), ",", -1));
  for (gchar **p = parts.get(); *p; ++p) {
    std::string item = trimmed(*p);
    if (!item.empty() && std::find(items.begin(), items.end(), item) == items.end())
      items.push_back(item);
  }
  return items;
}

void add_missing(std::vector<std::string> &list, const std::vector<std::string> &more)
{
  for (const std::string &item : more)
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// The comma depends on text being non-empty, so an empty first item would leave no trace;
// split_list yields no empty items.
std::string joined(const std::vector<std::string> &list)
{
  std::string text;
  for (const std::string &item : list) text += (text.empty() ? "" : ",") + item;
  return text;
}

/* Values are one line each. */
std::string one_line(const std::string &text)
{
  // A line break inside a value would start a new line of the index, perhaps a new group: "A\n[B]"
  // becomes "A [B]".
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return trimmed(line);
}

// A folder without an index is no error: the text stays empty and so does the result. A failed
// read gives an empty result too, so the two differ in error, not in what is returned.
std::vector<IndexSection> read_index(const std::string &folder, bool &found, GError **error)
{
  std::string path = folder + "/index.theme";
  found = g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
  std::string text;
  if (found && !read_regular_file(path.c_str(), INDEX_LIMIT, text, error)) return {};
  return parse_index(text);
}

// The pointer leads into sections and holds only until that vector changes.
const IndexSection *section_named(const std::vector<IndexSection> &sections,
                                  const std::string &name)
{
  for (const IndexSection &section : sections)
    if (section.name == name) return &section;
  return nullptr;
}

/* Whether a key of the reference's [Icon Theme] section is carried into the
   new theme's: every one but those that name the theme, list its folders or
   that this program writes itself (the localised forms with each); Hidden
   would keep the new theme from being chosen. */
bool carried_from_reference(const std::string &key)
{
  static const char *const own[] = {"Name",     "Comment", "Directories", "ScaledDirectories",
                                    "Inherits", "Hidden",  reference_key};
  // Cutting at the bracket lets "Name[de]" be judged as "Name"; without one, find gives npos and
  // the whole key is compared.
  const std::string base = key.substr(0, key.find('['));
  return std::none_of(std::begin(own), std::end(own),
                      [&base](const char *name) { return base == name; });
}

}  // namespace

// Null means the key is absent, while a key with nothing after "=" gives an empty string. The
// pointer may dangle after a set that appends a key.
const std::string *IndexSection::get(const std::string &key) const
{
  for (const auto &[k, v] : keys)
    if (k == key) return &v;
  return nullptr;
}

// A known key is changed where it stands and a new one goes last. When a parsed group repeats a
// key, the last value therefore wins in the first one's position.
void IndexSection::set(const std::string &key, const std::string &value)
{
  for (auto &[k, v] : keys)
    if (k == key) {
      v = value;
      return;
    }
  keys.emplace_back(key, value);
}

std::vector<IndexSection> parse_index(const std::string &text)
{
  std::vector<IndexSection> sections;
  size_t current = 0;
  GStrvPtr lines(g_strsplit(text.c_str(), "\n", -1));
  for (gchar **l = lines.get(); *l; ++l) {
    std::string line = trimmed(*l);
    if (line.empty() || line[0] == '#') continue;
    // One character cannot be both brackets, so a line that passes has at least two and the length
    // below cannot wrap around.
    if (line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      auto same = std::find_if(sections.begin(), sections.end(),
                               [&](const IndexSection &s) { return s.name == name; });
      /* a group given twice is one group, as the lookup reads it */
      current = same - sections.begin();
      // Without a match, current is the old size, which is the index the new section gets. It is
      // computed first because push_back may invalidate same.
      if (same == sections.end()) sections.push_back({name, {}});
      continue;
    }
    size_t equals = line.find('=');
    // Keys ahead of the first group have no section to go to.
    if (sections.empty() || equals == std::string::npos) continue;
    // Only the first "=" separates, so "A=b=c" is key A with value "b=c".
    sections[current].set(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
  }
  return sections;
}

// Nothing is escaped here, so names and values must already be single lines.
std::string format_index(const std::vector<IndexSection> &sections)
{
  std::string text;
  for (const IndexSection &section : sections) {
    if (!text.empty()) text += "\n";
    text += "[" + section.name + "]\n";
    for (const auto &[key, value] : section.keys) text += key + "=" + value + "\n";
  }
  return text;
}

std::string theme_display_name(const std::string &theme)
{
  bool found = false;
  // No error is asked for: an unreadable index ends in the folder's name, like one without a Name.
  std::vector<IndexSection> sections = read_index(theme, found, nullptr);
  const IndexSection *head = section_named(sections, theme_group);
  const std::string *name = head ? head->get("Name") : nullptr;
  if (name && !name->empty()) return *name;
  GCharPtr base(g_path_get_basename(theme.c_str()));
  GCharPtr shown(g_filename_display_name(base.get()));
  return shown.get();
}

std::optional<std::string> theme_written_from(const std::string &folder)
{
  bool found = false;
  GErrorPtr error;
  std::vector<IndexSection> sections = read_index(folder, found, out_ptr(error));
  const IndexSection *head = section_named(sections, theme_group);
  const std::string *reference = head ? head->get(reference_key) : nullptr;
  if (!reference || reference->empty()) return std::nullopt;
  return *reference;
}

gboolean write_theme_index(const std::string &folder, const std::string &name,
                           const std::string &reference,
                           const std::vector<std::string> &directories, GError **error)
{
  bool has_reference = false, has_earlier = false;
  std::vector<IndexSection> source = read_index(reference, has_reference, error);
  if (error && *error) return FALSE;
  std::vector<IndexSection> earlier = read_index(folder, has_earlier, error);
  if (error && *error) return FALSE;

  const IndexSection *source_head = section_named(source, theme_group);
  const IndexSection *earlier_head = section_named(earlier, theme_group);
  // Starting from a copy of the earlier head keeps its other keys, and a Comment already there is
  // not replaced on the next save.
  IndexSection head = earlier_head ? *earlier_head : IndexSection{theme_group, {}};
  head.set("Name", one_line(name));
  if (!head.get("Comment"))
    head.set("Comment", "Icons of " + theme_display_name(reference) + " with replacements");

  /* the lookup finds inherited themes by their folder names */
  GCharPtr reference_dir(g_path_get_basename(reference.c_str()));
  GCharPtr own_dir(g_path_get_basename(folder.c_str()));
  std::vector<std::string> inherits = split_list(head.get("Inherits"));
  std::vector<std::string> from_reference = {reference_dir.get()};
  add_missing(from_reference, split_list(source_head ? source_head->get("Inherits") : nullptr));
  // With an earlier "C", a reference folder "A" and its own parents "B,D", the result is
  // "C,A,B,D": the reference comes before its parents.
  add_missing(inherits, from_reference);
  // The reference may list this theme as a parent or share its folder name, and a theme must not
  // inherit itself.
  inherits.erase(std::remove(inherits.begin(), inherits.end(), std::string(own_dir.get())),
                 inherits.end());
  head.set("Inherits", joined(inherits));
  head.set(reference_key, one_line(reference_dir.get()));
  /* the sizes the reference gives each use (DesktopDefault, ToolbarSizes, ...) */
  if (source_head)
    for (const auto &[key, value] : source_head->keys)
      if (carried_from_reference(key) && !head.get(key)) head.set(key, one_line(value));

  std::vector<std::string> listed = split_list(head.get("Directories"));
  // Scaled folders join the one Directories list; their own key is erased below so that no folder
  // is listed under both.
  add_missing(listed, split_list(head.get("ScaledDirectories")));
  /* new folders in the reference's order: of two folders that serve a size
     equally, the lookup takes the one listed first (GTK 2) or last (GTK 3) */
  std::vector<std::string> order =
      split_list(source_head ? source_head->get("Directories") : nullptr);
  add_missing(order, split_list(source_head ? source_head->get("ScaledDirectories") : nullptr));
  std::vector<std::string> added = directories;
  auto rank = [&order](const std::string &dir) {
    // A folder the reference does not list gets order.size(), behind every listed one.
    return size_t(std::find(order.begin(), order.end(), dir) - order.begin());
  };
  // The stable sort keeps the caller's order among equal ranks: with reference order a,b,c, the
  // folders x,c,y,a become a,c,x,y.
  std::stable_sort(added.begin(), added.end(),
                   [&](const std::string &a, const std::string &b) { return rank(a) < rank(b); });
  add_missing(listed, added);
  head.set("Directories", joined(listed));
  head.keys.erase(std::remove_if(head.keys.begin(), head.keys.end(),
                                 [](const auto &kv) { return kv.first == "ScaledDirectories"; }),
                  head.keys.end());

  std::vector<IndexSection> sections = {head};
  for (const std::string &dir : listed) {
    // An earlier section is kept whole, with keys outside DIRECTORY_KEYS too, even when the
    // reference describes the same folder differently.
    if (const IndexSection *kept = section_named(earlier, dir)) {
      sections.push_back(*kept);
      continue;
    }
    IndexSection section{dir, {}};
    // Keys the reference leaves out stay out, so the lookup's defaults apply to them. A folder
    // found in neither index gets a bare header.
    if (const IndexSection *from = section_named(source, dir))
      for (const char *key : DIRECTORY_KEYS)
        if (const std::string *value = from->get(key)) section.set(key, *value);
    sections.push_back(section);
  }
  // Groups no longer or never listed as directories follow at the end; the head is already in
  // sections and is not repeated.
  for (const IndexSection &other : earlier)
    if (!section_named(sections, other.name)) sections.push_back(other);

  std::string text = format_index(sections);
  std::string path = folder + "/index.theme";
  return write_data_file(path.c_str(), text.data(), text.size(), FileMode::Default, error);
}
