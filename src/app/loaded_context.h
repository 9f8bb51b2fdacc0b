/* The context on view, held by the main window. */
#ifndef IKONEL_APP_LOADED_CONTEXT_H
#define IKONEL_APP_LOADED_CONTEXT_H

#include <string>

#include "save/loaded_context.h"

/* The context on view; empty() before a load completed. */
const LoadedContext &loaded_context(void);
/* A load completed: its context is on view.  current_theme and
   current_context follow it for the code that reads them. */
void set_loaded_context(LoadedContext loaded);
/* A Method One save of the context on view went into folder. */
void set_save_destination(const std::string &folder);

/* The inputs of a save of the context on view: the per-user overlay when
   the theme cannot be written in place. */
SaveInputs inputs_in_use(void);

#endif
