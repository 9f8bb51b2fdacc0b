/* Recoloured icons and colour variants saved by both methods: what GTK 3's
   lookup in another process shows at every size and scale, every size made
   from its own picture, the SVG changed only where it holds a colour. */
#include <sys/stat.h>

#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>

#include "colour/colour_difference.h"
#include "colour/colour_space.h"
#include "io/originals.h"
#include "io/user_dirs.h"
#include "recolour_fixture.h"
#include "save/replacement.h"
#include "save/save_run.h"
#include "support.h"
#include "theme/index_writer.h"
#include "util/glib_holders.h"

namespace {

// Both the text given to the save and the hue expected afterwards are derived from this value.
constexpr guint32 TARGET = 0xff0000;

/* The fixture's drawing with its rim, outline and graded body each a whole
   number of pixels at n px (at 48 px it is the fixture's own PNG). */
GdkPixbuf *two_colour_at(int n)
{
  if (n == 48) return fixture::two_colour_pixbuf();
  GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, n, n);
  // A new pixbuf holds whatever was in memory. Filling it with 0 makes it fully transparent, and
  // the outer margin, which the loops never touch, stays so.
  gdk_pixbuf_fill(p, 0);
  // m is the width of the margin and of the outline; first and last are the outer rows and columns
  // of the body. At 16 px they are 1, 3 and 12: row 0 is margin, row 1 rim, row 2 outline, rows 3
  // to 12 body. At 32 px they are 2, 5 and 26. The sizes should be multiples of 16.
  const int m = n / 16, first = 2 * m + 1, last = n - 2 * m - 2;
  for (int y = m; y < n - m; ++y)
    for (int x = m; x < n - m; ++x) {
      bool rim = x == m || y == m || x == n - 1 - m || y == n - 1 - m;
      // The outline is what lies inside the one-pixel rim and outside the body. Excluding the rim
      // first matters, as rim pixels also satisfy the second half.
      bool edge = !rim && (x < first || y < first || x > last || y > last);
      // The body is graded from BODY in row first (share 0) to SHADE in row last (share 1). The
      // conversion to double is essential there: a whole-number division would give 0 in all rows
      // but the last.
      if (rim)
        fixture::put(p, x, y, fixture::BODY, 102);
      else if (edge)
        fixture::put(p, x, y, fixture::OUTLINE, 255);
      else
        fixture::put(
            p, x, y,
            fixture::mix(fixture::BODY, fixture::SHADE, double(y - first) / (last - first)), 255);
    }
  return p;
}

/* Where to look in a picture of n px that GTK drew from a PNG or the SVG. */
struct Points {
  fixture::Point top, bottom, edge, rim, margin;
};
Points points_of(int n, bool svg)
{
  // An SVG is one drawing scaled evenly, so the 48 px points are scaled with it: at 96 px x = 24
  // becomes 48. The PNGs are drawn anew for their size, with other proportions, and need the
  // formula below.
  if (svg) {
    auto at = [n](fixture::Point p) { return fixture::Point{p.x * n / 48, p.y * n / 48}; };
    return {at(fixture::TOP), at(fixture::BOTTOM), at(fixture::EDGE), at(fixture::RIM),
            at(fixture::MARGIN)};
  }
  // Top and bottom lie one row inside the ends of the body, clear of the outline. At 16 px they
  // are (8, 4) and (8, 11), with the edge at (2, 8) and the rim at (1, 8).
  const int m = n / 16;
  return {{n / 2, 2 * m + 2}, {n / 2, n - 2 * m - 3}, {m + 1, n / 2}, {m, n / 2}, {0, 0}};
}

/* A theme of the two-colour icon "folder": PNGs at 16, 16@2 and 48, the
   SVG in scalable, an alias of it in every folder, and a folder without it. */
void make_theme(const TempDir &root, const std::string &at)
{
  // The scalable folder covers 8 to 512 px, which gives the lookup something to find at sizes such
  // as 96 where no PNG matches. The fixed folders each stand for a single size and scale.
  root.write_file(at + "/index.theme",
                  "[Icon Theme]\nName=Two\nDirectories=16x16/places,16x16@2/places,22x22/places,"
                  "48x48/places,scalable/places\n\n"
                  "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                  "[16x16@2/places]\nSize=16\nScale=2\nContext=Places\nType=Fixed\n\n"
                  "[22x22/places]\nSize=22\nContext=Places\nType=Fixed\n\n"
                  "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
                  "[scalable/places]\nSize=48\nMinSize=8\nMaxSize=512\nContext=Places\n"
                  "Type=Scalable\n");
  // The number is the pixel size, so 16x16@2 gets 32 px: size 16 times scale 2. The first pair
  // spells out its type for the ones after it.
  for (auto [dir, n] : {std::pair<const char *, int>{"16x16/places", 16},
                        {"16x16@2/places", 32},
                        {"48x48/places", 48}}) {
    root.mkdir(at + "/" + dir);
    GObjectPtr<GdkPixbuf> p(two_colour_at(n));
    gdk_pixbuf_save(p.get(), root.path(at + "/" + dir + "/folder.png").c_str(), "png", nullptr,
                    nullptr);
    // The link names its target without a folder, so it still holds when the link and its target
    // are taken to another theme.
    root.symlink(at + "/" + dir + "/inode-directory.png", "folder.png");
  }
  root.write_file(at + "/scalable/places/folder.svg", fixture::two_colour_svg());
  root.symlink(at + "/scalable/places/inode-directory.svg", "folder.svg");
  root.png(at + "/22x22/places/user-home.png", 22, 22, 0x808080ff);
}

/* What GTK found for a name at a size and scale, and the picture it drew. */
struct Seen {
  // The path of the file the lookup chose; its suffix later decides which layout of points
  // applies.
  std::string file;
  GObjectPtr<GdkPixbuf> picture;
};
using Key = std::tuple<std::string, int, int>;

std::map<Key, Seen> desktop_lookup(const std::string &theme, const std::vector<std::string> &more,
                                   const std::vector<std::string> &names, const TempDir &scratch)
{
  static int round = 0;
  std::string shots = scratch.path("shots-" + std::to_string(++round));
  g_mkdir_with_parents(shots.c_str(), 0755);
  std::string program = test_script("icon_table.py");
  GCharPtr parent(g_path_get_dirname(theme.c_str()));
  GCharPtr theme_name(g_path_get_basename(theme.c_str()));
  std::string search = parent.get();
  for (const std::string &folder : more) search += ":" + folder;
  std::vector<std::string> args = {"/usr/bin/python3", program, "--save",   shots,
                                   theme_name.get(),   search,  "16,48,96", "1,2"};
  args.insert(args.end(), names.begin(), names.end());
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  GCharPtr out, err;
  gint status = 0;
  std::map<Key, Seen> seen;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, out_ptr(out),
                    out_ptr(err), &status, nullptr)) {
    ADD_FAILURE() << "the lookup did not start";
    return seen;
  }
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err.get();
  std::istringstream lines(out.get());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    int size = 0, scale = 0;
    Seen s;
    words >> name >> size >> scale >> s.file;
    std::string shot =
        shots + "/" + name + "-" + std::to_string(size) + "-" + std::to_string(scale) + ".png";
    s.picture.reset(gdk_pixbuf_new_from_file(shot.c_str(), nullptr));
    seen[{name, size, scale}] = std::move(s);
  }
  EXPECT_EQ(seen.size(), names.size() * 6) << err.get();
  return seen;
}

/* The least ΔE2000 from colour of the opaque pixels of p. */
double nearest_difference(GdkPixbuf *p, guint32 colour)
{
  double least = G_MAXDOUBLE;
  for (int y = 0; y < gdk_pixbuf_get_height(p); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(p); ++x)
      if (fixture::alpha_at(p, {x, y}) == 255)
        least = std::min(least, delta_e_2000(fixture::rgb_at(p, {x, y}), colour));
  return least;
}

double hue_at(GdkPixbuf *p, fixture::Point at)
{
  return rgb24_to_oklch(fixture::rgb_at(p, at)).h;
}
double lightness_at(GdkPixbuf *p, fixture::Point at)
{
  return rgb24_to_oklch(fixture::rgb_at(p, at)).L;
}
bool close_rgb(guint32 a, guint32 b)
{
  // Goes through blue, green and red at shifts 0, 8 and 16 and allows 2 levels each: 0x808080
  // matches 0x82807e but not 0x838080. The conversion to int is needed because an unsigned
  // difference below zero would wrap to a huge number.
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) return false;
  return true;
}

/* At every size and scale the body has the target's hue and its darker
   shade stays darker; the outline, the rim's and the margin's opacity stay. */
void expect_recoloured(const std::map<Key, Seen> &before, const std::map<Key, Seen> &after)
{
  const double target_hue = rgb24_to_oklch(TARGET).h;
  for (const auto &[key, was] : before) {
    SCOPED_TRACE(std::get<0>(key) + " at " + std::to_string(std::get<1>(key)) + "@" +
                 std::to_string(std::get<2>(key)));
    // Throws when the later lookup has no entry for this key, which fails the test.
    const Seen &now = after.at(key);
    ASSERT_TRUE(was.picture && now.picture) << now.file;
    GdkPixbuf *a = was.picture.get(), *b = now.picture.get();
    // One set of points is used for both pictures, so they must have the same size before any
    // pixel is compared.
    ASSERT_EQ(gdk_pixbuf_get_width(a), gdk_pixbuf_get_width(b));
    Points p = points_of(gdk_pixbuf_get_width(b), g_str_has_suffix(now.file.c_str(), ".svg"));
    EXPECT_LT(std::abs(hue_difference(hue_at(b, p.top), target_hue)), 5.0) << now.file;
    // The darker shade gets 10 degrees instead of 5: in a dark colour one level of rounding in a
    // channel turns the hue further.
    EXPECT_LT(std::abs(hue_difference(hue_at(b, p.bottom), target_hue)), 10.0) << now.file;
    EXPECT_LT(lightness_at(b, p.bottom), lightness_at(b, p.top) - 0.03) << now.file;
    // A small tolerance, since the picture shown may have been drawn from an SVG and not read
    // pixel by pixel.
    EXPECT_TRUE(close_rgb(fixture::rgb_at(a, p.edge), fixture::rgb_at(b, p.edge)))
        << std::hex << fixture::rgb_at(a, p.edge) << " became " << fixture::rgb_at(b, p.edge);
    EXPECT_NEAR(fixture::alpha_at(b, p.rim), fixture::alpha_at(a, p.rim), 2);
    EXPECT_EQ(fixture::alpha_at(b, p.margin), 0);
    EXPECT_EQ(fixture::alpha_at(b, p.top), 255);
  }
}

/* The SVG text with its colour values taken out. */
std::string without_colours(const std::string &svg)
{
  // Only hex colours of six digits are cut down to #. Two texts that are equal afterwards can
  // differ in nothing but those values.
  return std::regex_replace(svg, std::regex("#[0-9a-fA-F]{6}"), "#");
}

/* The user's data folder, for the user's copy, while the object lives. */
class ScopedDataHome {
 public:
  // The variable is changed for the whole process, and the lookup process started later inherits
  // it. Create the object before asking for overlay_root, and keep it until the last lookup.
  explicit ScopedDataHome(const std::string &folder)
  {
    const char *was = g_getenv("XDG_DATA_HOME");
    if (was) was_ = was;
    g_setenv("XDG_DATA_HOME", folder.c_str(), TRUE);
  }
  ~ScopedDataHome()
  {
    // A variable that was not set has to be removed again; setting it to an empty text would be a
    // different state.
    if (was_)
      g_setenv("XDG_DATA_HOME", was_->c_str(), TRUE);
    else
      g_unsetenv("XDG_DATA_HOME");
  }

 private:
  // Empty when the variable was not set, as opposed to set to an empty text.
  std::optional<std::string> was_;
};

struct MethodCase {
  const char *what;
  bool method_one;
  bool users_copy;
};
// The three places a save can go to: a new theme, the theme itself, and a copy in the user's data
// folder. The last two differ only in the destination given to the save.
const MethodCase method_cases[] = {
    {.what = "Method One", .method_one = true, .users_copy = false},
    {.what = "Method Two in place", .method_one = false, .users_copy = false},
    {.what = "Method Two into the user's copy", .method_one = false, .users_copy = true},
};

class RecolourSaveTest : public LogCheckedTest {};

TEST_F(RecolourSaveTest, EverySizeIsRecolouredFromItsOwnPictureAsTheDesktopShowsIt)
{
  const std::vector<std::string> names = {"folder", "inode-directory"};
  for (const MethodCase &c : method_cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    make_theme(root, "themes/Two");
    std::string theme = root.path("themes/Two");
    std::map<Key, Seen> before = desktop_lookup(theme, {}, names, root);

    SaveInputs inputs;
    inputs.method_one = c.method_one;
    inputs.theme = theme;
    inputs.context = "Places";
    std::string shown = theme;
    if (c.method_one) shown = root.path("new/Custom");
    ScopedDataHome home(root.path("home/.local/share"));
    if (c.users_copy) shown = overlay_root(theme);
    if (shown != theme) inputs.destination = shown;
    {
      SaveRun run(inputs, {ReplacedIcon("folder", recolour_text(TARGET, RecolourMode::MAIN_COLOUR),
                                        theme + "/48x48/places/folder.png")});
      ASSERT_TRUE(run.execute()) << (run.failures().empty() ? "" : run.failures()[0]);
      if (c.method_one) {
        ASSERT_TRUE(write_theme_index(shown, "Custom", theme, run.written_directories(), nullptr));
      }
    }

    std::map<Key, Seen> after = desktop_lookup(shown, {root.path("themes")}, names, root);
    for (const auto &[key, seen] : after)
      EXPECT_TRUE(g_str_has_prefix(seen.file.c_str(), (shown + "/").c_str())) << seen.file;
    expect_recoloured(before, after);

    /* each size's own drawing, the SVG still the same text but for colours */
    EXPECT_EQ(image_size(shown + "/16x16/places/folder.png"), std::make_pair(16, 16));
    EXPECT_EQ(image_size(shown + "/16x16@2/places/folder.png"), std::make_pair(32, 32));
    std::string svg = read_file(shown + "/scalable/places/folder.svg");
    EXPECT_EQ(without_colours(svg), without_colours(fixture::two_colour_svg()));
    EXPECT_NE(svg, fixture::two_colour_svg());
    EXPECT_NE(svg.find("stroke=\"#808080\""), std::string::npos) << svg;
    /* a folder without the icon gets nothing */
    EXPECT_FALSE(g_file_test((shown + "/22x22/places/folder.png").c_str(), G_FILE_TEST_EXISTS));
    if (shown != theme) {
      EXPECT_FALSE(g_file_test((shown + "/22x22").c_str(), G_FILE_TEST_EXISTS));
      EXPECT_EQ(link_text(shown + "/48x48/places/inode-directory.png"), "folder.png");
    }
    if (!c.users_copy) continue;

    /* recoloured again, the copy's pictures (which the view shows) are the ones mapped,
       once the first save is over */
    SaveRun again(inputs,
                  {ReplacedIcon("folder", recolour_text(0x0000ff, RecolourMode::MAIN_COLOUR),
                                shown + "/48x48/places/folder.png")});
    ASSERT_TRUE(again.execute()) << (again.failures().empty() ? "" : again.failures()[0]);
    for (const auto &[key, seen] : desktop_lookup(shown, {root.path("themes")}, names, root)) {
      SCOPED_TRACE(std::get<0>(key) + " at " + std::to_string(std::get<1>(key)) + "@" +
                   std::to_string(std::get<2>(key)) + ", again");
      ASSERT_TRUE(seen.picture);
      /* the colour asked for is drawn: the gradient's main colour is blue */
      EXPECT_LT(nearest_difference(seen.picture.get(), 0x0000ff), 0.5);
    }
  }
}

/* A small size drawn in another colour than the folder (an emblem) takes
   the colour asked for as the folder does: each size's main colour is found
   in its own picture, the others follow the folder's. */
TEST_F(RecolourSaveTest, ASizeDrawnInAnotherColourIsRecolouredToo)
{
  struct Case {
    const char *what;
    guint32 shown, small; /* 0: the fixture's green drawing */
  };
  const Case cases[] = {
      {"a green folder, an orange emblem", 0, 0xff8000ff},
      {"a pale folder, whose hues spread wide, and a green emblem", 0xeedcbeff, 0x84cb3aff},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    make_theme(root, "themes/Two");
    const std::string theme = root.path("themes/Two");
    if (c.shown) root.png("themes/Two/48x48/places/folder.png", 48, 48, c.shown);
    root.png("themes/Two/16x16/places/folder.png", 16, 16, c.small);
    SaveInputs inputs;
    inputs.theme = theme;
    inputs.context = "Places";
    {
      SaveRun run(inputs,
                  {ReplacedIcon("folder", recolour_text(0x0000ff, RecolourMode::MAIN_COLOUR),
                                theme + "/48x48/places/folder.png")});
      ASSERT_TRUE(run.execute()) << (run.failures().empty() ? "" : run.failures()[0]);
    }
    for (const auto &[key, seen] : desktop_lookup(theme, {}, {"folder"}, root)) {
      const auto &[name, size, scale] = key;
      SCOPED_TRACE(name + " at " + std::to_string(size) + "@" + std::to_string(scale));
      ASSERT_TRUE(seen.picture);
      if (scale == 1 && (size == 16 || size == 48)) {
        EXPECT_LT(nearest_difference(seen.picture.get(), 0x0000ff), 0.5) << seen.file;
      }
    }
  }
}

/* A picture and later a recolour leave one file per name and size, the
   latest change's: in the user's copy the picture's PNG goes when the
   recoloured SVG comes, and GTK shows the recolour. */
TEST_F(RecolourSaveTest, APictureThenARecolourLeaveOneFilePerSize)
{
  TempDir root;
  root.write_file("themes/Svg/index.theme",
                  "[Icon Theme]\nName=Svg\nDirectories=16x16/places,48x48/places\n\n"
                  "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                  "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  for (const char *dir : {"16x16/places", "48x48/places"})
    root.write_file("themes/Svg/" + std::string(dir) + "/folder.svg", fixture::two_colour_svg());
  root.png("pics/mine.png", 64, 64, 0x808080ff);
  const std::string theme = root.path("themes/Svg");
  ScopedDataHome home(root.path("home/.local/share"));
  const std::string copy = overlay_root(theme);
  SaveInputs inputs;
  inputs.theme = theme;
  inputs.context = "Places";
  inputs.destination = copy;
  const std::string picture = "/" + root.path("pics/mine.png").substr(1);
  for (const std::string &change : {picture, recolour_text(0x0000ff, RecolourMode::MAIN_COLOUR)}) {
    SaveRun run(inputs, {ReplacedIcon("folder", change, theme + "/48x48/places/folder.svg")});
    ASSERT_TRUE(run.execute()) << (run.failures().empty() ? "" : run.failures()[0]);
  }
  for (const char *dir : {"/16x16/places/", "/48x48/places/"}) {
    EXPECT_FALSE(g_file_test((copy + dir + "folder.png").c_str(), G_FILE_TEST_EXISTS)) << dir;
    EXPECT_TRUE(g_file_test((copy + dir + "folder.svg").c_str(), G_FILE_TEST_IS_REGULAR)) << dir;
  }
  for (const auto &[key, seen] : desktop_lookup(copy, {root.path("themes")}, {"folder"}, root)) {
    SCOPED_TRACE(std::get<0>(key) + " at " + std::to_string(std::get<1>(key)));
    EXPECT_TRUE(g_str_has_suffix(seen.file.c_str(), "/folder.svg")) << seen.file;
    ASSERT_TRUE(seen.picture);
    /* drawn at its own size, the gradient's first stop is the colour asked for */
    if (std::get<1>(key) == 48 && std::get<2>(key) == 1) {
      EXPECT_LT(nearest_difference(seen.picture.get(), 0x0000ff), 0.5) << "the recolour shows";
    }
  }

  /* Restore takes the copy's files away, the one that went among them */
  std::vector<KeptTheme> kept = kept_themes();
  ASSERT_EQ(kept.size(), 1u);
  std::vector<const KeptFile *> all;
  for (const KeptFile &file : kept[0].files) all.push_back(&file);
  RestoreResult result;
  restore_kept_files(kept[0], all, false, result);
  EXPECT_THAT(result.failed, testing::IsEmpty());
  EXPECT_TRUE(result.changed.empty());
  EXPECT_FALSE(g_file_test((copy + "/48x48/places/folder.svg").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(kept_themes().empty());
}

/* The SVG bytes drawn at side by side pixels. */
GdkPixbuf *svg_at(const std::string &bytes, int side)
{
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("svg", nullptr));
  gdk_pixbuf_loader_set_size(loader.get(), side, side);
  gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar *>(bytes.data()),
                          bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf *p = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return p ? GDK_PIXBUF(g_object_ref(p)) : nullptr;
}

/* Papirus' blue folders recoloured to the main colour of the variants its
   designers drew, as GTK shows them in another process: the face is the
   colour asked for, the rest as the designer drew it; asked for their own
   colour, they are the theme's files byte for byte. */
TEST_F(RecolourSaveTest, PapirusFoldersComeOutAsItsDesignersDrewThem)
{
  const std::string papirus = "/usr/share/icons/Papirus";
  if (!g_file_test((papirus + "/48x48/places/folder-blue.svg").c_str(), G_FILE_TEST_EXISTS))
    GTEST_SKIP() << "Papirus is not installed";
  struct Variant {
    const char *colour;
    guint32 main;
  };
  const Variant variants[] = {{"red", 0xe25252},    {"yellow", 0xf9bd30}, {"teal", 0x16a085},
                              {"violet", 0x7e57c2}, {"cyan", 0x00bcd4},   {"blue", 0x5294e2}};
  const std::vector<std::string> names = {"folder-blue", "folder-blue-documents", "user-blue-home"};
  double sum = 0;
  size_t pixels = 0;
  for (const Variant &v : variants) {
    SCOPED_TRACE(v.colour);
    TempDir root;
    root.write_file("themes/Pap/index.theme",
                    "[Icon Theme]\nName=Pap\nDirectories=16x16/places,48x48/places\n\n"
                    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
    const std::string theme = root.path("themes/Pap"), shown = root.path("new/Custom");
    std::vector<ReplacedIcon> icons;
    for (const std::string &name : names) {
      /* Papirus draws the 16 px folder alone */
      for (const char *size : {"16x16", "48x48"})
        if (std::string file = papirus + "/" + size + "/places/" + name + ".svg";
            g_file_test(file.c_str(), G_FILE_TEST_EXISTS))
          root.write_file("themes/Pap/" + std::string(size) + "/places/" + name + ".svg",
                          read_file(file));
      icons.emplace_back(name, recolour_text(v.main, RecolourMode::MAIN_COLOUR),
                         theme + "/48x48/places/" + name + ".svg");
    }
    SaveInputs inputs;
    inputs.method_one = true;
    inputs.theme = theme;
    inputs.context = "Places";
    inputs.destination = shown;
    {
      SaveRun run(inputs, icons);
      ASSERT_TRUE(run.execute()) << (run.failures().empty() ? "" : run.failures()[0]);
      ASSERT_TRUE(write_theme_index(shown, "Custom", theme, run.written_directories(), nullptr));
    }
    for (const auto &[key, seen] : desktop_lookup(shown, {root.path("themes")}, names, root)) {
      const auto &[name, size, scale] = key;
      const std::string folder =
          "/" + std::to_string(size) + "x" + std::to_string(size) + "/places/";
      /* the file drawn for the size, as GTK shows it */
      if (scale != 1 || seen.file.find(folder) == std::string::npos) continue;
      SCOPED_TRACE(name + " at " + std::to_string(size));
      if (v.main == 0x5294e2) {
        EXPECT_EQ(read_file(seen.file), read_file(papirus + folder + name + ".svg"))
            << "its own colour: the theme's file as it is";
        continue;
      }
      std::string variant = name;
      variant.replace(variant.find("blue"), 4, v.colour);
      GObjectPtr<GdkPixbuf> designer(svg_at(read_file(papirus + folder + variant + ".svg"), size));
      GObjectPtr<GdkPixbuf> blue(svg_at(read_file(papirus + folder + name + ".svg"), size));
      ASSERT_TRUE(seen.picture && designer && blue);
      ASSERT_EQ(gdk_pixbuf_get_width(seen.picture.get()), size);
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          fixture::Point at{x, y};
          ASSERT_EQ(fixture::alpha_at(seen.picture.get(), at), fixture::alpha_at(blue.get(), at));
          if (fixture::alpha_at(seen.picture.get(), at) <= 127 ||
              fixture::alpha_at(designer.get(), at) <= 127)
            continue;
          guint32 now = fixture::rgb_at(seen.picture.get(), at);
          sum += delta_e_2000(now, fixture::rgb_at(designer.get(), at));
          ++pixels;
          if (fixture::alpha_at(blue.get(), at) == 255 &&
              fixture::rgb_at(blue.get(), at) == 0x5294e2) {
            ASSERT_LT(delta_e_2000(now, v.main), 0.5) << "the face at " << x << "," << y;
          }
        }
    }
  }
  ASSERT_GT(pixels, 3000u) << "every variant at both sizes";
  EXPECT_LT(sum / double(pixels), 1.0) << "the mean ΔE2000 from the designers' own";
}

/* A theme with a green and an orange variant of folder in two sizes, the
   orange one missing at 16 px. */
void make_variant_theme(const TempDir &root, const std::string &at)
{
  root.write_file(at + "/index.theme",
                  "[Icon Theme]\nName=Var\nDirectories=16x16/places,48x48/places\n\n"
                  "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                  "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  for (const char *dir : {"16x16/places", "48x48/places"}) {
    // atoi stops at the x, so 16x16/places gives 16.
    int n = atoi(dir);
    root.png(at + "/" + dir + "/folder-green.png", n, n, 0x20a020ff);
    // folder is an alias of the green icon, so replacing the green one must show under this name
    // too.
    root.symlink(at + "/" + dir + "/folder.png", "folder-green.png");
  }
  root.png(at + "/48x48/places/folder-orange.png", 48, 48, 0xff8000ff);
}

TEST_F(RecolourSaveTest, AVariantIsALinkInPlaceAndACopyElsewhereWhereTheThemeHasIt)
{
  for (const MethodCase &c : method_cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    make_variant_theme(root, "themes/Var");
    std::string theme = root.path("themes/Var");
    SaveInputs inputs;
    inputs.method_one = c.method_one;
    inputs.theme = theme;
    inputs.context = "Places";
    std::string shown = theme;
    if (c.method_one) shown = root.path("new/Custom");
    ScopedDataHome home(root.path("home/.local/share"));
    if (c.users_copy) shown = overlay_root(theme);
    if (shown != theme) inputs.destination = shown;
    // Names an icon instead of a colour; the picture of that icon is to appear under the name
    // folder-green.
    SaveRun run(inputs, {ReplacedIcon("folder-green", variant_text("folder-orange"),
                                      theme + "/48x48/places/folder-green.png")});
    ASSERT_TRUE(run.execute()) << (run.failures().empty() ? "" : run.failures()[0]);
    std::string at = shown + "/48x48/places/folder-green.png";
    // In place the link reads just folder-orange.png, a neighbour in the same folder. Elsewhere
    // the bytes are compared with those of the original orange picture.
    if (shown == theme)
      EXPECT_EQ(link_text(at), "folder-orange.png");
    else
      EXPECT_EQ(read_file(at), read_file(theme + "/48x48/places/folder-orange.png"));
    /* the alias follows; the size without the variant keeps its picture */
    if (shown != theme) {
      EXPECT_EQ(link_text(shown + "/48x48/places/folder.png"), "folder-green.png");
    }
    // The missing size is not filled by scaling the 48 px picture down.
    EXPECT_FALSE(
        g_file_test((shown + "/16x16/places/folder-orange.png").c_str(), G_FILE_TEST_EXISTS));
    // At 16 px nothing may happen: in place the green file stays an ordinary file, and elsewhere
    // the folder is not even created.
    if (shown == theme)
      EXPECT_FALSE(is_symlink(theme + "/16x16/places/folder-green.png"));
    else
      EXPECT_FALSE(g_file_test((shown + "/16x16").c_str(), G_FILE_TEST_EXISTS));
  }
}

TEST_F(RecolourSaveTest, AFileThatCannotBeRecolouredFailsTheIconWithItsReason)
{
  TempDir root;
  make_theme(root, "themes/Two");
  std::string theme = root.path("themes/Two");
  /* a compressed SVG in one size: that size fails, the others are written */
  root.write_file("themes/Two/16x16/places/folder.png", "\x1f\x8b not a picture");
  SaveInputs inputs;
  inputs.method_one = true;
  inputs.theme = theme;
  inputs.context = "Places";
  inputs.destination = root.path("new/Custom");
  // The colour alone, without a mode after it, means the main colour.
  SaveRun run(inputs, {ReplacedIcon("folder", "#ff0000", theme + "/48x48/places/folder.png")});
  // One size that cannot be recoloured makes the whole run report failure, although the other
  // sizes are written.
  EXPECT_FALSE(run.execute());
  // Counted per icon, not per size or file.
  EXPECT_EQ(run.icons_failed(), 1);
  ASSERT_FALSE(run.failures().empty());
  // The reason names the size at fault, so that the user can find the file.
  EXPECT_THAT(run.failures()[0], testing::HasSubstr("16x16/places/folder.png"));
  // The size that failed leaves nothing behind in the new theme.
  EXPECT_FALSE(
      g_file_test(root.path("new/Custom/16x16/places/folder.png").c_str(), G_FILE_TEST_EXISTS));
  // What was written for the other sizes is kept and not rolled back.
  EXPECT_TRUE(
      g_file_test(root.path("new/Custom/48x48/places/folder.png").c_str(), G_FILE_TEST_IS_REGULAR));
}

TEST(ReplacementTextTest, EachFormReadsBackAsWhatItSays)
{
  struct Case {
    const char *text;
    Replacement::Kind kind;
    guint32 colour;
    RecolourMode mode;
    const char *summary;
  };
  // The first character decides the kind: / for a picture, # for a colour, @ for a variant. Digits
  // may be in upper case and come out in lower case, but the mode must be spelled exactly ;Whole.
  // The short form #f00, which the colour entry takes, is refused here.
  const Case cases[] = {
      {"/home/me/red.svg", Replacement::PICTURE, 0, RecolourMode::MAIN_COLOUR, "red.svg"},
      {"#ff0000", Replacement::RECOLOUR, 0xff0000, RecolourMode::MAIN_COLOUR,
       "Recoloured to #ff0000 (main colour)"},
      {"#FFE680;Whole", Replacement::RECOLOUR, 0xffe680, RecolourMode::WHOLE_ICON,
       "Recoloured to #ffe680 (whole icon)"},
      {"@folder-orange", Replacement::VARIANT, 0, RecolourMode::MAIN_COLOUR,
       "Uses the orange variant (folder-orange)"},
      /* a relative path, a short colour, a stray mode and a path as a variant are none */
      {"red.svg", Replacement::NONE, 0, RecolourMode::MAIN_COLOUR, ""},
      {"#f00", Replacement::NONE, 0, RecolourMode::MAIN_COLOUR, ""},
      {"#ff0000;whole", Replacement::NONE, 0, RecolourMode::MAIN_COLOUR, ""},
      {"@../folder", Replacement::NONE, 0, RecolourMode::MAIN_COLOUR, ""},
      {"", Replacement::NONE, 0, RecolourMode::MAIN_COLOUR, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Replacement r = parse_replacement(c.text);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(replacement_summary(c.text), c.summary);
    // Colour and mode have a meaning only for a recolour, so the other kinds are done at this
    // point.
    if (c.kind != Replacement::RECOLOUR) continue;
    EXPECT_EQ(r.colour, c.colour);
    EXPECT_EQ(r.mode, c.mode);
    // Writing the parsed value out and reading it again must lead to the same colour, so stored
    // text survives being rewritten.
    EXPECT_EQ(parse_replacement(recolour_text(r.colour, r.mode)).colour, c.colour);
  }
}

}  // namespace
