/* What a completed load put on view: the one value that the writers, the
   Save window, the preview pane and the status line read.  A dialog's pick
   never reaches it; only a load that completes replaces it. */
#ifndef IKONEL_APP_LOADED_CONTEXT_H
#define IKONEL_APP_LOADED_CONTEXT_H

#include <optional>
#include <string>
#include <vector>

#include "save/plan.h"
#include "theme/theme_index.h"

struct LoadedContext {
  std::string theme;                   /* the theme folder whose context is on view */
  std::string reference;               /* the theme a Method One save derives from by default */
  std::string context;                 /* as the index names it */
  std::vector<IconProperties> folders; /* the index's records of the context */
  bool method_one = false;
  /* Where a save goes.  Method Two: the user's copy when the theme cannot be
     written, none for the theme itself.  Method One: the folder of the last
     save of this context, none before the Save window chose one. */
  std::optional<std::string> destination;

  bool empty() const { return theme.empty(); }
};

/* What a load of context from theme puts on view, saved by the method given. */
LoadedContext context_of(const std::string &theme, const std::string &context, bool method_one);

/* What a save of it reads. */
SaveInputs save_inputs(const LoadedContext &loaded);

/* The context on view; empty() before a load completed. */
const LoadedContext &loaded_context(void);
/* A load completed: its context is on view.  current_theme, backup_theme and
   current_context follow it for the code that reads them. */
void set_loaded_context(LoadedContext loaded);
/* A Method One save of the context on view went into folder. */
void set_save_destination(const std::string &folder);

#endif
