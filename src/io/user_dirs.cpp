/* The user's folders for icon themes. */
#include "io/user_dirs.h"

std::string user_data_folder(void)
{
  return std::string();
}

std::string user_icons_folder(void)
{
  return std::string();
}

std::string overlay_root(const std::string &)
{
  return std::string();
}

std::vector<std::string> theme_search_folders(void)
{
  return {};
}

std::string system_icons_folder(void)
{
  return "/usr/share/icons";
}
