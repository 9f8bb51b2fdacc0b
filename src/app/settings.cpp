/* What the program remembers between runs. */
#include "app/settings.h"

#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include "io/user_dirs.h"
#include "util/glib_holders.h"

namespace {

// Reads the settings file afresh on every call and caches nothing. A getter loads it and looks up
// its value; a setter loads it, changes the key file in memory and has store write the whole of it
// back, so other keys survive. When the file cannot be read, load moves it aside, or failing that
// bars store from writing. Plain settings share this group, while each remembered save has a group
// of its own.
const char GROUP[] = "ikonel";

/* Read afresh each time: the tests change the configuration folder.  A
   relative XDG_CONFIG_HOME is ignored, as the base-directory rules say. */
std::string settings_path()
{
  const char *config = g_getenv("XDG_CONFIG_HOME");
  GCharPtr path(
      config && g_path_is_absolute(config)
          ? g_build_filename(config, "ikonel", "settings.ini", nullptr)
          : g_build_filename(home_folder().c_str(), ".config", "ikonel", "settings.ini", nullptr));
  return path.get();
}

/* The settings as read, and whether they may be written back: a file that
   could not be read is never overwritten with less. */
struct Loaded {
  GKeyFilePtr file{g_key_file_new()};
  bool writable = true;
  std::string set_aside; /* where an unreadable file was moved, if it was */
  std::string problem;   /* why it could not be read */
};

/* A free name beside path for a file that could not be read. */
std::string aside_name(const std::string &path)
{
  // Tries settings.ini.unreadable, then settings.ini.unreadable-2 and so on up to -999. lstat
  // makes a dangling link count as taken, and an error other than ENOENT is not read as a free
  // name. An empty result means none was found.
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = path + ".unreadable" + (n == 1 ? "" : "-" + std::to_string(n));
    struct stat st;
    if (g_lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return std::string();
}

Loaded load()
{
  Loaded loaded;
  const std::string path = settings_path();
  GErrorPtr error;
  if (g_key_file_load_from_file(loaded.file.get(), path.c_str(), G_KEY_FILE_NONE, out_ptr(error)))
    return loaded;
  // No file yet is the normal first run: empty settings that may be written, and no problem to
  // report.
  if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return loaded;
  // A new key file, so that nothing half read before the error can be written back.
  loaded.file.reset(g_key_file_new());
  loaded.problem = error->message;
  /* kept beside under another name; the settings start afresh */
  std::string aside = aside_name(path);
  if (!aside.empty() && g_rename(path.c_str(), aside.c_str()) == 0) {
    loaded.set_aside = aside;
    g_message("The settings file %s could not be read (%s); it was kept as %s", path.c_str(),
              loaded.problem.c_str(), aside.c_str());
  } else {
    // The unreadable file is still in place, so writing now would destroy it; store checks this
    // flag.
    loaded.writable = false;
  }
  return loaded;
}

// Writes every group and key of loaded, not just the one named: key serves only the log messages.
void store(Loaded &loaded, const char *key)
{
  if (!loaded.writable) {
    g_message("Could not remember %s: the settings file could not be read (%s)", key,
              loaded.problem.c_str());
    return;
  }
  GKeyFilePtr &file = loaded.file;
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
  std::string path = settings_path();
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  // The mode applies only to folders made here. A failure is not checked because the write below
  // then fails and is logged.
  g_mkdir_with_parents(folder.get(), 0700);
  GErrorPtr error;
  /* a lost setting costs the user a click, not work */
  if (!g_file_set_contents(path.c_str(), data.get(), length, out_ptr(error)))
    g_message("Could not remember %s: %s", key, error->message);
}

/* One group per reference, named by a digest: a path may hold any byte. */
std::string save_group(const std::string &reference)
{
  // The digest is cut to 16 hex digits, so the group name alone does not prove which reference it
  // is for; remembered_save compares the full one stored inside.
  GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, reference.c_str(), -1));
  return std::string("save ") + std::string(digest.get()).substr(0, 16);
}

}  // namespace

std::optional<SettingsProblem> settings_problem(void)
{
  // Must be the first load to meet a bad file: once load has moved it aside, the next load finds
  // no file and reports nothing.
  Loaded loaded = load();
  if (loaded.problem.empty()) return std::nullopt;
  GCharPtr shown(g_filename_display_name(settings_path().c_str()));
  if (!loaded.set_aside.empty()) {
    GCharPtr aside(g_filename_display_name(loaded.set_aside.c_str()));
    return SettingsProblem{
        "The settings could not be read: they start afresh",
        std::string("The old file is kept as ") + aside.get() + " (" + loaded.problem + ")."};
  }
  return SettingsProblem{"The settings could not be read: nothing is remembered",
                         std::string(shown.get()) +
                             " stays as it is until it is mended or removed (" + loaded.problem +
                             ")."};
}

std::optional<std::string> setting_get(const char *key)
{
  Loaded loaded = load();
  GKeyFilePtr &file = loaded.file;
  GCharPtr value(g_key_file_get_string(file.get(), GROUP, key, nullptr));
  // A missing key gives nullopt, while a key that is present but empty gives an empty string.
  if (!value) return std::nullopt;
  return std::string(value.get());
}

void setting_set(const char *key, const std::string &value)
{
  Loaded loaded = load();
  GKeyFilePtr &file = loaded.file;
  g_key_file_set_string(file.get(), GROUP, key, value.c_str());
  store(loaded, key);
}

std::vector<std::string> setting_get_list(const char *key)
{
  Loaded loaded = load();
  GKeyFilePtr &file = loaded.file;
  gsize length = 0;
  GStrvPtr values(g_key_file_get_string_list(file.get(), GROUP, key, &length, nullptr));
  std::vector<std::string> out;
  // A missing key leaves values null and the result empty, so callers cannot tell it from an empty
  // list.
  for (gsize i = 0; values && i < length; ++i) out.push_back(values.get()[i]);
  return out;
}

void setting_set_list(const char *key, const std::vector<std::string> &values)
{
  Loaded loaded = load();
  GKeyFilePtr &file = loaded.file;
  std::vector<const gchar *> pointers;
  // These pointers borrow from values and are good only while it is unchanged.
  for (const std::string &value : values) pointers.push_back(value.c_str());
  g_key_file_set_string_list(file.get(), GROUP, key, pointers.data(), pointers.size());
  store(loaded, key);
}

std::optional<RememberedSave> remembered_save(const std::string &reference)
{
  Loaded loaded = load();
  GKeyFilePtr &file = loaded.file;
  const std::string group = save_group(reference);
  GCharPtr of(g_key_file_get_string(file.get(), group.c_str(), "reference", nullptr));
  GCharPtr name(g_key_file_get_string(file.get(), group.c_str(), "name", nullptr));
  // Nothing is returned unless the stored reference matches in full, so two references sharing a
  // group name never get each other's save.
  if (!of || reference != of.get() || !name) return std::nullopt;
  RememberedSave save;
  save.name = name.get();
  GCharPtr folder(g_key_file_get_string(file.get(), group.c_str(), "folder", nullptr));
  // An empty folder in the file stands for no folder, the way remember_save writes it.
  if (folder && *folder.get()) save.folder = folder.get();
  return save;
}

void remember_save(const std::string &reference, const RememberedSave &save)
{
  Loaded loaded = load();
  GKeyFilePtr &file = loaded.file;
  const std::string group = save_group(reference);
  g_key_file_set_string(file.get(), group.c_str(), "reference", reference.c_str());
  g_key_file_set_string(file.get(), group.c_str(), "name", save.name.c_str());
  // The key is written even without a folder, so that one from an earlier save does not linger in
  // the group.
  g_key_file_set_string(file.get(), group.c_str(), "folder", save.folder.value_or("").c_str());
  store(loaded, "the last save");
}
