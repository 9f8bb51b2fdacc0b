/* What the program remembers between runs: a few keys in
   $XDG_CONFIG_HOME/ikonel/settings.ini. */
#ifndef IKONEL_APP_SETTINGS_H
#define IKONEL_APP_SETTINGS_H

#include <optional>
#include <string>
#include <vector>

/* Why the settings file could not be read, once, when it could not: it is
   then kept beside under another name and the settings start afresh (or,
   when it cannot be moved, nothing is written over it).  Asked before any
   other setting, at start. */
struct SettingsProblem {
  std::string headline, detail;
};
std::optional<SettingsProblem> settings_problem(void);

/* The value stored under key, if any. */
std::optional<std::string> setting_get(const char *key);
/* Stores value under key; the file is rewritten atomically at once. */
void setting_set(const char *key, const std::string &value);
/* The list stored under key; empty when there is none. */
std::vector<std::string> setting_get_list(const char *key);
/* Stores values under key as a list, written as setting_set writes. */
void setting_set_list(const char *key, const std::vector<std::string> &values);

/* The last Method One save made from one reference theme. */
struct RememberedSave {
  std::string name;
  std::optional<std::string> folder; /* the folder chosen; none: "Save into my icons" */
};
std::optional<RememberedSave> remembered_save(const std::string &reference);
void remember_save(const std::string &reference, const RememberedSave &save);

#endif
