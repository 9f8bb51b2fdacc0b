/* What a save will do with one replaced icon, folder by folder: what the
   writers carry out, and what the preview pane and the drop show before. */
#ifndef IKONEL_SAVE_PLAN_H
#define IKONEL_SAVE_PLAN_H

#include <optional>
#include <string>
#include <vector>

#include "theme/theme_index.h"

struct FolderOutcome {
  enum Kind {
    PNG,          /* the picture rendered as a PNG of pixels x pixels */
    SVG_COPY,     /* the SVG replacement copied as it is */
    RECOLOUR,     /* the folder's own file (from) recoloured, in its own format */
    VARIANT_LINK, /* a link to the variant's file (from: the link's text) */
    VARIANT_COPY, /* the variant's file (from) copied */
    FOLLOWS,      /* the name is a link to the file written for another of its names (from) */
    KEPT,         /* the folder keeps its file; reason says why */
    SKIPPED,      /* the folder gets nothing (lacks the icon, symbolic, refused); reason says why */
    REFUSED       /* the folder must get the icon but cannot be written: the save fails there */
  };
  std::string directory; /* the folder as the index lists it */
  Kind kind = SKIPPED;
  int pixels = 0;
  std::string current; /* the file the folder has for the icon now, if any */
  std::string output;  /* the file the save writes, if any */
  std::string from;    /* what it is made of, for RECOLOUR and the variants */
  std::string name;    /* the other name of the icon it is written under, if so */
  std::string reason;
};

/* TRUE when the save puts a file (or a link) in the folder. */
bool writes_file(const FolderOutcome &outcome);

/* What one save reads, taken once when it begins. */
struct SaveInputs {
  bool method_one = false;
  std::string theme;   /* the reference (Method One) or the theme replaced in place */
  std::string context; /* as the index names it */
  /* Where the files go: the save folder (Method One), the per-user overlay
     (Method Two into a theme the user cannot write); none: the theme itself. */
  std::optional<std::string> destination;
};

/* One folder of the context as a save sees it. */
struct PlanFolder {
  IconProperties record;
  std::string source;  /* the folder in the theme (read) */
  std::string output;  /* where its files go; empty when refused */
  std::string refusal; /* why the folder cannot be written, if so */
  bool symbolic_only = false;
};

/* The folders of the context, read once for a whole save.  FALSE with the
   error when the theme's index cannot be read. */
struct SaveFolders {
  SaveInputs inputs;
  std::vector<IconProperties> table;
  /* the folders of the context, then (for a new theme or the user's copy)
     those of the other contexts, where only links to the icons written go */
  std::vector<PlanFolder> folders;
  size_t context_folders = 0;
};
bool read_save_folders(const SaveInputs &inputs, SaveFolders &folders, std::string &error);

/* The outcome of replacing sname by replacement in each of the folders, in
   their order.  A recolour or a variant is made, in each folder that has
   the icon, of that folder's own files. */
std::vector<FolderOutcome> plan_in(const SaveFolders &folders, const std::string &sname,
                                   const std::string &replacement);

/* What an icon goes by in one folder, given its name and its aliases (the
   names that lead to its file): the names whose own file there is its
   picture besides its own name's (an alias drawn as a file of its own, or
   the file its own name is a link to), and whether its own name is a link
   to one of them. */
struct NamesHere {
  std::vector<std::string> own;
  std::string follows; /* the name its own link leads to; empty when none of own */
};
/* For each folder of folders, names[0] the icon's name, the rest its aliases. */
std::vector<NamesHere> names_here(const SaveFolders &folders,
                                  const std::vector<std::string> &names);

/* For each of snames, the names of the links of the context's shown folder
   (display_folder) that lead, within it, to its file there: the icon's
   aliases as the window lists them. */
std::vector<std::vector<std::string>> aliases_on_disk(const SaveFolders &folders,
                                                      const std::vector<std::string> &snames);

/* The outcomes of the icon named name in the folders where names has it as
   a file of its own (the others SKIPPED), and of its own name's link in the
   folders where it follows such a file (FOLLOWS). */
void plan_other_name(std::vector<FolderOutcome> &outcomes, const std::vector<NamesHere> &names,
                     const std::string &name);
void mark_follows(std::vector<FolderOutcome> &outcomes, const std::vector<NamesHere> &names);

/* For the method, theme and context of inputs: the outcome in each folder of
   the context of replacing the icon sname by replacement (save/replacement.h),
   then those of its aliases drawn as files of their own in a folder, each
   after that folder's. */
std::vector<FolderOutcome> plan_icon(SaveInputs inputs, const std::string &sname,
                                     const std::string &replacement,
                                     const std::vector<std::string> &aliases = {});

/* The larger side of the picture at path; 0 when it cannot be told. */
int picture_side(const std::string &path);

/* What plan_icon plans with: a Method One save folder not chosen yet as an
   empty one (outputs relative to it).  For many icons, read their folders
   once with these inputs and plan each with plan_icon_in. */
SaveInputs planning_inputs(SaveInputs inputs);
/* plan_icon in folders read already. */
std::vector<FolderOutcome> plan_icon_in(const SaveFolders &folders, const std::string &sname,
                                        const std::string &replacement,
                                        const std::vector<std::string> &aliases);

#endif
