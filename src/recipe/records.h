/* The recipes of past saves, kept so that they can be applied again once a
   theme is upgraded underneath them.  They live in
   $XDG_DATA_HOME/ikonel/recipes, one record for each theme and context:
     <key>.ikonel       the recipe, a plain recipe file
     <key>-pictures/    copies of its pictures, so that they outlive the user's
     <key>.stamp        the theme's real path and its state when it was saved
   The folders are made by the program; a link at their place is refused. */
#ifndef IKONEL_RECIPE_RECORDS_H
#define IKONEL_RECIPE_RECORDS_H

#include <glib.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "recipe/recipe.h"

/* The state of a file or folder of a theme, as its modification time and size tell it. */
struct StampEntry {
  gint64 mtime_ns = 0;
  gint64 size = 0;
  bool operator==(const StampEntry &other) const
  {
    return mtime_ns == other.mtime_ns && size == other.size;
  }
};

/* index.theme and each size folder that it lists, by path inside the theme. */
using ThemeStamp = std::map<std::string, StampEntry>;

/* The stamp of the theme at theme_dir now; empty when it has no index. */
ThemeStamp stamp_theme(const std::string &theme_dir);

struct RecipeRecord {
  std::string theme_dir; /* the theme's real path */
  Recipe recipe;         /* its pictures in the store */
  ThemeStamp stamp;      /* the theme when it was last saved */
};

/* Records the recipe of a save of the theme at theme_dir, with copies of its
   pictures and the theme's stamp now.  A record of the same theme and context
   and the same way of saving takes the new changes in (an icon that both
   change takes the new change); one of another way of saving is replaced. */
gboolean record_recipe(const std::string &theme_dir, const Recipe &recipe, GError **error);

/* The same in two steps, so that the slow part runs beside the save that it
   records.  prepare() (on any thread) merges the recipe with the record there
   is and copies its new pictures into the record's folder, flushed, under
   names that nothing there has; finish(), once the save is over, writes the
   record and the theme's stamp, which must come after the save.  A draft
   not finished takes its copies back: the record stays as it was. */
class RecordDraft {
 public:
  RecordDraft(std::string theme_dir, Recipe recipe);
  ~RecordDraft();
  RecordDraft(const RecordDraft &) = delete;
  RecordDraft &operator=(const RecordDraft &) = delete;

  void prepare();
  /* FALSE with the reason (prepare's too) when the record was not written. */
  gboolean finish(GError **error);

 private:
  void take_back();

  std::string theme_dir_;
  Recipe recipe_;
  std::string theme_real_;
  std::string key_;
  Recipe record_;                 /* what finish() writes */
  std::vector<std::string> made_; /* the pictures copied */
  std::string problem_;           /* why prepare() failed; empty when it did not */
  int problem_code_ = 0;
  bool prepared_ = false;
  bool finished_ = false;
};

struct RecordedRecipes {
  std::vector<RecipeRecord> records; /* sorted by theme folder, then context */
  int skipped = 0;                   /* records that could not be read */
  std::string first_problem;         /* why the first of those was skipped */
};
RecordedRecipes recorded_recipes(void);

enum class ThemeChange {
  Unchanged,
  Changed, /* its index or a size folder differs, or a size folder was added */
  Gone     /* it has no index.theme any more */
};
ThemeChange theme_changed_since(const RecipeRecord &record);

/* Forgets every record of the theme (its real path, or the path that a
   record gives for a theme that is gone). */
gboolean forget_recipe(const std::string &theme_dir, GError **error);

/* TRUE when no record of the theme (its real path) was made before the
   theme last changed: each one is Unchanged, or there is none. */
bool records_up_to_date(const std::string &theme_dir);

/* Restore put the icons of these names of the theme back: the records of
   saves into it (Method Two) forget their changes, and a record left with
   no change goes.  With restamp (the records were up to date before the
   restore) the theme as the restore left it is the state they hold. */
gboolean forget_restored_icons(const std::string &theme_dir, const std::set<std::string> &names,
                               bool restamp, GError **error);

/* Takes the theme's stamp afresh for every record of it, after the recipe
   was applied again. */
gboolean update_stamp(const std::string &theme_dir, GError **error);

#endif
