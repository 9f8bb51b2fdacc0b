/* What reading, writing and the command line check alike in a recipe. */
#ifndef IKONEL_RECIPE_RECIPE_CHECKS_H
#define IKONEL_RECIPE_RECIPE_CHECKS_H

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/store_files.h"
#include "recipe/recipe.h"

constexpr const char RECIPE_SUFFIX[] = ".ikonel";
constexpr const char RECIPE_GROUP[] = "Recipe";
constexpr const char REPLACE_GROUP[] = "Replace";
constexpr const char RECOLOUR_GROUP[] = "Recolour";

std::string display_name(const std::string &path);
/* 'text' as the user reads a file name */
std::string quoted(const std::string &text);
/* path taken against folder (the current folder when empty), without "." and
   ".."; "~" and "~/..." are taken against the home folder */
std::string absolute_path(const std::string &path, const std::string &folder);
std::string trimmed(const std::string &text);

/* Why name is no plain icon name, empty when it is one. */
std::string icon_name_problem(const std::string &name);
/* Why name is no folder name of a theme, empty when it is one. */
std::string plain_name_problem(const char *what, const std::string &name);
/* "#rrggbb" or "#rrggbb;Whole", spaces around the parts allowed. */
bool parse_recolour(const std::string &text, Recolour &recolour);
std::string colour_problem(const std::string &text);
/* The picture at path can be used: a regular file that can be read and
   that the loader takes, of at most the picture limit a side. */
gboolean check_picture(const std::string &path, GError **error);
std::string method_word(RecipeMethod method);
/* "One" or "Two", any case */
bool parse_method(const std::string &text, RecipeMethod &method);

/* Sets the value of name, in place when it is there already. */
template <typename Value>
void set_named(std::vector<std::pair<std::string, Value>> &list, const std::string &name,
               const Value &value)
{
  for (auto &entry : list)
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  list.emplace_back(name, value);
}

/* Where each name of list is. */
template <typename Value>
std::unordered_map<std::string, size_t> names_at(
    const std::vector<std::pair<std::string, Value>> &list)
{
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < list.size(); ++i) index.emplace(list[i].first, i);
  return index;
}

/* The same for a list filled in one go, index holding where each name of it
   is: thousands of names take no longer than their number. */
template <typename Value>
void set_named(std::vector<std::pair<std::string, Value>> &list, const std::string &name,
               const Value &value, std::unordered_map<std::string, size_t> &index)
{
  auto [at, fresh] = index.emplace(name, list.size());
  if (fresh)
    list.emplace_back(name, value);
  else
    list[at->second].second = value;
}

#endif
