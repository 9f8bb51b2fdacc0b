/* The colour variants a theme ships of its icons: "folder-orange" and
   "folder-orange-documents" beside "folder-blue" and "folder-documents". */
#ifndef IKONEL_COLOUR_VARIANTS_H
#define IKONEL_COLOUR_VARIANTS_H

#include <glib.h>

#include <map>
#include <string>
#include <vector>

/* One selected icon and its variants. */
struct IconVariants {
  std::string name;
  /* Where its colour word sits, counted in the words of the name between
     dashes from 0 ("folder-blue-documents": 1); for a name without one
     ("folder-documents"), where the variants put theirs; -1 when it has no
     variants. */
  int word = -1;
  std::string own_colour;                   /* "blue"; empty when the name holds none */
  std::map<std::string, std::string> names; /* colour word -> the variant's name */
};

struct ColourVariants {
  /* The colour words some selected icon has a variant in (other than its
     own colour), in the order of the word list. */
  std::vector<std::string> colours;
  std::vector<IconVariants> icons; /* one per selected icon, in their order */
};

/* The variants among names (the context's icon names) of each selected name. */
ColourVariants find_colour_variants(const std::vector<std::string> &names,
                                    const std::vector<std::string> &selected);

/* Whether word names a colour: one of a fixed list of common ones, also with
   "dark", "light", "deep" or "pale" before it ("deeporange"). */
bool is_colour_word(const std::string &word);
/* The colour a swatch of a colour word shows (0xRRGGBB). */
guint32 colour_word_rgb(const std::string &word);

#endif
