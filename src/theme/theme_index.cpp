/* Reading a theme's index.theme into its directory table. */
#include "theme/theme_index.h"

#include <glib.h>

#include <cstdio>
#include <new>
#include <string_view>
#include <unordered_set>

#include "io/safe_read.h"
#include "util/glib_holders.h"

namespace {

constexpr std::string_view DIRECTORIES_KEY = "Directories=";
/* Every record holds its own copy of the carried-over texts, so a small hostile
   index (one huge Context= line, then countless headers of one folder) would
   ask for gigabytes; real tables take a few hundred kilobytes. */
constexpr size_t TABLE_LIMIT = size_t(128) << 20;
const char *const valid_size[] = {"32", "48", "128"};

/* Walks the text's lines: split at every line feed and at nothing else; a
   final line feed leaves a last, empty line.  No array of lines is built, so
   a file of nothing but line feeds costs no more than its own bytes. */
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool done() const { return pos_ > text_.size(); }
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }
  std::string_view next()
  {
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return line;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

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
         record.directory.size() + record.scale.size() + record.min_size.size() +
         record.max_size.size() + record.threshold.size();
}

/* Reads the key lines of the section whose header was just taken from lines,
   up to the first line that is empty or begins with "["; lines is left where
   it was. */
void read_section(Lines lines, IconProperties &working)
{
  struct Key {
    std::string_view name;
    std::string IconProperties::*field;
  };
  static const Key keys[] = {
      {"Size=", &IconProperties::size},           {"Context=", &IconProperties::context},
      {"Type=", &IconProperties::type},           {"Scale=", &IconProperties::scale},
      {"MinSize=", &IconProperties::min_size},    {"MaxSize=", &IconProperties::max_size},
      {"Threshold=", &IconProperties::threshold},
  };
  while (!lines.done()) {
    std::string_view key_line = lines.next();
    if (key_line.empty() || key_line.front() == '[') break;
    for (const Key &key : keys) {
      if (!starts_with(key_line, key.name)) continue;
      working.*key.field = std::string(key_line.substr(key.name.size()));
      break;
    }
  }
}

/* Appends the records of one index text.  A table over TABLE_LIMIT fails and
   is taken back whole. */
Parse parse_index(std::string_view text, const char *icon_theme, std::vector<IconProperties> &array)
{
  Lines lines(text);
  std::string_view list_line;
  for (;;) {
    if (lines.done()) return Parse::NO_LIST;
    list_line = lines.next();
    if (list_line.find(DIRECTORIES_KEY) != std::string_view::npos) break;
  }
  /* the scan for headers starts at the list line itself */
  lines.seek(lines.position() - list_line.size() - 1);

  /* Header lines are looked up by the name between their brackets, so a huge
     directory list costs no more than a short one per line.  Equal names are
     one entry: the first of them in the list is the one that matches. */
  std::string_view list = list_line.substr(DIRECTORIES_KEY.size());
  std::unordered_set<std::string_view> names;
  for (size_t start = 0; !list.empty();) {
    size_t comma = list.find(',', start);
    names.insert(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }

  /* Size, Context and Type are carried from section to section and never
     reset: a section that leaves one out keeps the value of the last section
     that set it.  The lookup's other keys start afresh in every section. */
  IconProperties working;
  const size_t old_length = array.size();
  size_t table_bytes = 0;
  while (!lines.done()) {
    std::string_view line = lines.next();
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    auto found = names.find(line.substr(1, line.size() - 2));
    if (found == names.end()) continue;

    working.directory = std::string(*found);
    working.scale.clear();
    working.min_size.clear();
    working.max_size.clear();
    working.threshold.clear();
    read_section(lines, working);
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

constexpr std::string_view SCALED_KEY = "ScaledDirectories=";

/* Appends the folders of the ScaledDirectories line of text that array
   does not hold yet; FALSE when the table would grow over TABLE_LIMIT. */
bool add_scaled_folders(std::string_view text, const char *icon_theme,
                        std::vector<IconProperties> &array)
{
  Lines lines(text);
  std::string_view list;
  for (;;) {
    if (lines.done()) return true;
    std::string_view line = lines.next();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (starts_with(line, SCALED_KEY)) {
      list = line.substr(SCALED_KEY.size());
      break;
    }
  }
  std::unordered_set<std::string_view> wanted;
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view name = list.substr(start, comma - start);
    if (!name.empty()) wanted.insert(name);
    start = comma + 1;
  }
  for (const IconProperties &record : array) wanted.erase(record.directory);
  size_t table_bytes = 0;
  for (const IconProperties &record : array) table_bytes += record_bytes(record);
  Lines headers(text);
  while (!headers.done() && !wanted.empty()) {
    std::string_view line = headers.next();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    auto found = wanted.find(line.substr(1, line.size() - 2));
    if (found == wanted.end()) continue;
    IconProperties record;
    record.directory = std::string(*found);
    wanted.erase(found);
    read_section(headers, record);
    if (!folder_exists(icon_theme, record.directory)) continue;
    table_bytes += record_bytes(record);
    if (table_bytes > TABLE_LIMIT) return false;
    array.push_back(std::move(record));
  }
  return true;
}

void set_too_large(GError **error, const char *path)
{
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM,
              "Failed to read \"%s\": its directory table would take more than %zu MiB", path,
              TABLE_LIMIT >> 20);
}

gboolean read_index_text(const char *icon_theme, std::string &text, GError **error)
{
  GCharPtr path(g_build_filename(icon_theme, "index.theme", nullptr));
  return read_regular_file(path.get(), TEXT_FILE_LIMIT, text, error);
}

/* Reads and parses the index of icon_theme; FAILED comes with error filled. */
Parse read_index(std::vector<IconProperties> &array, const char *icon_theme, GError **error)
{
  std::string text;
  if (!read_index_text(icon_theme, text, error)) return Parse::FAILED;
  const size_t old_length = array.size();
  Parse result;
  try {
    result = parse_index(text, icon_theme, array);
  } catch (const std::bad_alloc &) {
    array.resize(old_length);
    result = Parse::FAILED;
  }
  if (result == Parse::FAILED) {
    GCharPtr path(g_build_filename(icon_theme, "index.theme", nullptr));
    set_too_large(error, path.get());
  }
  return result;
}

std::string_view trim(std::string_view text)
{
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::string_view();
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

/* A key line of a desktop file: blanks around the key and the value do not count. */
bool key_value(std::string_view line, std::string_view key, std::string &value)
{
  size_t equals = line.find('=');
  if (equals == std::string_view::npos || trim(line.substr(0, equals)) != key) return false;
  value = std::string(trim(line.substr(equals + 1)));
  return true;
}

}  // namespace

int read_icon_theme(std::vector<IconProperties> &array, const char *icon_theme, GError **error)
{
  return read_index(array, icon_theme, error) == Parse::LIST ? TRUE : FALSE;
}

gboolean read_theme_table(std::vector<IconProperties> &array, const char *icon_theme,
                          GError **error)
{
  return read_index(array, icon_theme, error) == Parse::FAILED ? FALSE : TRUE;
}

gboolean read_theme_folders(std::vector<IconProperties> &array, const char *icon_theme,
                            GError **error)
{
  std::string text;
  if (!read_index_text(icon_theme, text, error)) return FALSE;
  const size_t old_length = array.size();
  bool added = false;
  try {
    added = parse_index(text, icon_theme, array) != Parse::FAILED &&
            add_scaled_folders(text, icon_theme, array);
  } catch (const std::bad_alloc &) {
    added = false;
  }
  if (added) return TRUE;
  array.resize(old_length);
  GCharPtr path(g_build_filename(icon_theme, "index.theme", nullptr));
  set_too_large(error, path.get());
  return FALSE;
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
    /* a FIFO or a folder under the sample's name would hang or fail its reader */
    GCharPtr sample(g_build_filename(icon_theme, dir, "folder.png", nullptr));
    if (!check_regular_file(sample.get(), nullptr))
      sample.reset(g_build_filename(icon_theme, dir, "folder.svg", nullptr));
    *is_valid = check_regular_file(sample.get(), nullptr) ? 1 : 0;
    return sample.release();
  }
  return nullptr;
}

gboolean read_theme_info(const char *icon_theme, ThemeInfo &info, GError **error)
{
  std::string text;
  if (!read_index_text(icon_theme, text, error)) return FALSE;
  info = ThemeInfo();
  Lines lines(text);
  bool in_section = false;
  std::string inherits;
  while (!lines.done()) {
    std::string_view line = lines.next();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      if (in_section) break;
      in_section = line == "[Icon Theme]";
      continue;
    }
    if (!in_section || line.empty() || line.front() == '#') continue;
    if (!key_value(line, "Name", info.name)) key_value(line, "Inherits", inherits);
  }
  GStrvPtr parents(g_strsplit(inherits.c_str(), ",", -1));
  for (gchar **parent = parents.get(); *parent; parent++) {
    std::string_view name = trim(*parent);
    if (!name.empty()) info.inherits.emplace_back(name);
  }
  return TRUE;
}
