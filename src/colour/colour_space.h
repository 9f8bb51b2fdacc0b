/* Colour spaces for recolouring: sRGB, linear light and OkLab / OkLCh.
   Pure functions, safe on any thread. */
#ifndef IKONEL_COLOUR_COLOUR_SPACE_H
#define IKONEL_COLOUR_COLOUR_SPACE_H

#include <glib.h>

/* Red, green and blue from 0 to 1: gamma-encoded sRGB or linear light. */
struct Rgb {
  double r = 0, g = 0, b = 0;
};
/* Perceptual lightness L (0 black to 1 white) and the two opponent axes. */
struct OkLab {
  double L = 0, a = 0, b = 0;
};
/* OkLab in polar form: chroma C (0 for greys) and hue h in degrees, 0 to 360. */
struct OkLch {
  double L = 0, C = 0, h = 0;
};

double srgb_to_linear(double channel);
double linear_to_srgb(double channel);

OkLab linear_to_oklab(const Rgb &linear);
Rgb oklab_to_linear(const OkLab &lab);
OkLab srgb_to_oklab(const Rgb &srgb);
Rgb oklab_to_srgb(const OkLab &lab);

OkLch oklab_to_oklch(const OkLab &lab);
OkLab oklch_to_oklab(const OkLch &lch);

/* 0xRRGGBB to OkLCh and back.  The way back keeps lightness and hue and
   gives up chroma for a colour that sRGB cannot show, as a screen would
   show the nearest colour of that hue and lightness. */
OkLch rgb24_to_oklch(guint32 rgb);
guint32 oklch_to_rgb24(const OkLch &lch);

/* The signed difference of two hues in degrees, from -180 to 180. */
double hue_difference(double to, double from);

#endif
