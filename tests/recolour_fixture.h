/* A two-colour icon to recolour: a green body graded to a darker green, a
   grey outline, a half-transparent green rim and a transparent margin; as an
   SVG and as a PNG drawn pixel by pixel, with the points to look at. */
#ifndef IKONEL_TESTS_RECOLOUR_FIXTURE_H
#define IKONEL_TESTS_RECOLOUR_FIXTURE_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <utility>

#include "util/glib_holders.h"

namespace fixture {

constexpr guint32 BODY = 0x4caf50, SHADE = 0x2e7d32, OUTLINE = 0x808080;

/* Points of the 48 px picture: the body near its top and its bottom, the
   outline, the rim, and the margin. */
struct Point {
  int x, y;
};
constexpr Point TOP{24, 9}, BOTTOM{24, 39}, EDGE{5, 24}, RIM{3, 24}, MARGIN{1, 1};

/* The SVG text with its colours written as given. */
inline std::string two_colour_svg(const std::string &body = "#4caf50",
                                  const std::string &shade = "#2e7d32",
                                  const std::string &outline = "#808080")
{
  std::string text = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<!-- a green box: #4caf50 -->
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
 <defs>
  <linearGradient id="a4caf50" x1="0" y1="0" x2="0" y2="1">
   <stop offset="0" stop-color="{body}"/>
   <stop offset="1" style="stop-color:{shade};stop-opacity:1"/>
  </linearGradient>
 </defs>
 <rect x="3" y="3" width="42" height="42" fill="{body}" fill-opacity="0.4"/>
 <rect id="body" x="5.5" y="5.5" width="37" height="37" fill="url(#a4caf50)" stroke="{outline}" stroke-width="3"/>
 <text x="24" y="30" fill="none">green #4caf50</text>
</svg>
)svg";
  for (const auto &[mark, colour] : {std::pair<std::string, std::string>{"{body}", body},
                                     {"{shade}", shade},
                                     {"{outline}", outline}})
    for (size_t at; (at = text.find(mark)) != std::string::npos;)
      text.replace(at, mark.size(), colour);
  return text;
}

inline void put(GdkPixbuf *p, int x, int y, guint32 rgb, int alpha)
{
  guchar *px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 4;
  px[0] = guchar(rgb >> 16);
  px[1] = guchar(rgb >> 8);
  px[2] = guchar(rgb);
  px[3] = guchar(alpha);
}

inline guint32 mix(guint32 a, guint32 b, double t)
{
  guint32 out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    double c = ((a >> shift) & 0xff) * (1 - t) + ((b >> shift) & 0xff) * t;
    out |= guint32(c + 0.5) << shift;
  }
  return out;
}

/* The same drawing as the SVG, at 48 px, every pixel set by hand. */
inline GdkPixbuf *two_colour_pixbuf(guint32 outline = OUTLINE)
{
  GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48);
  gdk_pixbuf_fill(p, 0);
  for (int y = 3; y < 45; ++y)
    for (int x = 3; x < 45; ++x) {
      bool rim = x == 3 || y == 3 || x == 44 || y == 44;
      bool edge = !rim && (x < 7 || y < 7 || x >= 41 || y >= 41);
      if (rim)
        put(p, x, y, BODY, 102);
      else if (edge)
        put(p, x, y, outline, 255);
      else
        put(p, x, y, mix(BODY, SHADE, (y - 7) / 33.0), 255);
    }
  return p;
}

inline void write_two_colour_png(const std::string &path, guint32 outline = OUTLINE)
{
  GObjectPtr<GdkPixbuf> p(two_colour_pixbuf(outline));
  gdk_pixbuf_save(p.get(), path.c_str(), "png", nullptr, nullptr);
}

inline guint32 rgb_at(const GdkPixbuf *p, Point at)
{
  const guchar *px = gdk_pixbuf_read_pixels(p) + at.y * gdk_pixbuf_get_rowstride(p) +
                     at.x * gdk_pixbuf_get_n_channels(p);
  return guint32(px[0]) << 16 | guint32(px[1]) << 8 | px[2];
}

inline int alpha_at(const GdkPixbuf *p, Point at)
{
  if (!gdk_pixbuf_get_has_alpha(p)) return 255;
  return gdk_pixbuf_read_pixels(p)[at.y * gdk_pixbuf_get_rowstride(p) + at.x * 4 + 3];
}

}  // namespace fixture

#endif
