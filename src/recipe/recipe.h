/* A recipe: the changes of one context of one theme (pictures that replace
   icons, icons recoloured) as a value, read from and written to a key file
   (.ikonel) or taken from the command line.  No widgets: usable by the
   window and by a run without a display alike.

     [Recipe]
     Version=1
     Theme=Papirus            the reference theme's folder name
     Context=Places
     Method=One|Two
     Name=Papirus orange      Method One: the new theme's name
     Destination=             Method One: its folder's parent; empty: my icons
     [Replace]
     folder-blue=pictures/folder.svg    relative to the recipe's folder, or absolute
     [Recolour]
     folder-blue-documents=#ff8800      or #ff8800;Whole

   An icon name that a key file cannot hold as a key ('=', '[', ']', '%',
   control characters, a leading '#' or a space at either end) is written
   with those bytes as %XX. */
#ifndef IKONEL_RECIPE_RECIPE_H
#define IKONEL_RECIPE_RECIPE_H

#include <glib.h>

#include <cstddef>

#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class RecipeMethod { One, Two };

struct Recolour {
  std::string colour; /* "#rrggbb", lower case */
  bool whole = false; /* the whole icon, not only its main colour */
};

struct Recipe {
  std::string theme;   /* the reference theme's folder name */
  std::string context; /* as index.theme names it: "Places" */
  RecipeMethod method = RecipeMethod::Two;
  std::string name;                       /* Method One */
  std::optional<std::string> destination; /* Method One; none: my icons */
  /* icon name and picture, an absolute path once read; in file order, each name once */
  std::vector<std::pair<std::string, std::string>> replaces;
  std::vector<std::pair<std::string, Recolour>> recolours;

  std::string path;   /* the recipe file (absolute); empty for a command-line recipe */
  std::string folder; /* what relative paths were taken against */
  /* what reading noticed and let pass, each "file:line: what" (unknown keys) */
  std::vector<std::string> warnings;
  /* icons whose picture is not there, left out (MissingPictures::Listed) */
  std::vector<std::string> missing;
};

/* Errors of reading a recipe or making one from arguments. */
#define RECIPE_ERROR (recipe_error_quark())
GQuark recipe_error_quark(void);
enum RecipeError {
  RECIPE_ERROR_USAGE,   /* command-line arguments that are no recipe (exit status 2) */
  RECIPE_ERROR_INVALID, /* a recipe that says something wrong or unknown */
  RECIPE_ERROR_PICTURE, /* a picture that is missing, no file, unreadable or too large */
  RECIPE_ERROR_FILE     /* the recipe file (or a folder) cannot be read or written */
};

/* What a picture that is not there does to a read. */
enum class MissingPictures {
  Refused, /* the read fails */
  Listed   /* its icon is left out, named in missing and warnings */
};

/* Reads and checks the recipe at path: every picture must be a regular file
   that can be read and whose declared size is within the picture limit.
   On failure nothing is filled in and the error reads "FILE:LINE: reason". */
gboolean read_recipe(const std::string &path, Recipe &recipe, GError **error,
                     MissingPictures missing = MissingPictures::Refused);

/* The same for a recipe that is no file (standard input): name stands for the
   file in errors, relative pictures are taken against folder, and path stays
   empty. */
gboolean read_recipe_text(const std::string &name, const std::string &text,
                          const std::string &folder, Recipe &recipe, GError **error);

/* The icons that the recipe changes, each once. */
size_t changed_icons(const Recipe &recipe);

/* Writes the recipe to path, atomically and never through a link at path.
   With copy_pictures, each picture is copied into "<recipe name>-pictures/"
   beside it (the recipe's file name without ".ikonel"; names kept, a clash
   gets "-2", "-3" before the suffix) and referred to relatively; otherwise
   a picture inside the recipe's folder is referred to relatively and any
   other by its absolute path. */
gboolean write_recipe(const std::string &path, const Recipe &recipe, bool copy_pictures,
                      GError **error);

/* The text that write_recipe writes at path; with copy_pictures, the
   pictures are copied as it copies them. */
gboolean recipe_text(const std::string &path, const Recipe &recipe, bool copy_pictures,
                     std::string &text, GError **error);

/* Copies the recipe's pictures into the folder pictures as write_recipe
   does, but under names that nothing in the folder has yet, so that no file
   there changes, and makes recipe name the copies.  made gets each copy made
   (also on failure), for a caller that takes them back. */
gboolean copy_recipe_pictures(Recipe &recipe, const std::string &pictures,
                              std::vector<std::string> &made, GError **error);

/* A recipe as the command line gives it. */
struct RecipeArguments {
  std::string theme, context;
  std::string method;                     /* "one" or "two", any case */
  std::string name;                       /* Method One, needed there */
  std::optional<std::string> destination; /* Method One; none: my icons */
  std::vector<std::string> replaces;      /* "NAME=PICTURE" */
  std::vector<std::string> recolours;     /* "NAME=#rrggbb" or "NAME=#rrggbb;Whole" */
  std::string current_folder;             /* what relative pictures are taken against */
};

/* The recipe of arguments, checked as read_recipe checks a file; a name
   given twice takes the later.  Arguments that make no recipe fail with
   RECIPE_ERROR_USAGE; a picture that cannot be used with
   RECIPE_ERROR_PICTURE. */
gboolean recipe_from_arguments(const RecipeArguments &arguments, Recipe &recipe, GError **error);

/* The key under which an icon name is written, and back (see above). */
std::string encode_icon_key(const std::string &name);
std::string decode_icon_key(const std::string &key);

#endif
