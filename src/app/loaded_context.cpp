/* The context on view, held by the main window. */
#include "app/loaded_context.h"

#include "app/callbacks.h"
#include "theme/lookup.h"

namespace {

// Keeps one heap record attached to the main window under this key, so it is deleted when the
// window goes. Only set_loaded_context creates it; until then, or without a window, readers get a
// shared empty record instead of a null.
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
  // These two are set first because the move below may empty loaded's strings.
  current_theme = loaded.theme;
  current_context = loaded.context;
  *place = std::move(loaded);
}

void set_save_destination(const std::string &folder)
{
  LoadedContext *place = held(false);
  if (place && place->method_one) place->destination = folder;
}

SaveInputs inputs_in_use(void)
{
  return save_inputs(loaded_context());
}
