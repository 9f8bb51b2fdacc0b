/* The colours an SVG file holds, found in its text and replaced there:
   presentation attributes, style attributes and style sheets.  Everything
   outside a colour value (markup, ids, urls, text, comments) is copied byte
   for byte. */
#ifndef IKONEL_COLOUR_SVG_COLOURS_H
#define IKONEL_COLOUR_SVG_COLOURS_H

#include <glib.h>

#include <functional>
#include <string>

/* 0xRRGGBB to 0xRRGGBB. */
using ColourFunction = std::function<guint32(guint32)>;

/* The SVG text with each colour value replaced by map of it, in the same
   notation ("#abc" and names become "#rrggbb"; alpha is kept as written);
   a colour that maps to itself keeps its text. */
std::string map_svg_colours(const std::string &svg, const ColourFunction &map);

/* One CSS colour as the whole of text: "#rgb", "#rrggbb", "#rgba",
   "#rrggbbaa", rgb()/rgba(), hsl()/hsla() or a colour name (any case);
   the alpha is not returned. */
bool parse_css_colour(const std::string &text, guint32 &rgb);

#endif
