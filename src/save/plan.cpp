/* What a save will do with one replaced icon, folder by folder. */
#include "save/plan.h"

std::vector<FolderOutcome> plan_icon(const std::string &, const std::string &)
{
  return {};
}
