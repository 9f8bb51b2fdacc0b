/* Colour variants by name: the colour word of a name, swapped for another. */
#include "colour/variants.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "colour/colour_space.h"

namespace {

// Finds, for each selected icon name, the names in the theme that differ from it only by a colour
// word. Names are split at their dashes, the colour words in use are gathered from all names, and
// each is swapped into or inserted in the selected name; a result counts only if the theme has
// that name. Every recognition of a colour goes through base_colour, whose pointer into the fixed
// table also gives the sort order and the swatch colour.
struct ColourWord {
  const char *word;
  guint32 rgb;
};

/* Common colour words of icon themes, with the colour of their swatch. */
const ColourWord colour_words[] = {
    {"red", 0xe53935},      {"carmine", 0xb71c1c}, {"orange", 0xfb8c00}, {"amber", 0xffb300},
    {"yellow", 0xfdd835},   {"lime", 0xc0ca33},    {"green", 0x43a047},  {"teal", 0x00897b},
    {"cyan", 0x00acc1},     {"aqua", 0x26c6da},    {"blue", 0x1e88e5},   {"bluegrey", 0x607d8b},
    {"bluegray", 0x607d8b}, {"indigo", 0x3949ab},  {"violet", 0x7e57c2}, {"purple", 0x8e24aa},
    {"magenta", 0xd81b60},  {"pink", 0xec407a},    {"brown", 0x8d6e63},  {"beige", 0xd7ccc8},
    {"grey", 0x9e9e9e},     {"gray", 0x9e9e9e},    {"black", 0x424242},  {"white", 0xf5f5f5},
};

const char *const shades[] = {"dark", "light", "deep", "pale"};

// Returns an entry of colour_words itself, so callers may subtract the array to get its position;
// null when word is no colour. The shade is written only on a prefixed match, so callers pass an
// empty string. Case matters, and just one prefix is taken off.
const ColourWord *base_colour(const std::string &word, std::string &shade)
{
  // Whole words go first; a shade alone, such as "dark", leaves an empty rest that equals no
  // entry.
  for (const ColourWord &colour : colour_words)
    if (word == colour.word) return &colour;
  for (const char *prefix : shades)
    if (g_str_has_prefix(word.c_str(), prefix))
      for (const ColourWord &colour : colour_words)
        if (word.compare(strlen(prefix), std::string::npos, colour.word) == 0) {
          shade = prefix;
          return &colour;
        }
  return nullptr;
}

std::vector<std::string> split_words(const std::string &name)
{
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t dash = name.find('-', start);
    // At the last word dash is npos, and substr cuts the oversized count to the end of the name.
    // Empty words are kept ("a--b" gives "a", "", "b"), so join_words restores the exact name.
    words.push_back(name.substr(start, dash - start));
    if (dash == std::string::npos) return words;
    start = dash + 1;
  }
}

std::string join_words(const std::vector<std::string> &words)
{
  std::string name;
  for (size_t i = 0; i < words.size(); ++i) name += (i ? "-" : "") + words[i];
  return name;
}

/* The words the theme's names hold as colours. */
std::vector<std::string> theme_colours(const std::vector<std::string> &names)
{
  std::unordered_set<std::string> found;
  for (const std::string &name : names)
    for (const std::string &word : split_words(name))
      if (is_colour_word(word)) found.insert(word);
  std::vector<std::string> ordered(found.begin(), found.end());
  /* the list's order, shades after their colour */
  auto rank = [](const std::string &word) {
    std::string shade;
    const ColourWord *base = base_colour(word, shade);
    // Only words that passed is_colour_word get here, so base is not null. "blue" gives (10, "")
    // and "darkblue" (10, "dark"), so the plain colour comes first.
    return std::make_pair(int(base - colour_words), shade);
  };
  std::sort(ordered.begin(), ordered.end(),
            [&](const std::string &a, const std::string &b) { return rank(a) < rank(b); });
  return ordered;
}

/* The variants of name with its colour word (or the one put in) at word. */
std::map<std::string, std::string> variants_at(const std::vector<std::string> &words, size_t word,
                                               bool insert, const std::vector<std::string> &colours,
                                               const std::unordered_set<std::string> &names)
{
  std::map<std::string, std::string> found;
  for (const std::string &colour : colours) {
    std::vector<std::string> variant = words;
    if (insert)
      variant.insert(variant.begin() + word, colour);
    else
      variant[word] = colour;
    std::string name = join_words(variant);
    if (names.count(name)) found[colour] = name;
  }
  return found;
}

}  // namespace

bool is_colour_word(const std::string &word)
{
  std::string shade;
  return base_colour(word, shade) != nullptr;
}

guint32 colour_word_rgb(const std::string &word)
{
  std::string shade;
  const ColourWord *base = base_colour(word, shade);
  if (!base) return 0x808080;
  if (shade.empty()) return base->rgb;
  OkLch c = rgb24_to_oklch(base->rgb);
  // Shades shift the lightness of the base colour and keep its hue; deep and pale also scale its
  // chroma.
  if (shade == "dark") c.L -= 0.15;
  if (shade == "light") c.L += 0.12;
  if (shade == "deep") c = {c.L - 0.05, c.C * 1.15, c.h};
  if (shade == "pale") c = {c.L + 0.1, c.C * 0.6, c.h};
  return oklch_to_rgb24(c);
}

ColourVariants find_colour_variants(const std::vector<std::string> &names,
                                    const std::vector<std::string> &selected)
{
  ColourVariants out;
  const std::unordered_set<std::string> known(names.begin(), names.end());
  const std::vector<std::string> colours = theme_colours(names);
  std::unordered_set<std::string> offered;
  for (const std::string &name : selected) {
    IconVariants icon;
    icon.name = name;
    std::vector<std::string> words = split_words(name);
    /* the first colour word of the name is its colour */
    for (size_t w = 0; w < words.size() && icon.word < 0; ++w)
      if (is_colour_word(words[w])) {
        icon.word = int(w);
        icon.own_colour = words[w];
        icon.names = variants_at(words, w, false, colours, known);
        // The swap also finds the icon's own name when it is among names, which is no variant of
        // itself.
        icon.names.erase(icon.own_colour);
      }
    /* a name without one: where the most variants are ("folder-documents"
       has "folder-orange-documents"), after its first word when tied */
    if (icon.word < 0)
      for (size_t w : [&] {
             // For "folder-documents" the places are tried in the order 1, 2, 0.
             std::vector<size_t> places;
             for (size_t k = 1; k <= words.size(); ++k) places.push_back(k);
             places.push_back(0);
             return places;
           }()) {
        auto found = variants_at(words, w, true, colours, known);
        // Strictly more, so that the earlier place wins a tie and a place without variants never
        // sets word.
        if (found.size() > icon.names.size()) {
          icon.names = std::move(found);
          icon.word = int(w);
        }
      }
    // A name with its own colour word keeps that position even when no variants were found.
    if (icon.names.empty()) icon.word = icon.own_colour.empty() ? -1 : icon.word;
    for (const auto &[colour, variant] : icon.names) offered.insert(colour);
    out.icons.push_back(std::move(icon));
  }
  // Going through colours rather than the unordered set keeps the sorted order.
  for (const std::string &colour : colours)
    if (offered.count(colour)) out.colours.push_back(colour);
  return out;
}
