/* The store of originals and overlay files. */
#include "io/originals.h"

gboolean keep_original(const std::string &, const std::string &, GError **)
{
  return TRUE;
}

void note_overlay_file(const std::string &, const std::string &) {}

std::vector<KeptTheme> kept_themes(void)
{
  return {};
}

gboolean restore_kept_file(const std::string &, const KeptFile &, GError **)
{
  return TRUE;
}
