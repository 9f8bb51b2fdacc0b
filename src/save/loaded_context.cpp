/* What a completed load puts on view. */
#include "save/loaded_context.h"

#include <unistd.h>

#include "io/user_dirs.h"
#include "theme/lookup.h"

LoadedContext context_of(const std::string &theme, const std::string &context, bool method_one)
{
  LoadedContext loaded;
  loaded.theme = theme;
  loaded.reference = theme;
  loaded.context = context;
  loaded.method_one = method_one;
  std::vector<IconProperties> table;
  /* the load read and reported this index already */
  if (!theme.empty() && read_theme_folders(table, theme.c_str(), nullptr))
    for (IconProperties &record : table)
      if (same_context(record.context, context)) loaded.folders.push_back(std::move(record));
  /* the desktop takes the user's copy before a theme the user cannot change */
  if (saves_into_user_copy(theme, method_one)) loaded.destination = overlay_root(theme);
  return loaded;
}

SaveInputs save_inputs(const LoadedContext &loaded)
{
  SaveInputs inputs;
  inputs.method_one = loaded.method_one;
  inputs.theme = loaded.theme;
  inputs.context = loaded.context;
  inputs.destination = loaded.destination;
  return inputs;
}
