/* The recipe of a save. */
#include "save/save_record.h"

#include "app/glib_holders.h"
#include "io/user_dirs.h"
#include "recipe/records.h"
#include "save/writers.h"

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
    const std::string &r = icon.replacement;
    /* a replacement text "#rrggbb" or "#rrggbb;Whole" is a recolour */
    if (r.size() >= 7 && r[0] == '#' && r.find('/') == std::string::npos) {
      Recolour recolour;
      recolour.colour = r.substr(0, 7);
      recolour.whole = r.size() > 7;
      recipe.recolours.emplace_back(icon.sname, recolour);
    } else {
      recipe.replaces.emplace_back(icon.sname, r);
    }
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
