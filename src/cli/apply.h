/* Recipes applied without a window: --apply, a recipe of the arguments, and
   --reapply.  They load, plan and save as the window does, with the same
   writers and checks, and say on stdout what they did. */
#ifndef IKONEL_CLI_APPLY_H
#define IKONEL_CLI_APPLY_H

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "recipe/recipe.h"

/* The exit statuses. */
constexpr int SAVED_STATUS = 0;
constexpr int FAILED_STATUS = 1;

/* Runs what the line asks for without a window; its exit status. */
int run_without_window(const CommandLine &line);

/* Applies the recipe to the theme at theme_dir (empty: found by its folder
   name) and records it; with dry_run, lists what it would write instead.
   The exit status; what failed, a line each, is added to failed when given. */
int apply_recipe(const Recipe &recipe, const std::string &theme_dir, bool dry_run,
                 std::vector<std::string> *failed = nullptr);

/* The folder of the theme called folder_name where the Open dialog finds
   it; empty when there is none. */
std::string find_theme(const std::string &folder_name, bool method_one = false);

#endif
