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
  std::string real_path;        /* the real folder (links followed) */
};

/* A listed folder that must not be written, and why ("points into /usr/share/icons/Other"). */
struct RefusedFolder {
  const IconProperties *record;
  std::string reason;
};

/* Sorts the records of the table that belong to context into the folders
   under root that may be written and those that may not: names that are
   absolute or have ".." components, folders whose real path is outside
   root's real path; two listed folders that are one real folder are written
   once, from the listing that is not a link.  With create, missing folders
   are made (Method One); without, a missing folder is left out. */
void write_folders(const std::string &root, const std::vector<IconProperties> &table,
                   const std::string &context, bool create, std::vector<WriteFolder> &allowed,
                   std::vector<RefusedFolder> &refused);

#endif
