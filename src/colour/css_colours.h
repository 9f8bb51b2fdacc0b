/* Colours as CSS writes them: the colour keywords, and hsl() beside rgb. */
#ifndef IKONEL_COLOUR_CSS_COLOURS_H
#define IKONEL_COLOUR_CSS_COLOURS_H

#include <glib.h>

#include <string>

/* The colour of a CSS or SVG colour keyword, in any case ("transparent",
   "currentColor" and the like are none). */
bool named_colour(const std::string &name, guint32 &rgb);

/* hsl() with hue in degrees and saturation and lightness from 0 to 1, to
   red, green and blue from 0 to 1, and back from 0xRRGGBB. */
void hsl_to_rgb(double h, double s, double l, double rgb[3]);
void rgb_to_hsl(guint32 rgb, double &h, double &s, double &l);

#endif
