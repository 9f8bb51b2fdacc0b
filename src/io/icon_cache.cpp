/* Icon cache refresh. */
#include "io/icon_cache.h"

gboolean refresh_theme_cache(const std::string &, GError **)
{
  return TRUE;
}
