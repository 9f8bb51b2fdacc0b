/* Fuzzes the theme index reader and the theme check with index texts, and
   holds the reader's table against a plain line-by-name reading of the text. */
#include <ftw.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "theme/theme_index.h"

namespace {

// The temporary theme folder, made once by LLVMFuzzerInitialize and shared by every run. Its
// folders stay the same while each input overwrites index.theme in it, so the reader and
// reference_table judge the same text against the same folders.
std::string theme;

/* Folders that the names of the seed corpus use, a few look-alikes, and a
   plain file that stands where a folder could. */
const char *const entries[] = {
    "48x48/apps", "48x48/places", "scalable/places", "a", "b", " b", "a\r", "p128", "p32"};

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
  return remove(path);
}

void remove_theme()
{
  // Depth first, because remove can delete a folder only once it is empty; links are removed, not
  // followed.
  nftw(theme.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void ignore_log(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

bool exists(std::string_view name)
{
  // The C string would end at the NUL, so "a", NUL, "x" would pass as the existing folder "a".
  if (name.find('\0') != std::string_view::npos) return false;
  std::string path = theme + "/" + std::string(name);
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

/* Every line against every header form, in directory list order. */
std::vector<IconProperties> reference_table(std::string_view text, bool &has_list)
{
  // Splits at newlines only, so a carriage return stays part of its line. Text that ends in a
  // newline gives a last, empty line.
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  std::vector<IconProperties> table;
  size_t first = 0;
  while (first < lines.size() && lines[first].find("Directories=") == std::string_view::npos)
    first++;
  // The first line that holds "Directories=" anywhere counts as the list.
  has_list = first < lines.size();
  if (!has_list) return table;

  std::vector<std::string> names;
  // Drops the first 12 characters, the length of "Directories=", wherever in the line that text
  // was found. The line is at least that long, so substr cannot throw.
  std::string_view list = lines[first].substr(12);
  for (size_t start = 0; !list.empty();) {
    size_t comma = list.find(',', start);
    // Empty names are kept: "a,,b" gives "a", "" and "b".
    names.emplace_back(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }

  // Lives across sections on purpose of the comparison: size, context and type carry over into a
  // section that doesn't set them, while the other four are cleared at each header.
  IconProperties working;
  // Headers above the list are not looked at. Rows follow the order of the header lines, and a
  // header that occurs twice gives two rows; a name listed twice still gives one row per header.
  for (size_t i = first; i < lines.size(); i++) {
    const std::string *match = nullptr;
    for (const std::string &name : names) {
      if (lines[i] == "[" + name + "]") {
        match = &name;
        break;
      }
    }
    if (!match) continue;
    working.directory = *match;
    working.scale = working.min_size = working.max_size = working.threshold = "";
    for (size_t j = i + 1; j < lines.size(); j++) {
      std::string_view line = lines[j];
      // An empty line ends a section just as the next header does. Within a section the last line
      // for a key wins.
      if (line.empty() || line[0] == '[') break;
      if (line.substr(0, 5) == "Size=")
        working.size = std::string(line.substr(5));
      else if (line.substr(0, 8) == "Context=")
        working.context = std::string(line.substr(8));
      else if (line.substr(0, 5) == "Type=")
        working.type = std::string(line.substr(5));
      else if (line.substr(0, 6) == "Scale=")
        working.scale = std::string(line.substr(6));
      else if (line.substr(0, 8) == "MinSize=")
        working.min_size = std::string(line.substr(8));
      else if (line.substr(0, 8) == "MaxSize=")
        working.max_size = std::string(line.substr(8));
      else if (line.substr(0, 10) == "Threshold=")
        working.threshold = std::string(line.substr(10));
    }
    // A section whose folder is missing adds no row, yet its size, context and type remain in
    // working for the next one.
    if (exists(*match)) table.push_back(working);
  }
  return table;
}

bool same(const IconProperties &a, const IconProperties &b)
{
  return a.size == b.size && a.context == b.context && a.type == b.type &&
         a.directory == b.directory && a.scale == b.scale && a.min_size == b.min_size &&
         a.max_size == b.max_size && a.threshold == b.threshold;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  g_log_set_default_handler(ignore_log, nullptr);
  gchar *dir = g_dir_make_tmp("ikonel-fuzz-XXXXXX", nullptr);
  if (!dir) abort();
  theme = dir;
  g_free(dir);
  // Removes the folder at a normal exit; abort skips exit handlers, so the folder and the failing
  // index.theme remain.
  atexit(remove_theme);
  for (const char *entry : entries) {
    std::string path = theme + "/" + entry;
    // Parents are made too: "48x48/apps" also creates "48x48".
    g_mkdir_with_parents(path.c_str(), 0755);
  }
  std::string file = theme + "/p32/folder.png";
  g_file_set_contents(file.c_str(), "", 0, nullptr);
  file = theme + "/48x48/places/folder.svg";
  g_file_set_contents(file.c_str(), "", 0, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string index = theme + "/index.theme";
  FILE *file = fopen(index.c_str(), "wb");
  // The file must be closed before the reader opens it, or part of the text could still sit in the
  // stdio buffer.
  if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();

  // A marker row is put in first: the reader must leave it unchanged and append its own rows after
  // it.
  std::vector<IconProperties> table(1, IconProperties{"s", "c", "t", "d"});
  int result = read_icon_theme(table, theme.c_str());

  bool has_list = false;
  std::vector<IconProperties> expected =
      reference_table(std::string_view(reinterpret_cast<const char *>(data), size), has_list);
  // Expects 1 when the text has a list, even if no row came of it, and 0 otherwise. The marker
  // accounts for the one extra row.
  if (result != (has_list ? 1 : 0) || table.size() != expected.size() + 1 ||
      !same(table[0], IconProperties{"s", "c", "t", "d"}))
    abort();
  for (size_t i = 0; i < expected.size(); i++)
    if (!same(table[i + 1], expected[i])) abort();

  // Starts outside 0 and 1, so a check that never sets it is caught.
  int is_valid = -1;
  gchar *sample = check_icon_theme(theme.c_str(), &is_valid);
  if (is_valid != 0 && is_valid != 1) abort();
  // A theme reported as valid must come with a sample file that exists.
  if (is_valid && !g_file_test(sample, G_FILE_TEST_EXISTS)) abort();
  g_free(sample);

  ThemeInfo info;
  if (!read_theme_info(theme.c_str(), info, nullptr)) abort();
  // Each parent must be a single name: no empty entry and no comma left from splitting.
  for (const std::string &parent : info.inherits)
    if (parent.empty() || parent.find(',') != std::string::npos) abort();
  return 0;
}
