/* Recolouring an icon: its dominant colour family, the map of its colours
   to a target colour, and the map applied to an SVG's text or a picture's
   pixels.  No widgets; every function is safe on a worker thread. */
#ifndef IKONEL_COLOUR_RECOLOUR_H
#define IKONEL_COLOUR_RECOLOUR_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

/* What a recolour changes: only the icon's own dominant family of hues, or
   every colour of it that is not a grey. */
enum class RecolourMode { MAIN_COLOUR, WHOLE_ICON };

/* The hues that make an icon's main colour: a centre and a half width in
   OkLCh degrees, with the family's mean lightness and chroma (weighted as
   the family was found). */
struct ColourFamily {
  bool found = false; /* FALSE: the icon is all greys */
  double hue = 0, width = 0;
  double lightness = 0, chroma = 0;
};

/* The size an icon is looked at to find its family: what the user sees of it. */
constexpr int FAMILY_PIXELS = 48;
/* The largest SVG file that is recoloured. */
constexpr gsize SVG_FILE_LIMIT = gsize(32) << 20;

/* The family of hues weighted by chroma and opacity; greys do not count. */
ColourFamily dominant_family(const GdkPixbuf *picture);
/* The family of the picture at path, rendered to fit FAMILY_PIXELS. */
bool icon_family(const std::string &path, ColourFamily &family, std::string &error);

/* The colours of a family to a target colour, in OkLCh: hues turn by the
   target's hue minus the family's, chroma scales by their ratio, lightness
   moves the family's to the target's along a curve that keeps every shade's
   order; colours at the edge of the family blend in, so gradients stay
   graded.  Greys (and, for MAIN_COLOUR, colours of other families) map to
   themselves exactly. */
class ColourMap {
 public:
  ColourMap(const ColourFamily &family, guint32 target_rgb, RecolourMode mode);
  /* 0xRRGGBB to 0xRRGGBB. */
  guint32 map(guint32 rgb) const;
  /* FALSE when nothing can change: the icon has no colour family. */
  bool changes_colours() const { return family_.found; }

 private:
  double lightness(double L) const;

  ColourFamily family_;
  RecolourMode mode_;
  double target_L_, target_C_, target_h_;
};

/* A new picture with every pixel's colour mapped and its alpha kept. */
GdkPixbuf *recolour_pixbuf(const GdkPixbuf *picture, const ColourMap &map);
/* The SVG text with every colour it holds mapped, byte for byte the same
   outside the colour values. */
std::string recolour_svg(const std::string &svg, const ColourMap &map);

/* The recoloured bytes of the SVG or PNG file at path (by what it holds, not
   its name), in its own format: a PNG encoded as the writers encode it. */
bool recolour_file(const std::string &path, const ColourMap &map, std::string &bytes,
                   std::string &error);

/* The picture at path recoloured, scaled to fit pixels by pixels (an SVG
   drawn at that size from its recoloured text), as the view shows it. */
GdkPixbuf *recoloured_picture(const std::string &path, const ColourMap &map, int pixels,
                              std::string &error);

/* The text of the colour entry: "#rrggbb", "#rgb" or a CSS colour name. */
bool parse_colour_text(const std::string &text, guint32 &rgb);
/* "#rrggbb". */
std::string colour_hex(guint32 rgb);

#endif
