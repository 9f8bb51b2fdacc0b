/* An icon's colour family, the map to a target colour, and the map applied
   to pixels, SVG text and files. */
#include "colour/recolour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "colour/colour_space.h"
#include "colour/svg_colours.h"
#include "io/safe_read.h"
#include "util/glib_holders.h"

namespace {

/* OkLCh chroma below GREY_LOW is a grey; above GREY_HIGH a full colour; in
   between a colour blends in, so a gradient that fades to grey stays smooth. */
constexpr double GREY_LOW = 0.02;
constexpr double GREY_HIGH = 0.04;
/* Hues this far outside a family's width still blend in. */
constexpr double FEATHER = 15.0;
/* The family's hue bins: 5 degrees each. */
constexpr int BINS = 72;
constexpr double BIN_WIDTH = 360.0 / BINS;

// Maps x to 0 at low and 1 at high with level ends, so no step shows where blending starts. For
// 0.02 to 0.04, x = 0.025 gives t = 0.25 and a result of about 0.156.
double smoothstep(double low, double high, double x)
{
  double t = std::clamp((x - low) / (high - low), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

double colour_weight(double chroma)
{
  return smoothstep(GREY_LOW, GREY_HIGH, chroma);
}

int wrap_bin(int bin)
{
  // The remainder of a negative number is negative in C++, hence the second step: -1 becomes 71,
  // and 72 becomes 0.
  return ((bin % BINS) + BINS) % BINS;
}

/* The area of the hues of a picture, bin by bin, and the area of each
   colour as drawn. */
struct HueHistogram {
  double area[BINS] = {};
  double opaque = 0, coloured = 0;
  std::unordered_map<guint32, double> colour_area;

  void add(guint32 rgb, const OkLch &c, double alpha)
  {
    opaque += alpha;
    double grey_out = colour_weight(c.C);
    if (grey_out <= 0) return;
    coloured += grey_out * alpha;
    area[wrap_bin(int(c.h / BIN_WIDTH))] += grey_out * alpha;
    /* edges drawn half transparent are no face of the icon */
    if (grey_out >= 1 && alpha >= 0.5) colour_area[rgb] += alpha;
  }
};

ColourFamily family_of(const HueHistogram &hist)
{
  ColourFamily family;
  /* a few tinted pixels in a grey icon make no family */
  if (hist.coloured < 0.01 * hist.opaque || hist.coloured <= 0) return family;
  double smooth[BINS];
  for (int b = 0; b < BINS; ++b) {
    smooth[b] = 0;
    for (int k = -2; k <= 2; ++k) smooth[b] += (3 - std::abs(k)) * hist.area[wrap_bin(b + k)];
  }
  int peak = int(std::max_element(smooth, smooth + BINS) - smooth);
  const double top = smooth[peak];
  /* the family reaches out from its peak until the area falls away, or
     rises again towards another family */
  auto reach = [&](int step) {
    int extent = 0;
    double last = top;
    while (extent < 12) {
      double next = smooth[wrap_bin(peak + step * (extent + 1))];
      if (next < 0.1 * top || (last < 0.5 * top && next > last * 1.05)) break;
      last = next;
      ++extent;
    }
    return extent;
  };
  int left = reach(-1), right = reach(1);
  double low_edge = (peak - left) * BIN_WIDTH, high_edge = (peak + right + 1) * BIN_WIDTH;
  auto in_family = [&](double hue) {
    double from_low = std::fmod(hue - low_edge + 720.0, 360.0);
    return from_low <= high_edge - low_edge;
  };
  /* the main colour: the one of the family that covers the most, as drawn
     (ties go to the lower value, so that the choice never varies) */
  guint32 main = 0;
  double most = 0;
  OkLch main_lch;
  for (const auto &[rgb, area] : hist.colour_area) {
    OkLch c = rgb24_to_oklch(rgb);
    if (!in_family(c.h)) continue;
    if (area > most || (area == most && rgb < main)) {
      main = rgb;
      most = area;
      main_lch = c;
    }
  }
  if (most <= 0) return family;
  family.main = main;
  family.hue = main_lch.h;
  family.lightness = main_lch.L;
  family.chroma = main_lch.C;
  double width = std::max(std::fabs(hue_difference(low_edge, family.hue)),
                          std::fabs(hue_difference(high_edge, family.hue)));
  family.width = std::clamp(width, 15.0, 60.0);
  family.found = true;
  return family;
}

guint32 pixel_rgb(const guchar *p)
{
  return guint32(p[0]) << 16 | guint32(p[1]) << 8 | p[2];
}

bool encode_png(GdkPixbuf *picture, std::string &bytes, std::string &error)
{
  GCharPtr buffer;
  gsize length = 0;
  GErrorPtr save_error;
  /* as the writers encode their PNGs */
  if (!gdk_pixbuf_save_to_buffer(picture, out_ptr(buffer), &length, "png", out_ptr(save_error),
                                 "compression", "9", nullptr)) {
    error = save_error->message;
    return false;
  }
  // The length is passed because PNG data holds zero bytes, at which a plain C string would end.
  // On failure bytes is left as it was.
  bytes.assign(buffer.get(), length);
  return true;
}

bool is_png(const std::string &bytes)
{
  // The explicit length makes this a comparison of eight bytes; shorter contents simply do not
  // match.
  return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
}

}  // namespace

ColourFamily dominant_family(const GdkPixbuf *picture)
{
  HueHistogram hist;
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const bool alpha = gdk_pixbuf_get_has_alpha(picture);
  const guchar *pixels = gdk_pixbuf_read_pixels(picture);
  std::unordered_map<guint32, OkLch> seen;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const guchar *p = pixels + y * stride + x * channels;
      double a = alpha ? p[3] / 255.0 : 1.0;
      if (a <= 0) continue;
      guint32 rgb = pixel_rgb(p);
      auto found = seen.find(rgb);
      if (found == seen.end()) found = seen.emplace(rgb, rgb24_to_oklch(rgb)).first;
      hist.add(rgb, found->second, a);
    }
  return family_of(hist);
}

bool icon_family(const std::string &path, ColourFamily &family, std::string &error)
{
  std::string contents;
  GErrorPtr read_error;
  if (!read_regular_file(path.c_str(), SVG_FILE_LIMIT, contents, out_ptr(read_error))) {
    error = read_error->message;
    return false;
  }
  /* a PNG as it is, so that its main colour is one of its own pixels; an
     SVG as the view shows it */
  const bool png = is_png(contents);
  const int side = png ? -1 : FAMILY_PIXELS;
  GErrorPtr load_error;
  GObjectPtr<GdkPixbuf> picture(load_picture(path.c_str(), side, side, out_ptr(load_error)));
  if (!picture) {
    error = load_error ? load_error->message : "the picture cannot be loaded";
    return false;
  }
  family = dominant_family(picture.get());
  if (png || !family.found) return true;
  /* a gradient's steps are drawn between the colours the text holds: the
     main colour is the one of those nearest to what covers the most */
  const OkLab drawn =
      srgb_to_oklab({((family.main >> 16) & 0xff) / 255.0, ((family.main >> 8) & 0xff) / 255.0,
                     (family.main & 0xff) / 255.0});
  guint32 nearest = family.main;
  double distance = G_MAXDOUBLE;
  map_svg_colours(contents, [&](guint32 rgb) {
    OkLch c = rgb24_to_oklch(rgb);
    if (c.C >= GREY_HIGH && std::fabs(hue_difference(c.h, family.hue)) <= family.width) {
      OkLab lab = oklch_to_oklab(c);
      double d = std::hypot(lab.L - drawn.L, lab.a - drawn.a, lab.b - drawn.b);
      if (d < distance || (d == distance && rgb < nearest)) {
        distance = d;
        nearest = rgb;
      }
    }
    return rgb;
  });
  if (nearest != family.main) {
    OkLch c = rgb24_to_oklch(nearest);
    family.main = nearest;
    family.hue = c.h;
    family.lightness = c.L;
    family.chroma = c.C;
  }
  return true;
}

ColourFamily size_family(const ColourFamily &icon, const ColourFamily &size)
{
  /* an icon the user sees in greys stays so in every size */
  if (!icon.found || !size.found) return icon.found ? size : icon;
  /* the narrower of the two reaches: a pale family's hues spread wide */
  return std::fabs(hue_difference(size.hue, icon.hue)) <= std::min(icon.width, size.width) ? icon
                                                                                           : size;
}

ColourMap::ColourMap(const ColourFamily &family, guint32 target_rgb, RecolourMode mode)
    : family_(family), mode_(mode), target_(target_rgb & 0xffffff)
{
  OkLch target = rgb24_to_oklch(target_);
  target_L_ = target.L;
  target_C_ = target.C;
  target_h_ = target.h;
}

bool ColourMap::is_identity() const
{
  return !family_.found || (mode_ == RecolourMode::MAIN_COLOUR && target_ == family_.main);
}

/* A shade keeps where it stands between the main colour and black (a darker
   one) or white (a lighter one): the designers' own variants keep their
   shades so, and no shade passes black, white or another. */
double ColourMap::lightness(double L) const
{
  const double M = std::clamp(family_.lightness, 1e-3, 1 - 1e-3), T = target_L_;
  return L <= M ? L * T / M : T + (L - M) * (1 - T) / (1 - M);
}

guint32 ColourMap::map(guint32 rgb) const
{
  rgb &= 0xffffff;
  if (is_identity()) return rgb;
  if (rgb == family_.main) return target_;
  OkLch c = rgb24_to_oklch(rgb);
  double grey_out = colour_weight(c.C);
  if (grey_out <= 0) return rgb;
  double offset = hue_difference(c.h, family_.hue);
  double outside = std::fabs(offset) - family_.width;
  double member = outside <= 0 ? 1.0 : std::max(0.0, 1.0 - outside / FEATHER);
  double blend = grey_out * (mode_ == RecolourMode::MAIN_COLOUR ? member : 1.0);
  if (blend <= 0) return rgb;
  /* chroma keeps its ratio to the main colour's (sRGB permitting); a colour
     of another family takes the target's own hue */
  OkLch mapped{lightness(c.L), c.C * target_C_ / std::max(family_.chroma, GREY_LOW),
               target_h_ + offset * member};
  if (blend >= 1) return oklch_to_rgb24(mapped);
  OkLab from = oklch_to_oklab(c), to = oklch_to_oklab(mapped);
  OkLab mixed{from.L + (to.L - from.L) * blend, from.a + (to.a - from.a) * blend,
              from.b + (to.b - from.b) * blend};
  return oklch_to_rgb24(oklab_to_oklch(mixed));
}

GdkPixbuf *recolour_pixbuf(const GdkPixbuf *picture, const ColourMap &map)
{
  // The source is left untouched, and the caller owns the copy that is returned.
  GdkPixbuf *out = gdk_pixbuf_copy(picture);
  const int width = gdk_pixbuf_get_width(out), height = gdk_pixbuf_get_height(out);
  const int channels = gdk_pixbuf_get_n_channels(out);
  const int stride = gdk_pixbuf_get_rowstride(out);
  const bool alpha = gdk_pixbuf_get_has_alpha(out);
  guchar *pixels = gdk_pixbuf_get_pixels(out);
  std::unordered_map<guint32, guint32> mapped;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar *p = pixels + y * stride + x * channels;
      // Fully transparent pixels keep their stored colour bytes, as dominant_family ignored them
      // too.
      if (alpha && p[3] == 0) continue;
      guint32 rgb = pixel_rgb(p);
      auto found = mapped.find(rgb);
      if (found == mapped.end()) found = mapped.emplace(rgb, map.map(rgb)).first;
      p[0] = guchar(found->second >> 16);
      p[1] = guchar(found->second >> 8);
      p[2] = guchar(found->second);
    }
  return out;
}

std::string recolour_svg(const std::string &svg, const ColourMap &map)
{
  // Each distinct colour is mapped once per document; a repeated one gets the cached answer.
  std::unordered_map<guint32, guint32> mapped;
  return map_svg_colours(svg, [&](guint32 rgb) {
    auto found = mapped.find(rgb);
    if (found == mapped.end()) found = mapped.emplace(rgb, map.map(rgb)).first;
    return found->second;
  });
}

bool recolour_file(const std::string &path, const ColourMap &map, std::string &bytes,
                   std::string &error)
{
  std::string contents;
  GErrorPtr read_error;
  if (!read_regular_file(path.c_str(), SVG_FILE_LIMIT, contents, out_ptr(read_error))) {
    error = read_error->message;
    return false;
  }
  if (is_png(contents)) {
    if (map.is_identity()) {
      bytes.swap(contents);
      return true;
    }
    GErrorPtr load_error;
    GObjectPtr<GdkPixbuf> picture(load_picture(path.c_str(), -1, -1, out_ptr(load_error)));
    if (!picture) {
      error = load_error ? load_error->message : "the picture cannot be loaded";
      return false;
    }
    GObjectPtr<GdkPixbuf> recoloured(recolour_pixbuf(picture.get(), map));
    return encode_png(recoloured.get(), bytes, error);
  }
  if (contents.compare(0, 2, "\x1f\x8b") == 0) {
    error = "a compressed SVG is not recoloured";
    return false;
  }
  if (contents.find("<svg") == std::string::npos) {
    error = "neither an SVG nor a PNG picture";
    return false;
  }
  bytes = recolour_svg(contents, map);
  return true;
}

GdkPixbuf *recoloured_picture(const std::string &path, const ColourMap &map, int pixels,
                              std::string &error)
{
  std::string bytes;
  if (!recolour_file(path, map, bytes, error)) return nullptr;
  /* the loader of the kind recolour_file gave: guessing it would need the
     desktop's MIME data */
  GErrorPtr type_error;
  GObjectPtr<GdkPixbufLoader> loader(
      gdk_pixbuf_loader_new_with_type(is_png(bytes) ? "png" : "svg", out_ptr(type_error)));
  if (!loader) {
    error = type_error->message;
    return nullptr;
  }
  /* the recoloured file is drawn at the size asked for, its aspect kept */
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader *l, int width, int height, gpointer data) {
                     int side = GPOINTER_TO_INT(data);
                     if (width <= 0 || height <= 0) return;
                     // The longer side becomes side: 200 by 100 at 48 has a scale of 0.24 and
                     // gives 48 by 24. The minimum of 1 keeps a very thin picture from losing a
                     // dimension.
                     double scale = double(side) / std::max(width, height);
                     gdk_pixbuf_loader_set_size(l, std::max(1, int(width * scale + 0.5)),
                                                std::max(1, int(height * scale + 0.5)));
                   }),
                   GINT_TO_POINTER(pixels));
  GErrorPtr load_error;
  bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar *>(bytes.data()),
                              bytes.size(), out_ptr(load_error));
  GErrorPtr close_error;
  // The loader is closed even after a failed write, as it must be before it is released. Closing
  // also completes the image, so the pixbuf is fetched afterwards.
  bool closed = gdk_pixbuf_loader_close(loader.get(), out_ptr(close_error));
  GdkPixbuf *picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!written || !closed || !picture) {
    error = load_error    ? load_error->message
            : close_error ? close_error->message
                          : "the recoloured picture cannot be drawn";
    return nullptr;
  }
  // The loader owns its pixbuf; the extra reference keeps it alive when the loader goes, and
  // belongs to the caller.
  return GDK_PIXBUF(g_object_ref(picture));
}

const char SYMBOLIC_NOT_RECOLOURED[] =
    "the desktop colours symbolic icons as it draws them: they are not recoloured";

bool parse_colour_text(const std::string &text, guint32 &rgb)
{
  GCharPtr stripped(g_strstrip(g_strdup(text.c_str())));
  size_t length = strlen(stripped.get());
  // Narrower than parse_css_colour, which also takes 4 and 8 digits: the entry has no use for
  // alpha. The next test turns away rgb() and hsl() likewise.
  if (stripped.get()[0] == '#' && length != 4 && length != 7) return false;
  if (strchr(stripped.get(), '(')) return false;
  return parse_css_colour(stripped.get(), rgb);
}

std::string colour_hex(guint32 rgb)
{
  // Room for "#", six digits and the closing zero; the mask keeps the value to six digits.
  char text[8];
  g_snprintf(text, sizeof text, "#%06x", rgb & 0xffffff);
  return text;
}
