/* How far apart two colours look: CIELAB (D65) and the CIEDE2000 colour
   difference, the measure by which recolours are judged.  Pure functions. */
#ifndef IKONEL_COLOUR_COLOUR_DIFFERENCE_H
#define IKONEL_COLOUR_COLOUR_DIFFERENCE_H

#include <glib.h>

/* CIELAB: lightness L* from 0 to 100 and the opponent axes a*, b*. */
struct Lab {
  double L = 0, a = 0, b = 0;
};

/* 0xRRGGBB (sRGB) in CIELAB under the D65 white. */
Lab rgb24_to_lab(guint32 rgb);

/* CIEDE2000 with the parametric factors kL = kC = kH = 1. */
double delta_e_2000(const Lab &one, const Lab &other);
double delta_e_2000(guint32 one_rgb, guint32 other_rgb);

#endif
