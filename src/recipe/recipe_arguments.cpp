/* The recipe that the command line gives. */
#include "recipe/recipe.h"
#include "recipe/recipe_checks.h"
#include "util/glib_holders.h"

namespace {

// Turns command-line arguments into a checked recipe, or into an error that quotes the option or
// argument at fault. The folder is settled first, since a relative destination and the pictures
// are taken against it; then each replacement and recolouring is split, and its name and value are
// checked. The result gathers in a local recipe that is moved to the caller's at the end, so a
// failure leaves the caller's recipe as it was.
gboolean usage(GError **error, const std::string &reason)
{
  g_set_error_literal(error, RECIPE_ERROR, RECIPE_ERROR_USAGE, reason.c_str());
  return FALSE;
}

/* NAME and VALUE of "NAME=VALUE", split at the first '=' or the last. */
bool split_argument(const std::string &argument, bool at_last, std::string &name,
                    std::string &value)
{
  // A picture path may hold '=', so replacements split at the first: "folder=/a=b.svg" gives
  // "folder" and "/a=b.svg". A colour holds none, so recolourings split at the last: "a=b=#ff8800"
  // gives "a=b". An empty side fails.
  size_t eq = at_last ? argument.rfind('=') : argument.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == argument.size()) return false;
  name = argument.substr(0, eq);
  value = argument.substr(eq + 1);
  return true;
}

}  // namespace

gboolean recipe_from_arguments(const RecipeArguments &arguments, Recipe &recipe, GError **error)
{
  Recipe made;
  made.folder = absolute_path(arguments.current_folder, "");
  made.theme = arguments.theme;
  made.context = arguments.context;
  std::string problem = plain_name_problem("theme", arguments.theme);
  if (!problem.empty()) return usage(error, "--theme: " + problem);
  if (arguments.context.empty()) return usage(error, "--context is missing");
  if (!parse_method(arguments.method, made.method))
    return usage(error,
                 "--method: " + quoted(arguments.method) + " is not a method: give one or two");
  made.name = arguments.name;
  if (made.method == RecipeMethod::One && made.name.empty())
    return usage(error, "--method one needs --name, the name of the new theme");
  // An empty destination counts as none, so the optional stays unset.
  if (arguments.destination && !arguments.destination->empty())
    made.destination = absolute_path(*arguments.destination, made.folder);
  if (arguments.replaces.empty() && arguments.recolours.empty())
    return usage(error,
                 "nothing to change: give --replace NAME=PICTURE or --recolour NAME=#rrggbb");

  for (const std::string &argument : arguments.replaces) {
    std::string name, picture;
    if (!split_argument(argument, false, name, picture))
      return usage(error, "--replace " + quoted(argument) + ": write it as NAME=PICTURE");
    if (!(problem = icon_name_problem(name)).empty())
      return usage(error, "--replace " + quoted(argument) + ": " + problem);
    std::string full = absolute_path(picture, made.folder);
    // The loader's error is wrapped, so that the caller sees a recipe error code; this counts on
    // an error being set whenever the check fails.
    GErrorPtr failure;
    if (!check_picture(full, out_ptr(failure))) {
      g_set_error(error, RECIPE_ERROR, RECIPE_ERROR_PICTURE, "--replace %s: %s",
                  quoted(argument).c_str(), failure->message);
      return FALSE;
    }
    // A repeated name keeps its first place but takes the later picture: a=1.svg, b=2.svg, a=3.svg
    // gives a=3.svg, b=2.svg.
    set_named(made.replaces, name, full);
  }
  for (const std::string &argument : arguments.recolours) {
    std::string name, text;
    Recolour recolour;
    if (!split_argument(argument, true, name, text))
      return usage(error, "--recolour " + quoted(argument) + ": write it as NAME=#rrggbb");
    if (!(problem = icon_name_problem(name)).empty())
      return usage(error, "--recolour " + quoted(argument) + ": " + problem);
    if (!parse_recolour(text, recolour))
      return usage(error, "--recolour " + quoted(argument) + ": " + colour_problem(text));
    set_named(made.recolours, name, recolour);
  }
  recipe = std::move(made);
  return TRUE;
}
