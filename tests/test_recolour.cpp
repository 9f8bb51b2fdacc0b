/* Recolouring: colour spaces, an icon's colour family, the map, SVG text,
   PNG pixels, whole files, and the colour variants a theme ships. */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cmath>
#include <regex>

#include "colour/colour_difference.h"
#include "colour/colour_space.h"
#include "colour/recolour.h"
#include "colour/svg_colours.h"
#include "colour/variants.h"
#include "hostile.h"
#include "recolour_fixture.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

using RecolourTest = LogCheckedTest;

// Colours here are packed as 0xRRGGBB without alpha. GdkPixbuf's own gdk_pixbuf_fill takes
// 0xRRGGBBAA, so the same red would be 0xff0000ff there.
constexpr guint32 RED = 0xff0000;

// The hue is an angle in degrees, so two results are compared through hue_difference and not by
// plain subtraction: 359 and 1 are 2 apart. For a grey the angle means nothing, so callers look at
// the chroma first or know the colour is not a grey.
double hue_of(guint32 rgb)
{
  return rgb24_to_oklch(rgb).h;
}

double lightness_of(guint32 rgb)
{
  return rgb24_to_oklch(rgb).L;
}

double chroma_of(guint32 rgb)
{
  return rgb24_to_oklch(rgb).C;
}

/* The most chroma sRGB shows at c's lightness and hue. */
double max_in_gamut(const OkLch &c)
{
  // A chroma of 1.0 lies far outside sRGB at every lightness and hue. The conversion back keeps
  // lightness and hue and gives up chroma, so what is left in the result is the limit, to within
  // the rounding to 8 bits a channel.
  return chroma_of(oklch_to_rgb24({c.L, 1.0, c.h}));
}

// Renders a whole picture file held in memory, PNG or SVG alike. The caller owns the result and
// holds it in a GObjectPtr; on failure the test is marked failed and nullptr comes back, so
// callers assert before reading pixels.
GdkPixbuf *load_bytes(const std::string &bytes)
{
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GErrorPtr error;
  // The close belongs to the check, because a truncated picture may only be noticed there. The ||
  // stops at the first failure, so error is set once and is not null in the branch below.
  if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar *>(bytes.data()),
                               bytes.size(), out_ptr(error)) ||
      !gdk_pixbuf_loader_close(loader.get(), out_ptr(error))) {
    ADD_FAILURE() << "the bytes do not load: " << error->message;
    return nullptr;
  }
  // The loader owns its pixbuf and is released when this function returns. Without the extra
  // reference the caller would be left with a freed object.
  return GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader.get())));
}

TEST_F(RecolourTest, ColoursSurviveTheWayThroughOkLabAndBack)
{
  // Each of the 256 channel levels must come back as itself once rounded. This checks the transfer
  // curve alone, including the dark end, before the whole conversion is tried below.
  for (int level = 0; level < 256; ++level)
    EXPECT_EQ(std::lround(linear_to_srgb(srgb_to_linear(level / 255.0)) * 255), level) << level;
  // The comparison is exact: an error that pushes one channel over half a level changes the packed
  // value and fails. The list mixes greys, primaries and very dark colours such as 0x010203, where
  // one level is a large step.
  for (guint32 rgb : {0x000000u, 0xffffffu, 0xff0000u, 0x00ff00u, 0x0000ffu, 0x4caf50u, 0x2e7d32u,
                      0x808080u, 0xffe680u, 0x123456u, 0x5294e2u, 0x010203u})
    EXPECT_EQ(oklch_to_rgb24(rgb24_to_oklch(rgb)), rgb) << colour_hex(rgb);

  struct Known {
    guint32 rgb;
    double L, C, h; /* h < 0: any hue (a grey) */
  };
  const Known known[] = {
      {0xffffff, 1.0, 0.0, -1},           {0x000000, 0.0, 0.0, -1},
      {0x808080, 0.5999, 0.0, -1},        {0xff0000, 0.6280, 0.2577, 29.23},
      {0x0000ff, 0.4520, 0.3132, 264.05},
  };
  for (const Known &k : known) {
    OkLch c = rgb24_to_oklch(k.rgb);
    EXPECT_NEAR(c.L, k.L, 2e-3) << colour_hex(k.rgb);
    EXPECT_NEAR(c.C, k.C, 2e-3) << colour_hex(k.rgb);
    // With a chroma near zero the angle is only rounding noise, so the greys of the table are held
    // to lightness and chroma alone.
    if (k.h >= 0) {
      EXPECT_NEAR(c.h, k.h, 0.1) << colour_hex(k.rgb);
    }
  }
  /* a colour sRGB cannot show keeps its lightness and hue */
  guint32 clipped = oklch_to_rgb24({0.7, 0.4, 145});
  EXPECT_NEAR(lightness_of(clipped), 0.7, 0.01);
  EXPECT_NEAR(hue_difference(hue_of(clipped), 145), 0, 2);
  // The difference is signed, first minus second, and taken the short way round the circle: 10 -
  // 350 is -340, which wraps to 20, and 350 - 10 is 340, which wraps to -20.
  EXPECT_DOUBLE_EQ(hue_difference(10, 350), 20);
  EXPECT_DOUBLE_EQ(hue_difference(350, 10), -20);
}

TEST_F(RecolourTest, ColourDifferencesAreThoseOfThePublishedPairs)
{
  /* the CIEDE2000 test pairs of Sharma, Wu and Dalal (2005) */
  struct Pair {
    Lab one, other;
    double delta_e;
  };
  // Several rows differ only in the last digit of one coordinate. Their hues are almost opposite,
  // where the mean hue flips to the other side: going from 0.0010 to 0.0011 moves the expected
  // difference from 7.1792 to 7.2195. Rounding such inputs, or computing in single precision, can
  // land on the wrong side.
  const Pair pairs[] = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
      {{50, 2.8361, -74.0200}, {50, 0, -82.7485}, 3.4412},
      {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
      {{50, -1.1848, -84.8006}, {50, 0, -82.7485}, 1.0000},
      {{50, -0.9009, -85.5211}, {50, 0, -82.7485}, 1.0000},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, -1, 2}, {50, 0, 0}, 2.3669},
      {{50, 2.4900, -0.0010}, {50, -2.4900, 0.0009}, 7.1792},
      {{50, 2.4900, -0.0010}, {50, -2.4900, 0.0010}, 7.1792},
      {{50, 2.4900, -0.0010}, {50, -2.4900, 0.0011}, 7.2195},
      {{50, 2.4900, -0.0010}, {50, -2.4900, 0.0012}, 7.2195},
      {{50, -0.0010, 2.4900}, {50, 0.0009, -2.4900}, 4.8045},
      {{50, -0.0010, 2.4900}, {50, 0.0010, -2.4900}, 4.8045},
      {{50, -0.0010, 2.4900}, {50, 0.0011, -2.4900}, 4.7461},
      {{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{50, 2.5, 0}, {61, -5, 29}, 22.8977},
      {{50, 2.5, 0}, {56, -27, -3}, 31.9030},
      {{50, 2.5, 0}, {58, 24, 15}, 19.4535},
      {{50, 2.5, 0}, {50, 3.1736, 0.5854}, 1.0000},
      {{50, 2.5, 0}, {50, 3.2972, 0}, 1.0000},
      {{50, 2.5, 0}, {50, 1.8634, 0.5757}, 1.0000},
      {{50, 2.5, 0}, {50, 3.2592, 0.3350}, 1.0000},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
      {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
      {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
      {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
      {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
      {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
      {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
      {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  int row = 0;
  for (const Pair &p : pairs) {
    ++row;
    // The expected values have four decimals, hence the tolerance. Both orders are checked because
    // the difference must be symmetric, while the hue arithmetic inside takes signed differences
    // that can break this.
    EXPECT_NEAR(delta_e_2000(p.one, p.other), p.delta_e, 1e-4) << "pair " << row;
    EXPECT_NEAR(delta_e_2000(p.other, p.one), p.delta_e, 1e-4) << "pair " << row << " reversed";
  }

  struct Known {
    guint32 rgb;
    Lab lab;
  };
  // White has to come out at 100, 0, 0 and the middle grey with a and b at zero. This holds only
  // if the conversion divides by the same white point that its sRGB matrix uses.
  const Known known[] = {{0xffffff, {100, 0, 0}},
                         {0x000000, {0, 0, 0}},
                         {0x808080, {53.585, 0, 0}},
                         {0xff0000, {53.241, 80.092, 67.203}},
                         {0x0000ff, {32.297, 79.188, -107.860}}};
  for (const Known &k : known) {
    Lab lab = rgb24_to_lab(k.rgb);
    EXPECT_NEAR(lab.L, k.lab.L, 0.01) << colour_hex(k.rgb);
    EXPECT_NEAR(lab.a, k.lab.a, 0.01) << colour_hex(k.rgb);
    EXPECT_NEAR(lab.b, k.lab.b, 0.01) << colour_hex(k.rgb);
  }
  // This overload takes packed colours and converts them itself. Equal inputs must give exactly
  // zero, with no tolerance.
  EXPECT_EQ(delta_e_2000(0x5294e2u, 0x5294e2u), 0);
}

TEST_F(RecolourTest, TheFamilyIsTheHueThatColourAndOpacityWeighMost)
{
  GObjectPtr<GdkPixbuf> icon(fixture::two_colour_pixbuf());
  ColourFamily green = dominant_family(icon.get());
  ASSERT_TRUE(green.found);
  // The hue found is an average over the shades of the body, so it may lie a few degrees from that
  // of the BODY colour itself.
  EXPECT_NEAR(hue_difference(green.hue, hue_of(fixture::BODY)), 0, 6);
  EXPECT_GE(green.width, 15);

  /* a large grey area and a small orange spot: the spot is the family */
  GObjectPtr<GdkPixbuf> spot(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
  // The fill value carries alpha in its last byte: an opaque middle grey over all 2304 pixels. It
  // has no chroma, so its area must not count towards any hue.
  gdk_pixbuf_fill(spot.get(), 0x808080ff);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) fixture::put(spot.get(), x, y, 0xff8000, 255);
  /* and a larger blue area, nearly transparent, weighs less */
  for (int y = 20; y < 40; ++y)
    for (int x = 20; x < 40; ++x) fixture::put(spot.get(), x, y, 0x2050ff, 8);
  // The orange spot is 64 opaque pixels. The blue square has 400 pixels at alpha 8, worth about
  // 12.5 opaque ones (400 * 8 / 255), so orange wins although blue covers over six times the area.
  // Counting pixels without their alpha would give blue.
  ColourFamily orange = dominant_family(spot.get());
  ASSERT_TRUE(orange.found);
  EXPECT_NEAR(hue_difference(orange.hue, hue_of(0xff8000)), 0, 6);

  GObjectPtr<GdkPixbuf> grey(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16));
  gdk_pixbuf_fill(grey.get(), 0x7a7f85ff);
  EXPECT_FALSE(dominant_family(grey.get()).found) << "a faintly tinted grey is a grey";
}

/* What a recolour to red in "Main colour" must give, wherever the picture came from. */
void expect_red_body(const GdkPixbuf *before, const GdkPixbuf *after, const char *what)
{
  using namespace fixture;
  // The fixture's named points must lie at the same place in both pictures, so this only suits 48
  // by 48 renderings of the two-colour drawing. It is shared by the pixel, SVG and PNG tests,
  // which holds all three ways to the same result.
  guint32 top = rgb_at(after, TOP), bottom = rgb_at(after, BOTTOM);
  EXPECT_NEAR(hue_difference(hue_of(top), hue_of(RED)), 0, 5) << what << ": " << colour_hex(top);
  EXPECT_NEAR(hue_difference(hue_of(bottom), hue_of(RED)), 0, 5)
      << what << ": " << colour_hex(bottom);
  // This is about the input: if the top were not lighter than the bottom to begin with, the next
  // check would say nothing about shades being kept.
  EXPECT_GT(lightness_of(rgb_at(before, TOP)), lightness_of(rgb_at(before, BOTTOM))) << what;
  EXPECT_GT(lightness_of(top), lightness_of(bottom) + 0.05) << what << ": the shade stays darker";
  EXPECT_EQ(rgb_at(after, EDGE), rgb_at(before, EDGE)) << what << ": the grey outline stays";
  EXPECT_NEAR(hue_difference(hue_of(rgb_at(after, RIM)), hue_of(RED)), 0, 5) << what;
  // Alpha must match exactly at every pixel, soft edges included. The ASSERT leaves this helper at
  // the first mismatch, which avoids thousands of messages, but the calling test goes on.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      ASSERT_EQ(alpha_at(after, {x, y}), alpha_at(before, {x, y}))
          << what << " at " << x << "," << y;
}

TEST_F(RecolourTest, MainColourTurnsTheBodyRedAndKeepsShadesOutlineAndTransparency)
{
  GObjectPtr<GdkPixbuf> before(fixture::two_colour_pixbuf());
  // A map is built from three things: the family found in the picture, the colour asked for and
  // the mode. It holds no pixels, so one map can be applied to several pictures, as the file test
  // further down does.
  ColourMap map(dominant_family(before.get()), RED, RecolourMode::MAIN_COLOUR);
  GObjectPtr<GdkPixbuf> after(recolour_pixbuf(before.get(), map));
  expect_red_body(before.get(), after.get(), "pixels");

  /* the gradient stays graded: lightness falls row by row as it did */
  double last = 2;
  // Walks down the middle column of the body. Neighbouring rows may round to the same colour, so
  // equality is allowed, and the small slack covers the rounding to 8 bits.
  for (int y = 7; y < 41; ++y) {
    double L = lightness_of(fixture::rgb_at(after.get(), {24, y}));
    EXPECT_LE(L, last + 1e-3) << "row " << y;
    last = L;
  }
}

/* The text of a template of the SVG fixture where colours stand: a colour
   token of any notation. */
std::regex only_colours_changed(const std::string &templ)
{
  // The characters with a meaning in a regular expression. Each is replaced by a backslash and
  // itself, so that the markup between two colours is matched literally: the dot in "0.5" becomes
  // "\." and matches only a dot.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string pattern;
  size_t start = 0;
  // Every @ of the template becomes one capture group and the text before it is escaped, so
  // fill="@" turns into fill="(#[0-9a-f]{6}|[a-z]+)". An @ that is not a colour place would
  // wrongly become a group too. The text after the last @ is added once the loop ends.
  for (size_t at; (at = templ.find('@', start)) != std::string::npos; start = at + 1)
    pattern += std::regex_replace(templ.substr(start, at - start), special, R"(\$&)") +
               "(#[0-9a-f]{6}|[a-z]+)";
  pattern += std::regex_replace(templ.substr(start), special, R"(\$&)");
  return std::regex(pattern);
}

TEST_F(RecolourTest, AnSvgChangesOnlyInItsColoursAndStillLoads)
{
  TempDir dir;
  const std::string svg = fixture::two_colour_svg();
  dir.write_file("box.svg", svg);
  ColourFamily family;
  std::string error;
  // The family comes from the file as it is drawn, while the recolouring below edits its text.
  // Both have to agree on the colours for the map to fit.
  ASSERT_TRUE(icon_family(dir.path("box.svg"), family, error)) << error;
  std::string bytes;
  ASSERT_TRUE(recolour_file(dir.path("box.svg"), ColourMap(family, RED, RecolourMode::MAIN_COLOUR),
                            bytes, error))
      << error;

  std::smatch tokens;
  // The match covers the whole text, so a changed blank, attribute or number anywhere outside the
  // colours fails. The groups point into bytes, which must not be altered while tokens is in use.
  ASSERT_TRUE(
      std::regex_match(bytes, tokens, only_colours_changed(fixture::two_colour_svg("@", "@", "@"))))
      << bytes;
  // Groups are numbered by their place in the text. The first two must have left the body's
  // greens, the fourth is the grey outline and must stay, and the first and third have to end as
  // the same colour.
  EXPECT_NE(tokens[1].str(), "#4caf50");
  EXPECT_NE(tokens[2].str(), "#2e7d32");
  EXPECT_EQ(tokens[4].str(), "#808080");
  EXPECT_EQ(tokens[1].str(), tokens[3].str());

  // The text check cannot tell whether the new colours are the right ones, so both versions are
  // rendered and go through the same pixel checks as a recoloured pixbuf.
  GObjectPtr<GdkPixbuf> before(load_bytes(svg)), after(load_bytes(bytes));
  ASSERT_TRUE(before && after);
  expect_red_body(before.get(), after.get(), "svg");
}

TEST_F(RecolourTest, WholeIconChangesEveryColourButGreys)
{
  struct Case {
    const char *what;
    guint32 outline;
    RecolourMode mode;
    bool outline_changes;
  };
  // The same brown outline appears in both modes: the whole icon takes it along, the main colour
  // alone leaves it, since its hue lies outside the green family of the body. The grey outline
  // stays even when the whole icon is asked for.
  const Case cases[] = {
      {"a grey outline in the whole icon", fixture::OUTLINE, RecolourMode::WHOLE_ICON, false},
      {"a brown outline in the whole icon", 0x8a5a2a, RecolourMode::WHOLE_ICON, true},
      {"a brown outline of another family", 0x8a5a2a, RecolourMode::MAIN_COLOUR, false},
      {"a blue outline in the whole icon", 0x3050c0, RecolourMode::WHOLE_ICON, true},
  };
  for (const Case &c : cases) {
    GObjectPtr<GdkPixbuf> before(fixture::two_colour_pixbuf(c.outline));
    ColourMap map(dominant_family(before.get()), RED, c.mode);
    GObjectPtr<GdkPixbuf> after(recolour_pixbuf(before.get(), map));
    guint32 edge = fixture::rgb_at(after.get(), fixture::EDGE);
    if (c.outline_changes) {
      EXPECT_NEAR(hue_difference(hue_of(edge), hue_of(RED)), 0, 5) << c.what << colour_hex(edge);
      // A recoloured outline must still be darker than the body. Painting everything in the flat
      // target colour would pass the hue check above but fail here.
      EXPECT_LT(lightness_of(edge), lightness_of(fixture::rgb_at(after.get(), fixture::TOP)))
          << c.what;
    } else {
      EXPECT_EQ(edge, c.outline) << c.what;
    }
    EXPECT_NEAR(hue_difference(hue_of(fixture::rgb_at(after.get(), fixture::TOP)), hue_of(RED)), 0,
                5)
        << c.what;
  }
}

TEST_F(RecolourTest, TargetsOfEveryKindKeepTheOrderOfShades)
{
  GObjectPtr<GdkPixbuf> before(fixture::two_colour_pixbuf());
  ColourFamily family = dominant_family(before.get());
  // Extreme targets leave little or no room for shades on one side, and greys have no hue to take
  // over. Black, white and yellow are where a map that merely shifts lightness would run out of
  // range.
  for (guint32 target : {0xffe680u, 0x101010u, 0xffffffu, 0x808080u, 0x0000ffu, 0x00ff00u}) {
    GObjectPtr<GdkPixbuf> after(
        recolour_pixbuf(before.get(), ColourMap(family, target, RecolourMode::MAIN_COLOUR)));
    guint32 top = fixture::rgb_at(after.get(), fixture::TOP);
    guint32 bottom = fixture::rgb_at(after.get(), fixture::BOTTOM);
    // Equality is allowed because shades may fall together near white or black; what must not
    // happen is that they swap.
    EXPECT_GE(lightness_of(top), lightness_of(bottom)) << colour_hex(target);
    // The three grey targets take this branch. Their hue means nothing, so the body is checked for
    // having lost its chroma instead.
    if (chroma_of(target) < 0.01)
      EXPECT_LT(chroma_of(top), 0.02) << colour_hex(target) << " gives a grey body";
    else
      EXPECT_NEAR(hue_difference(hue_of(top), hue_of(target)), 0, 5) << colour_hex(target);
  }
}

/* An SVG of a face over a darker (or lighter) back, a small spot of a
   third colour and a grey paper. */
std::string face_and_back(guint32 face, guint32 back, guint32 spot)
{
  // Later rectangles cover earlier ones. The face shows 1040 pixels less 16 for the spot, and the
  // back only the 192 that face and paper leave free, so the face is the main colour. The back
  // uses a fill attribute and the face a style, which exercises both notations and lets the test
  // find each by its text.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">\n"
         " <rect width=\"40\" height=\"30\" x=\"4\" y=\"4\" fill=\"" +
         colour_hex(back) +
         "\"/>\n"
         " <rect width=\"36\" height=\"8\" x=\"6\" y=\"8\" style=\"fill:#e4e4e4\"/>\n"
         " <rect width=\"40\" height=\"26\" x=\"4\" y=\"16\" style=\"fill:" +
         colour_hex(face) +
         "\"/>\n"
         " <rect width=\"4\" height=\"4\" x=\"22\" y=\"27\" fill=\"" +
         colour_hex(spot) + "\"/>\n</svg>\n";
}

TEST_F(RecolourTest, TheMainColourBecomesTheColourAskedAndShadesKeepTheirRelation)
{
  struct Case {
    const char *what;
    guint32 face, back, spot, target;
  };
  const Case cases[] = {
      {"a green body above a darker green, to red", 0x00c000, 0x006000, 0x00ff40, 0xff0000},
      {"a blue folder to its red variant's colour", 0x5294e2, 0x4877b1, 0x1d344f, 0xe25252},
      {"a blue folder to a light yellow", 0x5294e2, 0x4877b1, 0x1d344f, 0xffe680},
      {"a dark red with a lighter back, to teal", 0xa30002, 0xd04040, 0x600000, 0x16a085},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write_file("icon.svg", face_and_back(c.face, c.back, c.spot));
    ColourFamily family;
    std::string error, bytes;
    ASSERT_TRUE(icon_family(dir.path("icon.svg"), family, error)) << error;
    // The main colour is the exact colour of the face, not an average of the family. The exact
    // match with the target below depends on it.
    EXPECT_EQ(family.main, c.face) << c.what << ": the face covers the most";
    ASSERT_TRUE(recolour_file(dir.path("icon.svg"),
                              ColourMap(family, c.target, RecolourMode::MAIN_COLOUR), bytes, error))
        << error;
    EXPECT_NE(bytes.find("fill:" + colour_hex(c.target) + "\""), std::string::npos)
        << c.what << ": the colour asked for, exactly\n"
        << bytes;
    EXPECT_NE(bytes.find("fill:#e4e4e4"), std::string::npos) << c.what << ": the grey stays";
    std::smatch back;
    // Only the back has x="4" y="4" right before a fill attribute; the face shares its x but has
    // y="16". The group therefore holds the back's new colour.
    ASSERT_TRUE(std::regex_search(bytes, back, std::regex("x=\"4\" y=\"4\" fill=\"(#[0-9a-f]{6})")))
        << bytes;
    // Drops the # and reads the six hex digits as one packed number.
    guint32 shade = guint32(std::stoul(back[1].str().substr(1), nullptr, 16));
    OkLch face = rgb24_to_oklch(c.face), was = rgb24_to_oklch(c.back);
    OkLch target = rgb24_to_oklch(c.target), now = rgb24_to_oklch(shade);
    /* the same hue offset, the same ratio of chroma, the same place towards black or white */
    EXPECT_NEAR(hue_difference(now.h, target.h), hue_difference(was.h, face.h), 1.5) << c.what;
    // The back keeps its share of the face's chroma: with a face at 0.20, a back at 0.10 and a
    // target at 0.25, the new back should be at 0.125.
    double chroma = was.C * target.C / face.C;
    // When sRGB has no room for that chroma at the new lightness and hue, the conversion has cut
    // it down and the ratio cannot hold. The check is made only where at least 0.01 is to spare.
    if (max_in_gamut(now) > chroma + 0.01) {
      EXPECT_NEAR(now.C, chroma, 0.006) << c.what << ": " << colour_hex(shade);
    }
    // Black and white stay fixed and the face moves to the target, with straight lines between.
    // For a face at 0.6 and a target at 0.8, a back at 0.3 goes to 0.3 * 0.8 / 0.6 = 0.4 and one
    // at 0.8 to 0.8 + 0.2 * 0.2 / 0.4 = 0.9. The second branch runs only for a back lighter than
    // the face, so 1 - face.L is not zero there.
    double lightness = was.L <= face.L
                           ? was.L * target.L / face.L
                           : target.L + (was.L - face.L) * (1 - target.L) / (1 - face.L);
    EXPECT_NEAR(now.L, lightness, 0.004) << c.what << ": " << colour_hex(shade);
    EXPECT_EQ(now.L < target.L, was.L < face.L) << c.what << ": a darker back stays darker";

    /* asked for its own main colour, the file is the same, byte for byte */
    ASSERT_TRUE(recolour_file(dir.path("icon.svg"),
                              ColourMap(family, c.face, RecolourMode::MAIN_COLOUR), bytes, error));
    EXPECT_EQ(bytes, read_file(dir.path("icon.svg"))) << c.what;
  }

  /* a PNG in its own colour comes back as its own bytes, not encoded anew */
  TempDir dir;
  fixture::write_two_colour_png(dir.path("box.png"));
  ColourFamily family;
  std::string error, bytes;
  ASSERT_TRUE(icon_family(dir.path("box.png"), family, error)) << error;
  // The target is whatever main colour was found in the file, so the map has nothing to change.
  // Pixels that merely compare equal would not be enough, as the test compares the encoded bytes.
  ASSERT_TRUE(recolour_file(dir.path("box.png"),
                            ColourMap(family, family.main, RecolourMode::MAIN_COLOUR), bytes,
                            error));
  EXPECT_EQ(bytes, read_file(dir.path("box.png")));
}

/* Each colour the scanner finds becomes its opposite; a grey stays. */
guint32 opposite(guint32 rgb)
{
  // The inversion also sets the top byte, which the mask clears: 0x00ff00 gives 0xff00ff and red
  // gives 0x00ffff. The grey is the exception so that the cases can show what happens to a colour
  // the map leaves alone.
  return rgb == 0x808080 ? rgb : ~rgb & 0xffffff;
}

TEST_F(RecolourTest, EveryNotationOfAColourIsFoundAndNothingElse)
{
  struct Case {
    const char *what, *in, *out;
  };
  // A changed colour keeps its notation where it can: upper case stays upper case, rgb(),
  // percentages and hsl() stay as they are, and alpha is carried over. Short hex grows to full
  // length, so #0f08 becomes #ff00ff88, and names become hex. A colour mapped to itself keeps its
  // very text, so "grey" does not turn into "#808080".
  const Case cases[] = {
      {"fill", R"~(<path fill="#00ff00"/>)~", R"~(<path fill="#ff00ff"/>)~"},
      {"upper case hex", R"~(<path fill="#00FF00"/>)~", R"~(<path fill="#FF00FF"/>)~"},
      {"short hex", R"~(<path stroke="#0f0"/>)~", R"~(<path stroke="#ff00ff"/>)~"},
      {"hex with alpha", R"~(<path fill="#00ff0080"/>)~", R"~(<path fill="#ff00ff80"/>)~"},
      {"short hex with alpha", R"~(<path fill="#0f08"/>)~", R"~(<path fill="#ff00ff88"/>)~"},
      {"named colour", R"~(<path fill="Lime"/>)~", R"~(<path fill="#ff00ff"/>)~"},
      {"rgb()~", R"~(<path fill="rgb(0, 255, 0)"/>)~", R"~(<path fill="rgb(255, 0, 255)"/>)~"},
      {"rgb() in percent", R"~(<path fill="rgb(0%,100%,0%)"/>)~",
       R"~(<path fill="rgb(100%,0%,100%)"/>)~"},
      {"rgba()~", R"~(<path fill="rgba(0,255,0,0.5)"/>)~",
       R"~(<path fill="rgba(255,0,255,0.5)"/>)~"},
      {"hsl()~", R"~(<path fill="hsl(120, 100%, 50%)"/>)~",
       R"~(<path fill="hsl(300, 100%, 50%)"/>)~"},
      {"stop-color", R"~(<stop offset="1" stop-color="#00ff00"/>)~",
       R"~(<stop offset="1" stop-color="#ff00ff"/>)~"},
      {"flood and lighting colours", R"~(<feFlood flood-color="#00ff00" lighting-color="red"/>)~",
       R"~(<feFlood flood-color="#ff00ff" lighting-color="#00ffff"/>)~"},
      {"color", R"~(<g color="#00ff00"><path fill="currentColor"/></g>)~",
       R"~(<g color="#ff00ff"><path fill="currentColor"/></g>)~"},
      {"style attribute",
       R"~(<path style="opacity:0.5;fill:#00ff00;stroke:#808080;stroke-width:2"/>)~",
       R"~(<path style="opacity:0.5;fill:#ff00ff;stroke:#808080;stroke-width:2"/>)~"},
      {"style in single quotes", R"~(<path style='fill: rgb(0,255,0) !important'/>)~",
       R"~(<path style='fill: rgb(255,0,255) !important'/>)~"},
      {"style sheet",
       "<style>\n.a { fill: #00ff00; }\n/* #00ff00 */\n#b4 { stroke: green }\n</style>",
       "<style>\n.a { fill: #ff00ff; }\n/* #00ff00 */\n#b4 { stroke: #ff7fff }\n</style>"},
      {"style sheet in CDATA with media",
       "<style type=\"text/css\"><![CDATA[@media screen { .a { fill:#00ff00 } } "
       ".b>.c{stop-color:#0f0}]]></style>",
       "<style type=\"text/css\"><![CDATA[@media screen { .a { fill:#ff00ff } } "
       ".b>.c{stop-color:#ff00ff}]]></style>"},
      {"url with a fallback", R"~(<path fill="url(#abc) #00ff00"/>)~",
       R"~(<path fill="url(#abc) #ff00ff"/>)~"},
      {"url of an id like a colour", R"~(<path fill="url(#fff)" clip-path="url(#abc)"/>)~",
       R"~(<path fill="url(#fff)" clip-path="url(#abc)"/>)~"},
      {"ids, hrefs and names", R"~(<use id="red" href="#00ff00" class="green"/>)~",
       R"~(<use id="red" href="#00ff00" class="green"/>)~"},
      {"text and comments", "<text fill=\"none\">red #00ff00</text><!-- fill=\"#00ff00\" -->",
       "<text fill=\"none\">red #00ff00</text><!-- fill=\"#00ff00\" -->"},
      {"keywords", R"~(<path fill="none" stroke="inherit" color="transparent"/>)~",
       R"~(<path fill="none" stroke="inherit" color="transparent"/>)~"},
      {"an editor's page colour", R"~(<namedview pagecolor="#00ff00" inkscape:color="#00ff00"/>)~",
       R"~(<namedview pagecolor="#00ff00" inkscape:color="#00ff00"/>)~"},
      {"a character reference", R"~(<path fill="&#123;"/>)~", R"~(<path fill="&#123;"/>)~"},
      {"not hex", R"~(<path fill="#00ff0"/><path fill="#00ff00g"/>)~",
       R"~(<path fill="#00ff0"/><path fill="#00ff00g"/>)~"},
      {"a grey keeps its text", R"~(<path fill="grey" stroke="#808080"/>)~",
       R"~(<path fill="grey" stroke="#808080"/>)~"},
      {"unfinished markup", R"~(<path fill="#00ff00)~", R"~(<path fill="#ff00ff)~"},
  };
  // The whole string is compared, so each case also proves that nothing around the colour moved.
  // In the cases where input and output are equal, the text looks like a colour but stands where
  // none is meant, or is malformed.
  for (const Case &c : cases) EXPECT_EQ(map_svg_colours(c.in, opposite), c.out) << c.what;
}

TEST_F(RecolourTest, BrokenOrHostileTextComesBackWhole)
{
  // A scan that called itself for each open brace could run out of stack on 200000 of them.
  const std::string deep = std::string(200000, '{');
  // Here the colours stand in comments, CDATA, entities or broken constructs, or have too many or
  // far too long components. The rule is to give the text back untouched instead of repairing it
  // or cutting it off at the point where it breaks.
  const std::string texts[] = {
      "<",
      "<!-- fill=\"#00ff00\"",
      "<![CDATA[ fill=\"#00ff00\"",
      "<!DOCTYPE svg [ <!ENTITY c \"#00ff00\"> ",
      "<path fill='",
      "<path style=\"fill:rgb(0,255,0\"/>",
      "<path style=\"/* fill:#00ff00\"/>",
      "<style>.a{fill:",
      "<style>" + deep + "fill:#00ff00</style>",
      "<style>" + deep + "</style>",
      "<path fill=\"rgb(" + std::string(100000, '1') + ",0,0)\"/>",
      "<path fill=\"rgb(0 255 0 0 0 0)\"/>",
  };
  for (const std::string &text : texts)
    EXPECT_EQ(map_svg_colours(text, opposite), text) << text.substr(0, 60);
}

TEST_F(RecolourTest, TheColourEntryTakesHexAndNames)
{
  struct Case {
    const char *text;
    bool valid;
    guint32 rgb;
  };
  // Stricter than the SVG scanner: three or six hex digits after a #, or one name, with blanks
  // around it and either case allowed. Forms with alpha, rgb() and the keyword none are refused
  // here although they are legal in an SVG. Short hex doubles each digit, so #f80 is 0xff8800.
  const Case cases[] = {
      {"#ff0000", true, 0xff0000}, {" #FFE680 ", true, 0xffe680}, {"#f80", true, 0xff8800},
      {"orange", true, 0xffa500},  {"#ff00", false, 0},           {"#ff00000", false, 0},
      {"#gg0000", false, 0},       {"ff0000", false, 0},          {"", false, 0},
      {"#ff0000 x", false, 0},     {"rgb(1,2,3)", false, 0},      {"#ff000080", false, 0},
      {"none", false, 0},          {"orange red", false, 0},
  };
  for (const Case &c : cases) {
    guint32 rgb = 0;
    EXPECT_EQ(parse_colour_text(c.text, rgb), c.valid) << c.text;
    // The value is compared only for accepted text, so the test does not fix what rgb holds after
    // a refusal.
    if (c.valid) {
      EXPECT_EQ(rgb, c.rgb) << c.text;
    }
  }
}

TEST_F(RecolourTest, AFileComesBackInItsOwnFormatOrWithAReason)
{
  TempDir dir;
  fixture::write_two_colour_png(dir.path("box.png"));
  dir.write_file("box.svg", fixture::two_colour_svg());
  dir.write_file("grey.svg", fixture::two_colour_svg("#808080", "#404040", "#808080"));
  dir.write_file("text.svg", "just words");
  // The length is passed because the last byte is zero; built from the bare literal, the string
  // would end after three bytes.
  dir.write_file("packed.svg", std::string("\x1f\x8b\x08\x00", 4));
  // The name ends like a picture's, so the refusal has to come from what the entry is and not from
  // its extension. The FIFO below is harder: a plain blocking open for reading would wait for a
  // writer and hang the test.
  dir.mkdir("folder.png");
  hostile::make_fifo(dir.path("fifo.svg"));

  GObjectPtr<GdkPixbuf> source(fixture::two_colour_pixbuf());
  // One map serves both files, since the PNG and the SVG hold the same two-colour drawing as this
  // pixbuf.
  ColourMap map(dominant_family(source.get()), RED, RecolourMode::MAIN_COLOUR);
  std::string bytes, error;
  ASSERT_TRUE(recolour_file(dir.path("box.png"), map, bytes, error)) << error;
  GObjectPtr<GdkPixbuf> png(load_bytes(bytes));
  ASSERT_TRUE(png);
  EXPECT_EQ(gdk_pixbuf_get_width(png.get()), 48);
  expect_red_body(source.get(), png.get(), "png file");
  /* encoded as the writers encode: the same bytes as a save of these pixels */
  GCharPtr encoded;
  gsize length = 0;
  // The options must match those used by recolour_file: another compression level or an added text
  // chunk gives other bytes for the same pixels.
  gdk_pixbuf_save_to_buffer(png.get(), out_ptr(encoded), &length, "png", nullptr, "compression",
                            "9", nullptr);
  EXPECT_EQ(bytes, std::string(encoded.get(), length));

  ASSERT_TRUE(recolour_file(dir.path("box.svg"), map, bytes, error)) << error;
  EXPECT_THAT(bytes, HasSubstr("<svg"));
  EXPECT_NE(bytes, read_file(dir.path("box.svg")));

  ColourFamily none;
  // A picture of greys is read successfully and simply has no family: the return value tells
  // whether the file could be read, found tells whether there is a colour. Only the missing file
  // at the end makes the call itself fail.
  ASSERT_TRUE(icon_family(dir.path("grey.svg"), none, error)) << error;
  EXPECT_FALSE(none.found);
  // A map without a family must be harmless even in the mode that changes the most.
  ASSERT_TRUE(recolour_file(dir.path("grey.svg"), ColourMap(none, RED, RecolourMode::WHOLE_ICON),
                            bytes, error));
  EXPECT_EQ(bytes, read_file(dir.path("grey.svg"))) << "an icon of greys stays as it is";

  struct Refusal {
    const char *file, *reason;
  };
  const Refusal refusals[] = {
      {"text.svg", "neither an SVG nor a PNG"},  {"packed.svg", "compressed SVG"},
      {"folder.png", "is a folder, not a file"}, {"fifo.svg", "is a FIFO, not a file"},
      {"missing.svg", "No such file"},
  };
  for (const Refusal &r : refusals) {
    // Without the reset, a refusal that gave no reason could pass on the text left by the file
    // before.
    error.clear();
    EXPECT_FALSE(recolour_file(dir.path(r.file), map, bytes, error)) << r.file;
    EXPECT_THAT(error, HasSubstr(r.reason)) << r.file;
  }
  EXPECT_FALSE(icon_family(dir.path("missing.svg"), none, error));
}

TEST_F(RecolourTest, VariantsAreFoundByTheColourWordOfTheirNames)
{
  // The list holds near misses on purpose of the checks below: words that merely begin like a
  // colour or look like one (blackboard, nordic), a colour inside a longer one (deeporange), and
  // emblem-documents, which shares only its last word with the folders.
  const std::vector<std::string> names = {"folder",
                                          "folder-blue",
                                          "folder-orange",
                                          "folder-deeporange",
                                          "folder-documents",
                                          "folder-blue-documents",
                                          "folder-orange-documents",
                                          "folder-music",
                                          "folder-nordic",
                                          "user-home",
                                          "user-blue-home",
                                          "user-red-home",
                                          "network-workgroup",
                                          "folder-blackboard",
                                          "emblem-documents"};
  struct Case {
    const char *what;
    std::vector<std::string> selected;
    std::vector<std::string> colours;
    /* per selected icon: where the word sits, its own colour, its variants */
    std::vector<int> words;
    std::vector<std::string> own;
    std::vector<std::map<std::string, std::string>> variants;
  };
  // The word index counts the parts between dashes from 0. For a name without a colour it is where
  // the word would be inserted: "user-home" gives 1 because of "user-blue-home". With no variants
  // it is -1. An icon's own colour is not among its variants, and the colours offered are those of
  // all selected icons together, so blue appears in the first case only through "folder".
  const Case cases[] = {
      {"a coloured name and its plain alias",
       {"folder-blue", "folder"},
       {"orange", "deeporange", "blue"},
       {1, 1},
       {"blue", ""},
       {{{"orange", "folder-orange"}, {"deeporange", "folder-deeporange"}},
        {{"blue", "folder-blue"},
         {"orange", "folder-orange"},
         {"deeporange", "folder-deeporange"}}}},
      {"the colour word inside the name",
       {"folder-documents", "folder-blue-documents"},
       {"orange", "blue"},
       {1, 1},
       {"", "blue"},
       {{{"blue", "folder-blue-documents"}, {"orange", "folder-orange-documents"}},
        {{"orange", "folder-orange-documents"}}}},
      {"another family of names",
       {"user-home"},
       {"red", "blue"},
       {1},
       {""},
       {{{"blue", "user-blue-home"}, {"red", "user-red-home"}}}},
      {"no variants",
       {"folder-music", "network-workgroup", "folder-blackboard"},
       {},
       {-1, -1, -1},
       {"", "", ""},
       {{}, {}, {}}},
  };
  for (const Case &c : cases) {
    ColourVariants found = find_colour_variants(names, c.selected);
    EXPECT_EQ(found.colours, c.colours) << c.what;
    // The sizes must agree before the loop indexes the results, which come in the order of the
    // selection.
    ASSERT_EQ(found.icons.size(), c.selected.size()) << c.what;
    for (size_t i = 0; i < c.selected.size(); ++i) {
      EXPECT_EQ(found.icons[i].name, c.selected[i]) << c.what;
      EXPECT_EQ(found.icons[i].word, c.words[i]) << c.what << ": " << c.selected[i];
      EXPECT_EQ(found.icons[i].own_colour, c.own[i]) << c.what << ": " << c.selected[i];
      EXPECT_EQ(found.icons[i].names, c.variants[i]) << c.what << ": " << c.selected[i];
    }
  }
  // Compound words count as colours as a whole, but a word that only starts with one does not.
  EXPECT_TRUE(is_colour_word("paleorange"));
  EXPECT_FALSE(is_colour_word("nordic"));
  EXPECT_FALSE(is_colour_word("blackboard"));
  EXPECT_GT(lightness_of(colour_word_rgb("orange")), lightness_of(colour_word_rgb("darkorange")));
}

}  // namespace
