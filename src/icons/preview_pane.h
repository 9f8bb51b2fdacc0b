/* The side pane that shows, for the selected icon, what a save does in each
   folder of the context. */
#ifndef IKONEL_ICONS_PREVIEW_PANE_H
#define IKONEL_ICONS_PREVIEW_PANE_H

#include <string>
#include <vector>

#include "save/plan.h"

/* Connects the pane to the icon view and the store; once, from
   setup_find_replace. */
void setup_preview_pane(void);

/* One folder's line of the pane as the user reads it. */
struct PreviewLine {
  std::string size;    /* "16", "24@2x", "scalable", "symbolic" */
  std::string verdict; /* "PNG 16×16", "SVG copied", "unchanged: <why>" */
  bool changes = false;
};
/* The pane's lines for the outcomes of a plan, in the order of the index. */
std::vector<PreviewLine> preview_lines(const std::vector<FolderOutcome> &outcomes);

/* The caveat replacement_caveat() tells, of outcomes planned already. */
std::string caveat_of_outcomes(const std::vector<FolderOutcome> &outcomes);

/* What the pane shows now: its headline, then one "size: verdict" text per
   folder. */
std::vector<std::string> preview_pane_texts(void);

#endif
