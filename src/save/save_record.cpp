/* The recipe of a save. */
#include "save/save_record.h"

#include "io/user_dirs.h"
#include "recipe/records.h"
#include "save/destination.h"
#include "save/replacement.h"
#include "util/glib_holders.h"

Recipe recipe_of_save(const SaveInputs &inputs, const std::vector<ReplacedIcon> &icons,
                      const std::string &name)
{
  Recipe recipe;
  GCharPtr folder(g_path_get_basename(inputs.theme.c_str()));
  recipe.theme = folder.get();
  recipe.context = inputs.context;
  recipe.method = inputs.method_one ? RecipeMethod::One : RecipeMethod::Two;
  if (inputs.method_one) {
    recipe.name = name;
    /* the default place is no destination: the recipe goes there for anyone */
    if (inputs.destination &&
        *inputs.destination != user_icons_folder() + "/" + folder_name_for(name))
      recipe.destination = inputs.destination;
  }
  for (const ReplacedIcon &icon : icons) {
    Replacement replacement = parse_replacement(icon.replacement);
    if (replacement.kind == Replacement::RECOLOUR) {
      Recolour recolour;
      recolour.colour = colour_hex(replacement.colour);
      recolour.whole = replacement.mode == RecolourMode::WHOLE_ICON;
      recipe.recolours.emplace_back(icon.sname, recolour);
    } else if (replacement.kind == Replacement::PICTURE) {
      recipe.replaces.emplace_back(icon.sname, replacement.picture);
    }
    /* a recipe holds no colour variant: its icons are left out rather than
       recorded as pictures that a later read refuses */
  }
  return recipe;
}

bool record_save(const std::string &theme_dir, const Recipe &recipe, std::string &problem)
{
  GErrorPtr error;
  if (record_recipe(theme_dir, recipe, out_ptr(error))) return true;
  problem = error->message;
  return false;
}
