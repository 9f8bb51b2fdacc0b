/* The icon theme lookup rules as the desktop applies them. */
#include "theme/lookup.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

std::string icon_name(const char *file_name)
{
  for (const char *suffix : {".png", ".svg", ".icon"})
    if (g_str_has_suffix(file_name, suffix))
      return std::string(file_name, strlen(file_name) - strlen(suffix));
  return file_name;
}

int dir_size(const IconProperties &dir)
{
  return atoi(dir.size.c_str());
}

int dir_scale(const IconProperties &)
{
  return 1;
}

int dir_min_size(const IconProperties &dir)
{
  return dir_size(dir);
}

int dir_max_size(const IconProperties &dir)
{
  return dir_size(dir);
}

int dir_threshold(const IconProperties &)
{
  return 2;
}

bool dir_is_scalable(const IconProperties &dir)
{
  return dir.type == "Scalable";
}

int render_pixels(const IconProperties &dir, int)
{
  return dir_size(dir) * dir_scale(dir);
}

const IconProperties *display_folder(const std::vector<IconProperties> &table,
                                     const std::string &context)
{
  for (const IconProperties &record : table)
    if (record.context == context && (record.size == "48" || record.size == "128")) return &record;
  return nullptr;
}
