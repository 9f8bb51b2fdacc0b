/* Where a writer may write: the folders of a theme or of a save folder,
   resolved on disk, that lie inside it and in no other theme. */
#ifndef IKONEL_THEME_CONTAINMENT_H
#define IKONEL_THEME_CONTAINMENT_H

#include <glib.h>

#include <string>
#include <vector>

#include "theme/theme_index.h"

/* A listed folder a writer may write into. */
struct WriteFolder {
  const IconProperties *record; /* its record in the table */
  std::string path;             /* root joined with the listed name, as given */
  std::string real_path;        /* the real folder (links followed): write here */
};

/* A listed folder that must not be written, and why ("points into the theme
   '/usr/share/icons/Other'"; the reason does not repeat the folder's name). */
struct RefusedFolder {
  const IconProperties *record;
  std::string reason;
  /* Set when the folder is one that another listing is written through: no
     failure then, the icons get there all the same. */
  const IconProperties *same_as = nullptr;
};

/* Sorts the records of the table that belong to context into the folders
   under root that may be written and those that may not: names that are
   absolute or have ".." components, folders whose real path is outside
   root's real path; two listed folders that are one real folder are written
   once, from the listing that is not a link.  With create, missing folders
   are made one level at a time, never through a link that leads out of root
   (Method One); without, a missing folder is left out, and one that cannot
   be searched is refused with the reason. */
void write_folders(const std::string &root, const std::vector<IconProperties> &table,
                   const std::string &context, bool create, std::vector<WriteFolder> &allowed,
                   std::vector<RefusedFolder> &refused);

#endif
