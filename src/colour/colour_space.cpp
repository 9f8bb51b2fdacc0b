/* sRGB, linear light and OkLab, with the published OkLab matrices. */
#include "colour/colour_space.h"

#include <algorithm>
#include <cmath>

// Undoes the sRGB gamma: a straight line near black, a power curve above it, so 0.5 becomes about
// 0.214. Negative input takes the line, which keeps pow away from a negative base.
double srgb_to_linear(double c)
{
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double c)
{
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The weights of each cone row add up to 1, so a grey r = g = b = v gives l = m = s = cbrt(v), and
// with it L = cbrt(v) and a and b of about 0.
OkLab linear_to_oklab(const Rgb &c)
{
  double l = std::cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
  double m = std::cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
  double s = std::cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Nothing is clamped here: a colour that sRGB cannot show comes out below 0 or above 1, and
// in_gamut relies on that.
Rgb oklab_to_linear(const OkLab &c)
{
  double l = c.L + 0.3963377774 * c.a + 0.2158037573 * c.b;
  double m = c.L - 0.1055613458 * c.a - 0.0638541728 * c.b;
  double s = c.L - 0.0894841775 * c.a - 1.2914855480 * c.b;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

OkLab srgb_to_oklab(const Rgb &c)
{
  return linear_to_oklab({srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)});
}

Rgb oklab_to_srgb(const OkLab &c)
{
  Rgb linear = oklab_to_linear(c);
  return {linear_to_srgb(linear.r), linear_to_srgb(linear.g), linear_to_srgb(linear.b)};
}

OkLch oklab_to_oklch(const OkLab &c)
{
  // atan2 answers from -180 to 180, so -90 is turned to 270. Near grey the angle is mere rounding
  // noise; look at C before trusting h.
  double h = std::atan2(c.b, c.a) * 180.0 / G_PI;
  return {c.L, std::hypot(c.a, c.b), h < 0 ? h + 360.0 : h};
}

OkLab oklch_to_oklab(const OkLch &c)
{
  double h = c.h * G_PI / 180.0;
  return {c.L, c.C * std::cos(h), c.C * std::sin(h)};
}

namespace {

/* The linear light of each of the 256 steps of an 8-bit channel. */
const double *linear_steps()
{
  // The static is initialised once even when several threads arrive together, so no caller reads a
  // half-filled table.
  static const double *steps = [] {
    static double table[256];
    for (int i = 0; i < 256; ++i) table[i] = srgb_to_linear(i / 255.0);
    return table;
  }();
  return steps;
}

bool in_gamut(const Rgb &linear)
{
  // Without the slack, rounding in the matrices could push white or a pure primary just past 1 and
  // send it into the chroma search.
  const double slack = 1e-6;
  return linear.r >= -slack && linear.r <= 1 + slack && linear.g >= -slack &&
         linear.g <= 1 + slack && linear.b >= -slack && linear.b <= 1 + slack;
}

int to_byte(double linear)
{
  double c = linear_to_srgb(std::clamp(linear, 0.0, 1.0));
  return int(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

}  // namespace

OkLch rgb24_to_oklch(guint32 rgb)
{
  const double *steps = linear_steps();
  return oklab_to_oklch(
      linear_to_oklab({steps[(rgb >> 16) & 0xff], steps[(rgb >> 8) & 0xff], steps[rgb & 0xff]}));
}

guint32 oklch_to_rgb24(const OkLch &lch)
{
  OkLch c{std::clamp(lch.L, 0.0, 1.0), std::max(lch.C, 0.0), lch.h};
  Rgb linear = oklab_to_linear(oklch_to_oklab(c));
  if (!in_gamut(linear)) {
    /* the most chroma at this lightness and hue that sRGB shows */
    double low = 0, high = c.C;
    // low stays showable throughout, since chroma 0 is a grey within the clamped lightness.
    // Sixteen halvings leave a gap of C / 65536.
    for (int step = 0; step < 16; ++step) {
      double mid = (low + high) / 2;
      if (in_gamut(oklab_to_linear(oklch_to_oklab({c.L, mid, c.h}))))
        low = mid;
      else
        high = mid;
    }
    linear = oklab_to_linear(oklch_to_oklab({c.L, low, c.h}));
  }
  return guint32(to_byte(linear.r)) << 16 | guint32(to_byte(linear.g)) << 8 |
         guint32(to_byte(linear.b));
}

double hue_difference(double to, double from)
{
  // The short way round the circle: 10 against 350 gives -340, then 20; 350 against 10 gives 340,
  // then -20.
  double d = std::fmod(to - from, 360.0);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}
