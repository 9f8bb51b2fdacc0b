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

/* An icon's main colour: the colour as drawn that covers the most of its
   largest family of hues (by area, greys aside), and how far in OkLCh
   degrees that family reaches from its hue. */
struct ColourFamily {
  bool found = false; /* FALSE: the icon is all greys */
  guint32 main = 0;   /* 0xRRGGBB */
  double hue = 0, width = 0;
  double lightness = 0, chroma = 0; /* of the main colour */
};

/* The size an icon is looked at to find its family: what the user sees of it. */
constexpr int FAMILY_PIXELS = 48;
/* The largest SVG file that is recoloured. */
constexpr gsize SVG_FILE_LIMIT = gsize(32) << 20;

/* The largest family of hues by area (opacity counted), and its main colour. */
ColourFamily dominant_family(const GdkPixbuf *picture);
/* The family of the picture at path, rendered to fit FAMILY_PIXELS. */
bool icon_family(const std::string &path, ColourFamily &family, std::string &error);

/* The family one size of an icon is recoloured from: the icon's own (found
   in the picture the user sees) where that size is drawn in the same family
   of hues, so that every size maps its colours alike; the size's own where
   it is drawn in another colour (a small emblem instead of a folder); none
   where the icon is all greys. */
ColourFamily size_family(const ColourFamily &icon, const ColourFamily &size);

/* The colours of a family to a target colour, in OkLCh: the main colour
   becomes the target exactly, the other members keep their relation to it
   (the same hue offset, the same ratio of chroma within what sRGB shows,
   and their lightness the same part of the way to black or to white);
   colours at the edge of the family blend in, so gradients stay graded.
   Greys (and, for MAIN_COLOUR, colours of other families) map to themselves
   exactly, and so does every colour when the target is the main colour. */
class ColourMap {
 public:
  ColourMap(const ColourFamily &family, guint32 target_rgb, RecolourMode mode);
  /* 0xRRGGBB to 0xRRGGBB. */
  guint32 map(guint32 rgb) const;
  /* TRUE when nothing changes: the icon has no colour family, or the
     target is its main colour. */
  bool is_identity() const;

 private:
  double lightness(double L) const;

  ColourFamily family_;
  RecolourMode mode_;
  guint32 target_;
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

/* Why a symbolic icon is not recoloured. */
extern const char SYMBOLIC_NOT_RECOLOURED[];

/* The text of the colour entry: "#rrggbb", "#rgb" or a CSS colour name. */
bool parse_colour_text(const std::string &text, guint32 &rgb);
/* "#rrggbb". */
std::string colour_hex(guint32 rgb);

#endif
