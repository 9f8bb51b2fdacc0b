/* The real program, as an ordinary user, saving a new theme (Method One)
   where it must not or cannot go: nothing of the home folder but the one
   intended place changes, and the Save window stays open for another choice. */
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "drag_source_client.h"
#include "hostile.h"
#include "program.h"
#include "support.h"
#include "util/glib_holders.h"

namespace {

constexpr int STEP_MS = 20000;

/* The digest's lines but those of entries under prefix. */
std::string digest_without(const std::string &digest, const std::string &prefix)
{
  std::string kept;
  std::istringstream lines(digest);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) != 0) kept += line + "\n";
  return kept;
}

/* The last save of the reference, as the settings file keeps it. */
void remember(const TempDir &tmp, const std::string &reference, const std::string &name,
              const std::string &folder)
{
  GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, reference.c_str(), -1));
  tmp.write_file("config/ikonel/settings.ini", "[save " + std::string(digest.get()).substr(0, 16) +
                                                   "]\nreference=" + reference + "\nname=" + name +
                                                   "\nfolder=" + folder + "\n");
}

struct PlaceCase {
  const char *what;
  std::function<void(const TempDir &tmp, const std::string &reference)> before;
  std::string made; /* relative to home: the theme made; empty: refused */
};

TEST(SavePlaceX11, MethodOneWritesOnlyWhereItMayAndRefusesTheRestBeforeAnyFile)
{
  const PlaceCase cases[] = {
      {"the name of a theme of the user's",
       [](const TempDir &tmp, const std::string &) {
         tmp.write_file("home/.icons/0Plain custom/index.theme", "[Icon Theme]\nName=Mine\n");
       },
       ""},
      {"the name of a theme installed on the system",
       [](const TempDir &tmp, const std::string &) {
         tmp.write_file("sys/icons/0Plain custom/index.theme", "[Icon Theme]\nName=Sys\n");
       },
       ""},
      {"the home folder",
       [](const TempDir &tmp, const std::string &ref) {
         remember(tmp, ref, "Mine", tmp.path("home"));
       },
       "Mine"},
      {"/", [](const TempDir &tmp, const std::string &ref) { remember(tmp, ref, "Mine", "/"); },
       ""},
      {"a read-only folder",
       [](const TempDir &tmp, const std::string &ref) {
         tmp.mkdir("home/ro");
         remember(tmp, ref, "Mine", tmp.path("home/ro"));
       },
       ""},
  };
  for (const PlaceCase &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    /* named to come before the system's themes in the list */
    const std::string reference = hostile::plain_theme(tmp, "home/.icons/0Plain");
    tmp.png("drops/red.png", 64, 64, 0xff0000ff);
    tmp.mkdir("sys/icons");
    c.before(tmp, reference);
    give_to_ordinary_user(tmp.path());
    chmod(tmp.path("home/ro").c_str(), 0555);
    const std::string before = tree_digest(tmp.path("home"));

    Program::Options o;
    /* the settings and the previews live outside the home folder watched */
    o.env = {"HOME=" + tmp.path("home"), "XDG_CONFIG_HOME=" + tmp.path("config"),
             "XDG_CACHE_HOME=" + tmp.path("cache"),
             "XDG_DATA_DIRS=" + tmp.path("sys") + ":/usr/share"};
    o.cwd = tmp.path("home");
    o.as_ordinary_user = true;
    Program program(o);
    XWindowId main = find_x_window("ikonel");
    ASSERT_NE(main, 0u) << program.err();
    auto title_becomes = [&](const std::string &title) {
      return ::title_becomes(main, title, STEP_MS);
    };

    /* File > New, Method One; File > Open, the first theme and context */
    ASSERT_TRUE(choose_method(main, true, STEP_MS)) << program.err();
    ASSERT_TRUE(open_next_theme(main, STEP_MS)) << program.err();
    ASSERT_TRUE(title_becomes("ikonel-(0Plain)")) << x_window_name(main);
    auto [wx, wy] = x_window_origin(main);
    {
      DragSource source("uri", {tmp.path("drops/red.png")}, 760, 120);
      EXPECT_EQ(drag_to(source, wx + 102, wy + 178), "drag-end 1");
    }
    ASSERT_TRUE(title_becomes("*ikonel-(0Plain)")) << x_window_name(main);

    keys(main, "ctrl+s");
    XWindowId save = find_x_window("Save", STEP_MS);
    ASSERT_NE(save, 0u);
    keys(save, "alt+s");
    if (!c.made.empty()) {
      const std::string made = tmp.path("home/" + c.made);
      EXPECT_TRUE(
          run_until([&] { return first_pixel(made + "/48x48/places/folder.png") != 0; }, STEP_MS));
      EXPECT_TRUE(title_becomes("ikonel-(0Plain)"));
      /* and the record of the save, for --reapply */
      EXPECT_EQ(
          digest_without(digest_without(tree_digest(tmp.path("home")), c.made + "/"), ".local"),
          digest_without(before, c.made + "/") + c.made + " folder 0755\n")
          << "only the new theme's folder is new";
      EXPECT_TRUE(
          g_file_test(tmp.path("home/.local/share/ikonel/recipes").c_str(), G_FILE_TEST_IS_DIR));
    } else {
      /* a refusal takes milliseconds; this is ample */
      g_usleep(1500 * 1000);
      EXPECT_TRUE(x_window_answers(main, STEP_MS)) << program.err();
      EXPECT_NE(find_x_window("Save", 0), 0u) << "the window stays for another choice";
      EXPECT_EQ(x_window_name(main), "*ikonel-(0Plain)") << "nothing was saved";
      EXPECT_EQ(tree_digest(tmp.path("home")), before);
      EXPECT_FALSE(g_file_test("/Mine", G_FILE_TEST_EXISTS));
    }
    EXPECT_THAT(program.err(), testing::Not(testing::HasSubstr("CRITICAL")));
    chmod(tmp.path("home/ro").c_str(), 0755);
  }
}

}  // namespace
