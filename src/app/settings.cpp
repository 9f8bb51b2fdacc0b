/* What the program remembers between runs. */
#include "app/settings.h"

#include <glib.h>

#include "app/glib_holders.h"

namespace {

const char GROUP[] = "ikonel";

struct KeyFileDeleter {
  void operator()(GKeyFile *file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

/* Read afresh each time: the tests change the configuration folder. */
std::string settings_path()
{
  const char *config = g_getenv("XDG_CONFIG_HOME");
  GCharPtr path(config && *config ? g_build_filename(config, "ikonel", "settings.ini", nullptr)
                                  : g_build_filename(g_get_home_dir(), ".config", "ikonel",
                                                     "settings.ini", nullptr));
  return path.get();
}

KeyFilePtr load()
{
  KeyFilePtr file(g_key_file_new());
  g_key_file_load_from_file(file.get(), settings_path().c_str(), G_KEY_FILE_NONE, nullptr);
  return file;
}

}  // namespace

std::optional<std::string> setting_get(const char *key)
{
  KeyFilePtr file = load();
  GCharPtr value(g_key_file_get_string(file.get(), GROUP, key, nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

void setting_set(const char *key, const std::string &value)
{
  KeyFilePtr file = load();
  g_key_file_set_string(file.get(), GROUP, key, value.c_str());
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
  std::string path = settings_path();
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(folder.get(), 0700);
  GErrorPtr error;
  /* a lost setting costs the user a click, not work */
  if (!g_file_set_contents(path.c_str(), data.get(), length, out_ptr(error)))
    g_message("Could not remember %s: %s", key, error->message);
}
