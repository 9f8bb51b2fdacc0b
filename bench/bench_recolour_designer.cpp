/* How close a recolour comes to the colour variants that a theme's designers
   drew.  Papirus draws its folders in many colours; its blue folders are
   recoloured to each chromatic variant's own main colour, every size from
   its own file, and compared with the designer's files pixel by pixel in
   CIELAB (CIEDE2000, pixels more than half opaque in both), beside two
   peers in the same run: replacing the main colour's hex in the text (sed)
   and turning every hue by the same angle (hue rotation).  Then what must not
   change: alpha, greys, and every icon of the theme's Places recoloured to
   its own main colour; and how far two sizes of one icon drawn apart
   (Tango's scalable SVG and its 22 px PNG) differ before and after.
   Last, the small sizes that elementary-xfce draws as emblems of another
   colour than its folders.
   bench/bench_recolour_designer [Papirus folder] [Tango folder] [elementary-xfce folder] */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "colour/colour_difference.h"
#include "colour/colour_space.h"
#include "colour/recolour.h"
#include "colour/svg_colours.h"
#include "io/safe_read.h"
#include "util/glib_holders.h"

namespace {

const char *const NAMES[] = {"folder-@", "folder-@-documents", "folder-@-download", "user-@-home",
                             "folder-@-music"};
const int SIZES[] = {16, 22, 24, 32, 48, 64};
/* a variant whose main colour has less OkLCh chroma is a grey or nearly one */
constexpr double CHROMATIC = 0.09;

/* A picture's colours and opacities, row by row. */
struct Picture {
  int width = 0, height = 0;
  std::vector<guint32> rgb;
  std::vector<int> alpha;
};

Picture picture_of(const GdkPixbuf *p)
{
  Picture out;
  out.width = gdk_pixbuf_get_width(p);
  out.height = gdk_pixbuf_get_height(p);
  const int channels = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
  const guchar *pixels = gdk_pixbuf_read_pixels(p);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const guchar *px = pixels + y * stride + x * channels;
      out.rgb.push_back(guint32(px[0]) << 16 | guint32(px[1]) << 8 | px[2]);
      out.alpha.push_back(channels == 4 ? px[3] : 255);
    }
  return out;
}

/* The bytes of an SVG or PNG drawn to fit side by side pixels. */
Picture render(const std::string &bytes, int side)
{
  bool png = bytes.compare(0, 4, "\x89PNG") == 0;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(png ? "png" : "svg", nullptr));
  if (!png)
    g_signal_connect(loader.get(), "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader *l, int, int, gpointer data) {
                       gdk_pixbuf_loader_set_size(l, GPOINTER_TO_INT(data), GPOINTER_TO_INT(data));
                     }),
                     GINT_TO_POINTER(side));
  gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar *>(bytes.data()),
                          bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf *p = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return p ? picture_of(p) : Picture();
}

std::string file_bytes(const std::string &path)
{
  std::string bytes;
  read_regular_file(path.c_str(), SVG_FILE_LIMIT, bytes, nullptr);
  return bytes;
}

/* The colour that covers most of the picture's opaque area. */
guint32 largest_colour(const Picture &p)
{
  std::map<guint32, int> area;
  for (size_t i = 0; i < p.rgb.size(); ++i)
    if (p.alpha[i] == 255) ++area[p.rgb[i]];
  guint32 best = 0;
  int most = -1;
  for (auto &[rgb, count] : area)
    if (count > most) {
      best = rgb;
      most = count;
    }
  return best;
}

/* The ΔE2000 of each pixel more than half opaque in both. */
std::vector<double> differences(const Picture &a, const Picture &b)
{
  std::vector<double> out;
  if (a.rgb.size() != b.rgb.size()) return out;
  for (size_t i = 0; i < a.rgb.size(); ++i)
    if (a.alpha[i] > 127 && b.alpha[i] > 127) out.push_back(delta_e_2000(a.rgb[i], b.rgb[i]));
  return out;
}

double mean(const std::vector<double> &v)
{
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

double percentile(std::vector<double> v, double p)
{
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1);
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

/* One way of recolouring one size's file of an icon whose picture on view
   is shown: the bytes it writes. */
using Method = std::function<std::string(const std::string &shown, const std::string &path,
                                         guint32 main, guint32 target)>;

/* as a save does */
std::string by_ikonel(const std::string &shown, const std::string &path, guint32, guint32 target)
{
  ColourFamily icon, own;
  std::string error, bytes;
  if (!icon_family(shown, icon, error) || !icon_family(path, own, error)) return std::string();
  recolour_file(path, ColourMap(size_family(icon, own), target, RecolourMode::MAIN_COLOUR), bytes,
                error);
  return bytes;
}

std::string by_sed(const std::string &, const std::string &path, guint32 main, guint32 target)
{
  return map_svg_colours(file_bytes(path), [=](guint32 rgb) { return rgb == main ? target : rgb; });
}

std::string by_hue_rotation(const std::string &, const std::string &path, guint32 main,
                            guint32 target)
{
  const double turn = hue_difference(rgb24_to_oklch(target).h, rgb24_to_oklch(main).h);
  return map_svg_colours(file_bytes(path), [=](guint32 rgb) {
    OkLch c = rgb24_to_oklch(rgb);
    if (c.C < 0.02) return rgb;
    c.h = std::fmod(c.h + turn + 360, 360);
    return oklch_to_rgb24(c);
  });
}

struct Totals {
  std::vector<double> means, p95s;
  std::vector<double> pixels; /* every pixel of every case */
  double worst_face = 0;
  int beats_sed = 0, beats_rotation = 0;
};

struct Variant {
  std::string colour;
  guint32 main;
};

/* The chromatic variants that have every one of the five folders. */
std::vector<Variant> chromatic_variants(const std::string &theme)
{
  std::vector<Variant> out;
  GDirPtr dir(g_dir_open((theme + "/48x48/places").c_str(), 0, nullptr));
  if (!dir) return out;
  std::vector<std::string> colours;
  while (const char *entry = g_dir_read_name(dir.get())) {
    const char *end = g_strrstr(entry, ".svg");
    if (!g_str_has_prefix(entry, "folder-") || !end || end[4]) continue;
    std::string word(entry + 7, end);
    if (word == "blue" || word.find('-') != std::string::npos) continue;
    bool all = true;
    for (const char *name : NAMES) {
      std::string n = name;
      n.replace(n.find('@'), 1, word);
      all &= g_file_test((theme + "/48x48/places/" + n + ".svg").c_str(), G_FILE_TEST_EXISTS);
    }
    if (all) colours.push_back(word);
  }
  std::sort(colours.begin(), colours.end());
  for (const std::string &word : colours) {
    guint32 main =
        largest_colour(render(file_bytes(theme + "/48x48/places/folder-" + word + ".svg"), 48));
    if (rgb24_to_oklch(main).C >= CHROMATIC) out.push_back({word, main});
  }
  return out;
}

std::string named(const char *pattern, const std::string &colour)
{
  std::string n = pattern;
  return n.replace(n.find('@'), 1, colour);
}

void designer_table(const std::string &theme)
{
  std::vector<Variant> variants = chromatic_variants(theme);
  const guint32 blue =
      largest_colour(render(file_bytes(theme + "/48x48/places/folder-blue.svg"), 48));
  printf("Papirus: %zu chromatic variants, 5 folders, sizes 16-64 px; blue's main colour %s\n",
         variants.size(), colour_hex(blue).c_str());
  printf("%-11s %-8s | %-19s | %-19s | %-19s | %s\n", "variant", "main", "ikonel mean / p95",
         "sed-main mean / p95", "rotation mean / p95", "ikonel face ΔE (max)");
  const Method methods[] = {by_ikonel, by_sed, by_hue_rotation};
  Totals totals[3];
  int cases = 0, alpha_changed = 0, greys_changed = 0;
  for (const Variant &v : variants) {
    double variant_mean[3] = {}, variant_p95[3] = {}, variant_face = 0;
    int variant_cases = 0;
    for (const char *name : NAMES)
      for (int side : SIZES) {
        std::string folder =
            theme + "/" + std::to_string(side) + "x" + std::to_string(side) + "/places/";
        std::string from = folder + named(name, "blue") + ".svg";
        std::string shown = theme + "/48x48/places/" + named(name, "blue") + ".svg";
        Picture designer = render(file_bytes(folder + named(name, v.colour) + ".svg"), side);
        Picture original = render(file_bytes(from), side);
        if (designer.rgb.empty() || original.rgb.empty()) continue;
        double case_mean[3];
        for (int m = 0; m < 3; ++m) {
          Picture made = render(methods[m](shown, from, blue, v.main), side);
          std::vector<double> d = differences(made, designer);
          case_mean[m] = mean(d);
          totals[m].means.push_back(case_mean[m]);
          totals[m].p95s.push_back(percentile(d, 0.95));
          totals[m].pixels.insert(totals[m].pixels.end(), d.begin(), d.end());
          variant_mean[m] += case_mean[m];
          variant_p95[m] += totals[m].p95s.back();
          if (m) continue;
          for (size_t i = 0; i < made.rgb.size() && i < original.rgb.size(); ++i) {
            alpha_changed += made.alpha[i] != original.alpha[i];
            guint32 o = original.rgb[i];
            bool grey = (o >> 16 & 0xff) == (o >> 8 & 0xff) && (o >> 8 & 0xff) == (o & 0xff);
            greys_changed += original.alpha[i] == 255 && grey && made.rgb[i] != o;
            if (original.alpha[i] == 255 && o == blue)
              variant_face = std::max(variant_face, delta_e_2000(made.rgb[i], v.main));
          }
        }
        totals[0].beats_sed += case_mean[0] < case_mean[1];
        totals[0].beats_rotation += case_mean[0] < case_mean[2];
        ++variant_cases;
        ++cases;
      }
    totals[0].worst_face = std::max(totals[0].worst_face, variant_face);
    double n = std::max(variant_cases, 1);
    printf("%-11s %s | %8.2f / %8.2f | %8.2f / %8.2f | %8.2f / %8.2f | %.2f\n", v.colour.c_str(),
           colour_hex(v.main).c_str(), variant_mean[0] / n, variant_p95[0] / n, variant_mean[1] / n,
           variant_p95[1] / n, variant_mean[2] / n, variant_p95[2] / n, variant_face);
  }
  printf("%-20s | %8.2f / %8.2f | %8.2f / %8.2f | %8.2f / %8.2f | %.2f\n", "all",
         mean(totals[0].means), mean(totals[0].p95s), mean(totals[1].means), mean(totals[1].p95s),
         mean(totals[2].means), mean(totals[2].p95s), totals[0].worst_face);
  printf("%-20s | %8.2f / %8.2f | %8.2f / %8.2f | %8.2f / %8.2f |\n", "all pixels pooled",
         mean(totals[0].pixels), percentile(totals[0].pixels, 0.95), mean(totals[1].pixels),
         percentile(totals[1].pixels, 0.95), mean(totals[2].pixels),
         percentile(totals[2].pixels, 0.95));
  printf("(a row: the mean over its cases of each case's mean and 95th percentile)\n");
  printf("ikonel nearer the designer than sed-main in %d of %d cases, than hue rotation in %d\n",
         totals[0].beats_sed, cases, totals[0].beats_rotation);
  printf("pixels whose alpha changed: %d; opaque grey pixels that changed: %d\n", alpha_changed,
         greys_changed);
}

/* Every file of every size folder of Places recoloured to its own main colour. */
void identity_count(const std::string &theme)
{
  int files = 0, changed = 0, failed = 0;
  GDirPtr top(g_dir_open(theme.c_str(), 0, nullptr));
  if (!top) return;
  while (const char *size = g_dir_read_name(top.get())) {
    std::string folder = theme + "/" + size + "/places";
    GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
    if (!dir) continue;
    while (const char *entry = g_dir_read_name(dir.get())) {
      std::string path = folder + "/" + entry;
      if (!g_str_has_suffix(entry, ".svg") && !g_str_has_suffix(entry, ".png")) continue;
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) continue;
      ColourFamily family;
      std::string error, bytes;
      ++files;
      if (!icon_family(path, family, error)) {
        ++failed;
        continue;
      }
      if (!family.found) continue;
      guint32 own = family.main;
      if (!recolour_file(path, ColourMap(family, own, RecolourMode::MAIN_COLOUR), bytes, error))
        ++failed;
      else
        changed += bytes != file_bytes(path);
    }
  }
  printf(
      "Places of %s recoloured to each file's own main colour: %d of %d files changed (%d "
      "unreadable)\n",
      theme.c_str(), changed, files, failed);
}

double mean_chroma(const Picture &p, const Picture &mask)
{
  double sum = 0;
  int n = 0;
  for (size_t i = 0; i < p.rgb.size() && i < mask.rgb.size(); ++i)
    if (p.alpha[i] > 127 && mask.alpha[i] > 127) {
      Lab lab = rgb24_to_lab(p.rgb[i]);
      sum += std::hypot(lab.a, lab.b);
      ++n;
    }
  return n ? sum / n : 0;
}

/* Tango's scalable SVG against its 22 px PNG of the same icon. */
void sizes_table(const std::string &theme, guint32 target)
{
  std::vector<double> before, after, gap_before, gap_after;
  GDirPtr dir(g_dir_open((theme + "/22x22/places").c_str(), 0, nullptr));
  if (!dir) return;
  while (const char *entry = g_dir_read_name(dir.get())) {
    if (!g_str_has_suffix(entry, ".png")) continue;
    std::string name(entry, strlen(entry) - 4);
    std::string png = theme + "/22x22/places/" + entry;
    std::string svg = theme + "/scalable/places/" + name + ".svg";
    if (!g_file_test(svg.c_str(), G_FILE_TEST_EXISTS)) continue;
    Picture p = render(file_bytes(png), 22), s = render(file_bytes(svg), 22);
    Picture rp = render(by_ikonel(svg, png, 0, target), 22);
    Picture rs = render(by_ikonel(svg, svg, 0, target), 22);
    if (rp.rgb.empty() || rs.rgb.empty()) continue;
    before.push_back(mean(differences(s, p)));
    after.push_back(mean(differences(rs, rp)));
    gap_before.push_back(mean_chroma(s, p) - mean_chroma(p, s));
    gap_after.push_back(mean_chroma(rs, rp) - mean_chroma(rp, rs));
  }
  printf("Tango Places, %zu icons, scalable SVG against the 22 px PNG, recoloured to %s:\n",
         before.size(), colour_hex(target).c_str());
  printf(
      "  mean ΔE2000 between them %.2f before, %.2f after; chroma gap (C*ab, SVG - PNG) %+.2f "
      "before, %+.2f after\n",
      mean(before), mean(after), mean(gap_before), mean(gap_after));
}

/* The least ΔE2000 from colour among the pixels of p more than half opaque. */
double nearest(const Picture &p, guint32 colour)
{
  double least = 1e9;
  for (size_t i = 0; i < p.rgb.size(); ++i)
    if (p.alpha[i] > 127) least = std::min(least, delta_e_2000(p.rgb[i], colour));
  return least;
}

/* elementary-xfce's Places, every size of each folder icon recoloured as
   the one family of its 48 px picture maps it and as each size's own: the
   sizes whose picture has colour yet never shows the colour asked for. */
void emblem_sizes(const std::string &theme, guint32 target)
{
  const char *const sizes[] = {"16", "22", "24", "32", "48", "64", "96", "128"};
  int files = 0, one_family = 0, own_family = 0;
  GDirPtr dir(g_dir_open((theme + "/places/48").c_str(), 0, nullptr));
  if (!dir) return;
  while (const char *entry = g_dir_read_name(dir.get())) {
    std::string shown = theme + "/places/48/" + entry;
    if (!g_str_has_prefix(entry, "folder") || !g_str_has_suffix(entry, ".png") ||
        g_file_test(shown.c_str(), G_FILE_TEST_IS_SYMLINK))
      continue;
    ColourFamily icon;
    std::string error, bytes;
    if (!icon_family(shown, icon, error) || !icon.found) continue;
    for (const char *size : sizes) {
      std::string path = theme + "/places/" + size + "/" + entry;
      ColourFamily own;
      if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) || !icon_family(path, own, error) ||
          !own.found)
        continue;
      ++files;
      const int side = atoi(size);
      recolour_file(path, ColourMap(icon, target, RecolourMode::MAIN_COLOUR), bytes, error);
      one_family += nearest(render(bytes, side), target) > 2;
      recolour_file(path, ColourMap(size_family(icon, own), target, RecolourMode::MAIN_COLOUR),
                    bytes, error);
      own_family += nearest(render(bytes, side), target) > 2;
    }
  }
  printf(
      "elementary-xfce Places, folders recoloured to %s: sizes that never show it (ΔE > 2): "
      "%d of %d with one family for all sizes, %d with each size's own\n",
      colour_hex(target).c_str(), one_family, files, own_family);
}

}  // namespace

int main(int argc, char **argv)
{
  const std::string papirus = argc > 1 ? argv[1] : "/usr/share/icons/Papirus";
  const std::string tango = argc > 2 ? argv[2] : "/usr/share/icons/Tango";
  designer_table(papirus);
  /* a target more colourful than the icon, and one as colourful */
  sizes_table(tango, 0xe25252);
  sizes_table(tango, oklch_to_rgb24({0.70, 0.09, 25}));
  emblem_sizes(argc > 3 ? argv[3] : "/usr/share/icons/elementary-xfce", 0xe25252);
  identity_count(papirus);
  return 0;
}
