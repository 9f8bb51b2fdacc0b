/* Reading a theme's index.theme into its directory table. */
#include "theme/theme_index.h"

#include <glib.h>

#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "app/callbacks.h"
#include "app/glib_holders.h"

namespace {

constexpr std::string_view DIRECTORIES_KEY = "Directories=";
/* Every record holds its own copy of the carried-over texts, so a small hostile
   index (one huge Context= line, then countless headers of one folder) would
   ask for gigabytes; real tables take a few hundred kilobytes. */
constexpr size_t TABLE_LIMIT = size_t(128) << 20;
const char *const valid_size[] = {"32", "48", "128"};

/* The text split at every line feed and at nothing else; a final line feed
   leaves a last, empty line. */
std::vector<std::string_view> split_lines(std::string_view text)
{
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool starts_with(std::string_view line, std::string_view key)
{
  return line.substr(0, key.size()) == key;
}

/* A name with a NUL byte in it names no folder, however the bytes before it do. */
bool folder_exists(const char *icon_theme, std::string_view name)
{
  if (name.find('\0') != std::string_view::npos) return false;
  GCharPtr path(g_build_filename(icon_theme, std::string(name).c_str(), nullptr));
  return g_file_test(path.get(), G_FILE_TEST_EXISTS);
}

enum class Parse { NO_LIST, LIST, FAILED };

size_t record_bytes(const IconProperties &record)
{
  return sizeof record + record.size.size() + record.context.size() + record.type.size() +
         record.directory.size();
}

/* Appends the records of one index text.  A table over TABLE_LIMIT fails and
   is taken back whole. */
Parse parse_index(std::string_view text, const char *icon_theme, std::vector<IconProperties> &array)
{
  std::vector<std::string_view> lines = split_lines(text);

  size_t first = 0;
  while (first < lines.size() && lines[first].find(DIRECTORIES_KEY) == std::string_view::npos)
    first++;
  if (first == lines.size()) return Parse::NO_LIST;

  /* Header lines are looked up by the name between their brackets, so a huge
     directory list costs no more than a short one per line.  Equal names are
     one entry: the first of them in the list is the one that matches. */
  std::string_view list = lines[first].substr(DIRECTORIES_KEY.size());
  std::unordered_set<std::string_view> names;
  for (size_t start = 0; !list.empty();) {
    size_t comma = list.find(',', start);
    names.insert(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }

  /* Carried from section to section and never reset: a key that a section
     leaves out keeps the value of the last section that set it. */
  IconProperties working;
  const size_t old_length = array.size();
  size_t table_bytes = 0;
  for (size_t i = first; i < lines.size(); i++) {
    std::string_view line = lines[i];
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    auto found = names.find(line.substr(1, line.size() - 2));
    if (found == names.end()) continue;

    working.directory = std::string(*found);
    for (size_t j = i + 1; j < lines.size(); j++) {
      std::string_view key_line = lines[j];
      if (key_line.empty() || key_line.front() == '[') break;
      if (starts_with(key_line, "Size="))
        working.size = std::string(key_line.substr(5));
      else if (starts_with(key_line, "Context="))
        working.context = std::string(key_line.substr(8));
      else if (starts_with(key_line, "Type="))
        working.type = std::string(key_line.substr(5));
    }
    if (!folder_exists(icon_theme, *found)) continue;
    table_bytes += record_bytes(working);
    if (table_bytes > TABLE_LIMIT) {
      array.resize(old_length);
      return Parse::FAILED;
    }
    array.push_back(working);
  }
  return Parse::LIST;
}

void set_too_large(GError **error, const char *path)
{
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM,
              "Failed to read \"%s\": its directory table would take more than %zu MiB", path,
              TABLE_LIMIT >> 20);
}

/* Reads and parses the index of icon_theme; FAILED comes with error filled. */
Parse read_index(std::vector<IconProperties> &array, const char *icon_theme, GError **error)
{
  GCharPtr path(g_build_filename(icon_theme, "index.theme", nullptr));
  GCharPtr contents;
  gsize length = 0;
  if (!g_file_get_contents(path.get(), out_ptr(contents), &length, error)) return Parse::FAILED;
  Parse result = parse_index(std::string_view(contents.get(), length), icon_theme, array);
  if (result == Parse::FAILED) set_too_large(error, path.get());
  return result;
}

}  // namespace

int read_icon_theme(std::vector<IconProperties> &array, const char *icon_theme)
{
  GErrorPtr error;
  Parse result = read_index(array, icon_theme, out_ptr(error));
  if (result == Parse::FAILED) _display_message("Read Error", error.get());
  return result == Parse::LIST ? TRUE : FALSE;
}

char *check_icon_theme(const char *icon_theme, int *is_valid)
{
  *is_valid = 0;

  std::vector<IconProperties> table;
  table.reserve(1);
  GErrorPtr error;
  Parse result = read_index(table, icon_theme, out_ptr(error));
  if (result == Parse::FAILED) {
    printf("File Open Error:%s\n", error->message);
    return nullptr;
  }
  if (result == Parse::NO_LIST) return nullptr;

  for (const IconProperties &record : table) {
    if (record.context != "Places") continue;
    bool valid = false;
    for (const char *size : valid_size) valid = valid || record.size == size;
    if (!valid) continue;

    const char *dir = record.directory.c_str();
    GCharPtr sample(g_build_filename(icon_theme, dir, "folder.png", nullptr));
    if (!g_file_test(sample.get(), G_FILE_TEST_EXISTS))
      sample.reset(g_build_filename(icon_theme, dir, "folder.svg", nullptr));
    *is_valid = g_file_test(sample.get(), G_FILE_TEST_EXISTS) ? 1 : 0;
    return sample.release();
  }
  return nullptr;
}
