/* The recipe of a save, recorded once the save is over so that it can be
   applied again after the theme is upgraded. */
#ifndef IKONEL_SAVE_SAVE_RECORD_H
#define IKONEL_SAVE_SAVE_RECORD_H

#include <string>
#include <vector>

#include "recipe/recipe.h"
#include "save/plan.h"
#include "save/save_run.h"

/* The recipe of saving icons with inputs; name is the Method One theme's. */
Recipe recipe_of_save(const SaveInputs &inputs, const std::vector<ReplacedIcon> &icons,
                      const std::string &name = std::string());

/* Records it for the theme at theme_dir (the system's theme for its user's
   copy); FALSE with the reason when the record could not be written. */
bool record_save(const std::string &theme_dir, const Recipe &recipe, std::string &problem);

#endif
