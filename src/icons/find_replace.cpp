/* Finding icons by name, and replacing them without dragging. */
#include "app/callbacks.h"

void setup_find_replace(void)
{
  for (const char *key : {"menureplace", "toolreplace", "menufind"}) set_widget_state(key, FALSE);
}

std::string replacement_caveat(const std::string &, const std::string &)
{
  return std::string();
}
