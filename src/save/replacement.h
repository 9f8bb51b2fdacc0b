/* What an icon is replaced by, as one text that every part of the program
   carries (the model's C_NEW, ReplacedIcon::replacement, a recipe):

     /abs/path/picture.svg   a picture: always an absolute path
     #rrggbb                 recoloured, its main colour only
     #rrggbb;Whole           recoloured, the whole icon
     @folder-orange          the theme's own variant of that name, per folder

   The recolour forms are the values of a recipe's [Recolour] group. */
#ifndef IKONEL_SAVE_REPLACEMENT_H
#define IKONEL_SAVE_REPLACEMENT_H

#include <glib.h>

#include <string>
#include <utility>

#include "colour/recolour.h"

struct Replacement {
  enum Kind {
    NONE,     /* no text, or one of none of the forms */
    PICTURE,  /* picture */
    RECOLOUR, /* colour and mode */
    VARIANT   /* variant */
  };
  Kind kind = NONE;
  std::string picture;
  guint32 colour = 0; /* 0xRRGGBB */
  RecolourMode mode = RecolourMode::MAIN_COLOUR;
  std::string variant; /* an icon name of the context */
};

Replacement parse_replacement(const std::string &text);
/* The texts of a recolour and of a variant. */
std::string recolour_text(guint32 colour, RecolourMode mode);
std::string variant_text(const std::string &icon_name);
/* What the user is told the icon is replaced by: "Recoloured to #ff0000
   (main colour)", "Uses the orange variant (folder-orange)", the picture's
   name; empty for NONE. */
std::string replacement_summary(const std::string &text);

/* An icon of the context that a save writes: what it is and what replaces it. */
struct ReplacedIcon {
  ReplacedIcon() = default;
  ReplacedIcon(std::string sname, std::string replacement, std::string source = std::string(),
               unsigned long edit = 0)
      : sname(std::move(sname)),
        replacement(std::move(replacement)),
        source(std::move(source)),
        edit(edit)
  {
  }
  std::string sname;       /* the icon's name (C_SNAME) */
  std::string replacement; /* what it was replaced by (C_NEW, see there) */
  std::string source;      /* the icon's own file (C_SOURCE); empty: found by sname */
  unsigned long edit = 0;  /* when it was replaced; 0: not compared */
};

#endif
