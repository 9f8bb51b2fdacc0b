/* What a save will do with one replaced icon, folder by folder: what the
   writers carry out, and what the preview pane and the drop show before. */
#ifndef IKONEL_SAVE_PLAN_H
#define IKONEL_SAVE_PLAN_H

#include <string>
#include <vector>

struct FolderOutcome {
  enum Kind {
    PNG,      /* the picture rendered as a PNG of pixels x pixels */
    SVG_COPY, /* the SVG replacement copied as it is */
    KEPT,     /* the folder keeps its file; reason says why */
    SKIPPED   /* the folder gets nothing (lacks the icon, symbolic, refused); reason says why */
  };
  std::string directory; /* the folder as the index lists it */
  Kind kind = SKIPPED;
  int pixels = 0;
  std::string current; /* the file the folder has for the icon now, if any */
  std::string output;  /* the file the save writes, if any */
  std::string reason;
};

/* For the method, theme and context in use: the outcome in each folder of
   the context of replacing the icon sname by the picture replacement. */
std::vector<FolderOutcome> plan_icon(const std::string &sname, const std::string &replacement);

#endif
