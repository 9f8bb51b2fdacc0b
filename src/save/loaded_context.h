/* What a completed load put on view: the one value that the writers, the
   Save window, the preview pane and the status line read.  A dialog's pick
   never reaches it; only a load that completes replaces it. */
#ifndef IKONEL_SAVE_LOADED_CONTEXT_H
#define IKONEL_SAVE_LOADED_CONTEXT_H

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
  /* A theme this program made, opened in Method One: the view shows the
     reference's context (theme) with its pictures on top, and a save adds
     to it (destination). */
  std::string own_theme;

  bool empty() const { return theme.empty(); }
};

/* What a load of context from theme puts on view, saved by the method given. */
LoadedContext context_of(const std::string &theme, const std::string &context, bool method_one);

/* What a save of it reads. */
SaveInputs save_inputs(const LoadedContext &loaded);

#endif
