/* The context on view, held by the main window. */
#include "app/loaded_context.h"

#include <unistd.h>

#include "app/callbacks.h"
#include "io/user_dirs.h"
#include "theme/lookup.h"

namespace {

const char KEY[] = "loaded-context";

LoadedContext *held(bool make)
{
  if (!mwindow) return nullptr;
  auto *loaded = static_cast<LoadedContext *>(g_object_get_data(G_OBJECT(mwindow), KEY));
  if (!loaded && make) {
    loaded = new LoadedContext;
    g_object_set_data_full(G_OBJECT(mwindow), KEY, loaded,
                           [](gpointer data) { delete static_cast<LoadedContext *>(data); });
  }
  return loaded;
}

}  // namespace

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
  if (!method_one && !theme.empty() && access(theme.c_str(), W_OK) != 0)
    loaded.destination = overlay_root(theme);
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

const LoadedContext &loaded_context(void)
{
  static const LoadedContext nothing;
  const LoadedContext *loaded = held(false);
  return loaded ? *loaded : nothing;
}

void set_loaded_context(LoadedContext loaded)
{
  LoadedContext *place = held(true);
  if (!place) return;
  current_theme = loaded.theme;
  backup_theme = loaded.reference;
  current_context = loaded.context;
  *place = std::move(loaded);
}

void set_save_destination(const std::string &folder)
{
  LoadedContext *place = held(false);
  if (place && place->method_one) place->destination = folder;
  savedir = folder;
}
