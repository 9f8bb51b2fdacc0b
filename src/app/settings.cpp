/* What the program remembers between runs. */
#include "app/settings.h"

#include <glib.h>

#include "app/glib_holders.h"

namespace {

// Reads and writes a key file that is loaded anew for each call, with nothing cached in between. A
// setter loads the file, changes its own keys and writes the whole back through store, which keeps
// the keys of the other callers. Plain settings share this one group, while each reference theme's
// last save has a group named by save_group.
const char GROUP[] = "ikonel";

/* Read afresh each time: the tests change the configuration folder. */
std::string settings_path()
{
  // An empty variable counts as unset. With neither set and a home of /home/me, the path is
  // /home/me/.config/ikonel/settings.ini.
  const char *config = g_getenv("XDG_CONFIG_HOME");
  GCharPtr path(config && *config ? g_build_filename(config, "ikonel", "settings.ini", nullptr)
                                  : g_build_filename(g_get_home_dir(), ".config", "ikonel",
                                                     "settings.ini", nullptr));
  return path.get();
}

GKeyFilePtr load()
{
  GKeyFilePtr file(g_key_file_new());
  // The result is not looked at: with no file yet, the key file stays empty, getters find nothing
  // and a setter starts a new file.
  g_key_file_load_from_file(file.get(), settings_path().c_str(), G_KEY_FILE_NONE, nullptr);
  return file;
}

// Writes the complete key file; key serves only to name the setting in the message when that
// fails.
void store(GKeyFilePtr &file, const char *key)
{
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
  std::string path = settings_path();
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  // A failure here needs no check of its own, since the write below then fails too and is
  // reported.
  g_mkdir_with_parents(folder.get(), 0700);
  GErrorPtr error;
  /* a lost setting costs the user a click, not work */
  if (!g_file_set_contents(path.c_str(), data.get(), length, out_ptr(error)))
    g_message("Could not remember %s: %s", key, error->message);
}

/* One group per reference, named by a digest: a path may hold any byte. */
std::string save_group(const std::string &reference)
{
  // The first 16 hex digits, 64 bits of the digest, keep the group name short. Since a shortened
  // digest does not prove the path, the full reference is stored inside the group and compared on
  // reading.
  GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, reference.c_str(), -1));
  return std::string("save ") + std::string(digest.get()).substr(0, 16);
}

}  // namespace

std::optional<std::string> setting_get(const char *key)
{
  GKeyFilePtr file = load();
  GCharPtr value(g_key_file_get_string(file.get(), GROUP, key, nullptr));
  // A missing key gives no value, while a key stored with an empty value gives an empty string;
  // callers can tell the two apart.
  if (!value) return std::nullopt;
  return std::string(value.get());
}

void setting_set(const char *key, const std::string &value)
{
  GKeyFilePtr file = load();
  g_key_file_set_string(file.get(), GROUP, key, value.c_str());
  store(file, key);
}

std::vector<std::string> setting_get_list(const char *key)
{
  GKeyFilePtr file = load();
  gsize length = 0;
  GStrvPtr values(g_key_file_get_string_list(file.get(), GROUP, key, &length, nullptr));
  std::vector<std::string> out;
  // A missing key gives a null array, which the loop condition turns into an empty result.
  for (gsize i = 0; values && i < length; ++i) out.push_back(values.get()[i]);
  return out;
}

void setting_set_list(const char *key, const std::vector<std::string> &values)
{
  GKeyFilePtr file = load();
  // These pointers borrow from values, which must stay unchanged until the key file has taken its
  // copies.
  std::vector<const gchar *> pointers;
  for (const std::string &value : values) pointers.push_back(value.c_str());
  g_key_file_set_string_list(file.get(), GROUP, key, pointers.data(), pointers.size());
  store(file, key);
}

std::optional<RememberedSave> remembered_save(const std::string &reference)
{
  GKeyFilePtr file = load();
  const std::string group = save_group(reference);
  GCharPtr of(g_key_file_get_string(file.get(), group.c_str(), "reference", nullptr));
  GCharPtr name(g_key_file_get_string(file.get(), group.c_str(), "name", nullptr));
  // A group made for another reference, or one without a name, counts as nothing remembered.
  if (!of || reference != of.get() || !name) return std::nullopt;
  RememberedSave save;
  save.name = name.get();
  GCharPtr folder(g_key_file_get_string(file.get(), group.c_str(), "folder", nullptr));
  if (folder && *folder.get()) save.folder = folder.get();
  return save;
}

void remember_save(const std::string &reference, const RememberedSave &save)
{
  GKeyFilePtr file = load();
  const std::string group = save_group(reference);
  g_key_file_set_string(file.get(), group.c_str(), "reference", reference.c_str());
  g_key_file_set_string(file.get(), group.c_str(), "name", save.name.c_str());
  // No folder is written as an empty string, which remembered_save reads back as none. Leaving the
  // key out instead would let the folder of an earlier save of this reference live on.
  g_key_file_set_string(file.get(), group.c_str(), "folder", save.folder.value_or("").c_str());
  store(file, "the last save");
}
