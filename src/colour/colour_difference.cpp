/* CIELAB and CIEDE2000, as the CIE publishes them. */
#include "colour/colour_difference.h"

#include <cmath>

#include "colour/colour_space.h"

namespace {

// The two branches meet at epsilon: kappa * epsilon is 8, so the straight line gives (8 + 16) /
// 116 = 6/29, which is the cube root of 216/24389. Neither constant can change without the other.
double lab_f(double t)
{
  const double epsilon = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
  return t > epsilon ? std::cbrt(t) : (kappa * t + 16) / 116;
}

double radians(double degrees)
{
  return degrees * G_PI / 180.0;
}

double degrees(double radians)
{
  return radians * 180.0 / G_PI;
}

/* The hue angle in degrees, 0 to 360; 0 for a grey. */
double hue_angle(double b, double a)
{
  if (a == 0 && b == 0) return 0;
  double h = degrees(std::atan2(b, a));
  return h < 0 ? h + 360 : h;
}

}  // namespace

Lab rgb24_to_lab(guint32 rgb)
{
  double r = srgb_to_linear(((rgb >> 16) & 0xff) / 255.0);
  double g = srgb_to_linear(((rgb >> 8) & 0xff) / 255.0);
  double b = srgb_to_linear((rgb & 0xff) / 255.0);
  /* XYZ relative to the D65 white */
  double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  // Y needs no division, since the white's Y is 1 and these coefficients add up to it.
  double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double delta_e_2000(const Lab &one, const Lab &other)
{
  const double C1 = std::hypot(one.a, one.b), C2 = std::hypot(other.a, other.b);
  const double mean_C = (C1 + C2) / 2;
  const double C7 = std::pow(mean_C, 7);
  // G is 0.5 for greys and falls towards 0 as chroma grows, so a* is stretched by up to half near
  // the grey axis. The constant term keeps the divisor above zero for two greys.
  const double G = 0.5 * (1 - std::sqrt(C7 / (C7 + std::pow(25.0, 7))));
  const double a1 = (1 + G) * one.a, a2 = (1 + G) * other.a;
  const double c1 = std::hypot(a1, one.b), c2 = std::hypot(a2, other.b);
  const double h1 = hue_angle(one.b, a1), h2 = hue_angle(other.b, a2);

  const double dL = other.L - one.L, dC = c2 - c1;
  double dh = 0;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    // The short way round the circle: hues 350 and 10 give -340, which becomes 20.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(c1 * c2) * std::sin(radians(dh / 2));

  const double mean_L = (one.L + other.L) / 2, mean_c = (c1 + c2) / 2;
  // A colour without chroma has hue 0, so the sum is already the other colour's hue. For 350 and
  // 10 the sum is 360 and the mean becomes 0, not 180.
  double mean_h = h1 + h2;
  if (c1 * c2 != 0) {
    if (std::fabs(h1 - h2) <= 180)
      mean_h = (h1 + h2) / 2;
    else
      mean_h = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double T = 1 - 0.17 * std::cos(radians(mean_h - 30)) +
                   0.24 * std::cos(radians(2 * mean_h)) + 0.32 * std::cos(radians(3 * mean_h + 6)) -
                   0.20 * std::cos(radians(4 * mean_h - 63));
  const double rotation = 30 * std::exp(-std::pow((mean_h - 275) / 25, 2));
  const double c7 = std::pow(mean_c, 7);
  const double RC = 2 * std::sqrt(c7 / (c7 + std::pow(25.0, 7)));
  const double L50 = (mean_L - 50) * (mean_L - 50);
  const double SL = 1 + 0.015 * L50 / std::sqrt(20 + L50);
  const double SC = 1 + 0.045 * mean_c;
  const double SH = 1 + 0.015 * mean_c * T;
  // At hue 275 rotation reaches 30, so the sine is that of 60 degrees. The term couples the chroma
  // and hue differences there and fades out away from it.
  const double RT = -std::sin(radians(2 * rotation)) * RC;
  const double l = dL / SL, c = dC / SC, h = dH / SH;
  return std::sqrt(l * l + c * c + h * h + RT * c * h);
}

double delta_e_2000(guint32 one_rgb, guint32 other_rgb)
{
  return delta_e_2000(rgb24_to_lab(one_rgb), rgb24_to_lab(other_rgb));
}
