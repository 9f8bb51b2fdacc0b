/* What the desktop shows after a save, judged by the icon lookup of GTK 3
   and of GTK 2, each in a process of its own (tests/helpers/icon_table.py,
   icon_table_gtk2.cpp): every replaced name
   and each of its aliases shows the user's picture, sharp, at every size and
   scale; every other name shows the same file as before. */
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "hostile.h"
#include "io/originals.h"
#include "program.h"
#include "support.h"
#include "theme/index_writer.h"
#include "theme/lookup.h"
#include "ui/writers.h"
#include "util/glib_holders.h"

#include <gmock/gmock.h>

namespace {

const std::vector<int> lookup_sizes = {16, 22, 24, 32, 48, 64, 96, 128, 256};
const std::vector<int> lookup_scales = {1, 2};

/* What GTK found for one name at one size and scale. */
struct Shown {
  std::string file;  /* "none" when nothing */
  double pixels = 0; /* the file's own larger side; INFINITY for an SVG */
  std::string colour;
};
using Key = std::tuple<std::string, int, int>;
using Table = std::map<Key, Shown>;

std::string joined(const std::vector<int> &numbers)
{
  std::string out;
  for (int n : numbers) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

/* Programs of both toolkits are on a desktop; GTK 2 knows no scales. */
enum class Toolkit { Gtk3, Gtk2 };
const Toolkit toolkits[] = {Toolkit::Gtk3, Toolkit::Gtk2};

const char *toolkit_name(Toolkit toolkit)
{
  return toolkit == Toolkit::Gtk3 ? "GTK 3" : "GTK 2";
}

/* The toolkit's lookup of names in the theme folder theme, whose parent and
   the folders in more are where it looks for themes. */
Table desktop_table(const std::string &theme, const std::vector<std::string> &more,
                    const std::vector<std::string> &names, Toolkit toolkit = Toolkit::Gtk3)
{
  GCharPtr parent(g_path_get_dirname(theme.c_str()));
  GCharPtr theme_name(g_path_get_basename(theme.c_str()));
  std::string search = parent.get();
  for (const std::string &folder : more) search += ":" + folder;
  std::vector<std::string> args;
  if (toolkit == Toolkit::Gtk3)
    args = {"/usr/bin/python3", test_script("icon_table.py")};
  else
    args = {std::string(g_getenv("IKONEL_TEST_HELPERS")) + "/icon_table_gtk2"};
  for (const std::string &arg :
       {std::string(theme_name.get()), search, joined(lookup_sizes), joined(lookup_scales)})
    args.push_back(arg);
  args.insert(args.end(), names.begin(), names.end());
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  GCharPtr out, err;
  gint status = 0;
  GErrorPtr error;
  Table table;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, out_ptr(out),
                    out_ptr(err), &status, out_ptr(error))) {
    ADD_FAILURE() << "the lookup did not start: " << error->message;
    return table;
  }
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err.get();
  std::istringstream lines(out.get());
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, pixels;
    int size = 0, scale = 0;
    Shown shown;
    words >> name >> size >> scale >> shown.file >> pixels >> shown.colour;
    shown.pixels = pixels == "vector" ? INFINITY : atof(pixels.c_str());
    /* GTK 2 knows no .symbolic.png: it shows nothing for those names, before and after */
    if (toolkit == Toolkit::Gtk2 && shown.file == "none") continue;
    table[{name, size, scale}] = shown;
  }
  if (toolkit == Toolkit::Gtk3)
    EXPECT_EQ(table.size(), names.size() * lookup_sizes.size() * lookup_scales.size()) << err.get();
  else
    EXPECT_FALSE(table.empty()) << err.get();
  return table;
}

/* A replaced icon: the name GTK is asked for, the row's file name, its
   aliases, the picture dropped on it (colour and own larger side). */
struct Replaced {
  const char *context;
  const char *name;
  const char *row;
  std::vector<std::string> aliases;
  const char *picture;
  const char *colour;
  double picture_pixels;
};

/* Checks after against before, name by name, for one save. */
void expect_desktop_shows(const Table &before, const Table &after,
                          const std::vector<Replaced> &replaced, const std::string &theme_before,
                          bool method_one)
{
  std::map<std::string, const Replaced *> replaced_names;
  for (const Replaced &r : replaced) {
    replaced_names[r.name] = &r;
    for (const std::string &alias : r.aliases) replaced_names[alias] = &r;
  }
  for (const auto &[key, was] : before) {
    const auto &[name, size, scale] = key;
    SCOPED_TRACE(name + " at " + std::to_string(size) + "@" + std::to_string(scale));
    auto found = after.find(key);
    ASSERT_NE(found, after.end());
    const Shown &now = found->second;
    auto r = replaced_names.find(name);
    if (r == replaced_names.end()) {
      EXPECT_EQ(now.file, was.file) << "a name not replaced shows what it showed";
      continue;
    }
    ASSERT_NE(was.file, "none") << "the fixture has every name at every size";
    /* in place an SVG is replaced only by an SVG: a PNG leaves it */
    bool kept = !method_one && g_str_has_suffix(was.file.c_str(), ".svg") &&
                !g_str_has_suffix(r->second->picture, ".svg");
    if (kept) {
      EXPECT_EQ(now.file, was.file);
      EXPECT_EQ(now.colour, was.colour);
      continue;
    }
    EXPECT_EQ(now.colour, r->second->colour) << now.file;
    EXPECT_FALSE(g_str_has_prefix(now.file.c_str(), (theme_before + "/").c_str()) && method_one)
        << "the new theme's own file, not the reference's: " << now.file;
    /* sharp: as many pixels as asked for, unless neither the theme nor the
       picture had them */
    double wanted = std::min({double(size * scale), was.pixels, r->second->picture_pixels});
    EXPECT_GE(now.pixels, wanted) << now.file;
  }
}

const char shapes_index[] =
    "[Icon Theme]\nName=Shapes\nComment=the shapes of real themes\n"
    "Directories=16x16/apps,24x24/apps,32x32/apps,64x64/apps,16x16@2x/apps,scalable/apps,"
    "symbolic/apps,16x16/actions,22x22/actions\n\n"
    "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n\n"
    "[24x24/apps]\nSize=24\nContext=Applications\nType=Fixed\n\n"
    "[32x32/apps]\nSize=32\nContext=Applications\nType=Fixed\n\n"
    "[64x64/apps]\nSize=64\nContext=Applications\nType=Fixed\n\n"
    "[16x16@2x/apps]\nSize=16\nScale=2\nContext=Applications\nType=Fixed\n\n"
    "[scalable/apps]\nSize=64\nMinSize=16\nMaxSize=512\nContext=Applications\nType=Scalable\n\n"
    "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nContext=Applications\nType=Scalable\n\n"
    "[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n\n"
    "[22x22/actions]\nSize=22\nContext=Actions\nType=Fixed\n";

/* A theme with the shapes of the installed ones: reverse-DNS names with
   several dots and an alias link to one, a *-symbolic.symbolic.png, a @2x
   folder, a Scalable folder up to 512, a folder of symbolic icons only, a
   context at 16, 24, 32 and 64 only, and a folder of links only. */
void make_shapes_theme(const TempDir &root, const std::string &at)
{
  auto in = [&](const std::string &rel) { return at + "/" + rel; };
  root.write_file(in("index.theme"), shapes_index);
  struct Fixed {
    const char *dir;
    int pixels;
  } fixed[] = {{"16x16/apps", 16},
               {"24x24/apps", 24},
               {"32x32/apps", 32},
               {"64x64/apps", 64},
               {"16x16@2x/apps", 32}};
  for (const Fixed &f : fixed) {
    std::string dir = f.dir;
    for (const char *name :
         {"org.gnome.Usage", "org.kde.Gwenview", "org.gnome.Other.App", "plain-app"})
      root.png(in(dir + "/" + name + ".png"), f.pixels, f.pixels, 0x808080ff);
    root.symlink(in(dir + "/gwenview.png"), "org.kde.Gwenview.png");
  }
  root.png(in("16x16/apps/utilities-terminal-symbolic.symbolic.png"), 16, 16, 0x202020ff);
  root.png(in("32x32/apps/utilities-terminal-symbolic.symbolic.png"), 32, 32, 0x202020ff);
  for (const char *name :
       {"org.gnome.Usage", "org.kde.Gwenview", "org.gnome.Other.App", "plain-app"})
    root.svg(in(std::string("scalable/apps/") + name + ".svg"), 64, 64, "#909090");
  root.symlink(in("scalable/apps/gwenview.svg"), "org.kde.Gwenview.svg");
  root.png(in("symbolic/apps/utilities-terminal-symbolic.symbolic.png"), 16, 16, 0x303030ff);
  root.svg(in("symbolic/apps/other-symbolic.svg"), 16, 16, "#404040");
  for (const char *name : {"document-open", "edit-copy"})
    root.png(in(std::string("16x16/actions/") + name + ".png"), 16, 16, 0x606060ff);
  /* the larger size only links to the smaller one */
  root.symlink(in("22x22/actions/document-open.png"), "../../16x16/actions/document-open.png");
  root.symlink(in("22x22/actions/folder-open-alt.png"), "../../16x16/actions/document-open.png");
  root.symlink(in("22x22/actions/edit-copy.png"), "../../16x16/actions/edit-copy.png");
}

const std::vector<Replaced> shapes_replaced = {
    {"Applications", "org.gnome.Usage", "org.gnome.Usage.png", {}, "red.svg", "ff0000", INFINITY},
    {"Applications",
     "org.kde.Gwenview",
     "org.kde.Gwenview.png",
     {"gwenview"},
     "green.png",
     "00ff00",
     256},
    {"Applications",
     "utilities-terminal-symbolic",
     "utilities-terminal-symbolic.symbolic.png",
     {},
     "blue.png",
     "0000ff",
     64},
    {"Actions",
     "document-open",
     "document-open.png",
     {"folder-open-alt"},
     "yellow.png",
     "ffff00",
     64},
};

const std::vector<std::string> shapes_names = {
    "org.gnome.Usage",     "org.kde.Gwenview", "gwenview",       "utilities-terminal-symbolic",
    "org.gnome.Other.App", "plain-app",        "other-symbolic", "document-open",
    "folder-open-alt",     "edit-copy"};

class WriterLookupTest : public MainWindowTest {
 protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    drops.svg("red.svg", 48, 48, "#ff0000");
    drops.png("green.png", 256, 256, 0x00ff00ff);
    drops.png("blue.png", 64, 64, 0x0000ffff);
    drops.png("yellow.png", 64, 64, 0xffff00ff);
  }

  /* Replaces the icons of each context in turn, as a user would: the
     context opened, the pictures dropped, Save. */
  void save_each_context(const std::vector<Replaced> &replaced, const std::string &theme,
                         bool method_one, const std::string &into)
  {
    std::vector<std::string> contexts;
    for (const Replaced &r : replaced)
      if (std::find(contexts.begin(), contexts.end(), r.context) == contexts.end())
        contexts.push_back(r.context);
    for (const std::string &context : contexts) {
      SCOPED_TRACE(context);
      method1 = method_one;
      show_context(theme, context);
      gtk_list_store_clear(GTK_LIST_STORE(icon_model()));
      for (const Replaced &r : replaced)
        if (r.context == context) add_replaced_row(r.row, drops.path(r.picture));
      testing::internal::CaptureStdout();
      bool saved = false;
      if (method_one) {
        saved = save_method_one("Shapes custom", theme, into);
      } else {
        saved = save_method_two();
      }
      testing::internal::GetCapturedStdout();
      EXPECT_TRUE(saved) << testing::PrintToString(visible_bars(GTK_MESSAGE_ERROR));
    }
  }

  TempDir drops;
};

/* The folders of a few contexts of an installed theme, copied with the
   theme's index (its cache left behind: it would list files not copied). */
bool copy_installed_theme(const TempDir &root, const std::string &at, const char *installed,
                          const std::vector<std::string> &folders)
{
  std::string from = std::string("/usr/share/icons/") + installed;
  if (!g_file_test((from + "/index.theme").c_str(), G_FILE_TEST_IS_REGULAR)) return false;
  root.mkdir(at);
  /* folders given as "16x16/places" keep their parents */
  std::vector<std::string> args = {"cp", "-a", "--parents", "index.theme"};
  for (const std::string &folder : folders) args.push_back(folder);
  args.push_back(root.path(at));
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  gint status = 0;
  return g_spawn_sync(from.c_str(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

/* elementary-xfce: reverse names of MIME types with several dots, links
   between names in every size folder, a symbolic folder, 22 px links to
   other names. */
const std::vector<Replaced> elementary_replaced = {
    {"Places", "user-home", "user-home.png", {"folder-home"}, "red.svg", "ff0000", INFINITY},
    {"Places", "folder-open", "folder-open.png", {}, "green.png", "00ff00", 256},
    {"MimeTypes",
     "application-vnd.adobe.flash.movie",
     "application-vnd.adobe.flash.movie.png",
     {},
     "blue.png",
     "0000ff",
     64},
};

const std::vector<std::string> elementary_names = {"user-home",
                                                   "folder-home",
                                                   "folder-open",
                                                   "application-vnd.adobe.flash.movie",
                                                   "folder",
                                                   "folder-documents",
                                                   "user-desktop",
                                                   "desktop",
                                                   "folder-music",
                                                   "application-vnd.ms-excel",
                                                   "user-home-symbolic"};

/* Papirus: all SVG, @2x folders that are links to the 1x ones, names that
   are links to other names (folder -> folder-blue) and links to those
   (inode-directory -> folder). */
const std::vector<Replaced> papirus_replaced = {
    {"Places", "folder", "folder.svg", {"inode-directory"}, "red.svg", "ff0000", INFINITY},
    {"Places", "user-home", "user-home.svg", {}, "green.png", "00ff00", 256},
};

const std::vector<std::string> papirus_names = {
    "folder",         "inode-directory",  "user-home",        "folder-blue",
    "user-blue-home", "folder-documents", "folder-blue-open", "user-desktop"};

struct ThemeCase {
  const char *what;
  std::function<bool(const TempDir &root, const std::string &at)> make;
  const std::vector<Replaced> &replaced;
  const std::vector<std::string> &names;
};

const ThemeCase theme_cases[] = {
    {"a theme of real shapes",
     [](const TempDir &root, const std::string &at) {
       make_shapes_theme(root, at);
       return true;
     },
     shapes_replaced, shapes_names},
    {"a copy of elementary-xfce",
     [](const TempDir &root, const std::string &at) {
       return copy_installed_theme(root, at, "elementary-xfce", {"places", "mimes"});
     },
     elementary_replaced, elementary_names},
    {"a copy of Papirus",
     [](const TempDir &root, const std::string &at) {
       std::vector<std::string> folders;
       for (const char *size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64"}) {
         folders.push_back(std::string(size) + "/places");
         folders.push_back(std::string(size) + "@2x");
       }
       for (const char *folder : {"96x96/places", "128x128/places", "symbolic/places"})
         folders.push_back(folder);
       return copy_installed_theme(root, at, "Papirus", folders);
     },
     papirus_replaced, papirus_names},
};

/* Both methods: the new theme (Method One) found beside the reference it
   inherits from, and the theme itself changed (Method Two). */
TEST_F(WriterLookupTest, TheDesktopShowsThePicturesAtEverySizeAndScale)
{
  for (const ThemeCase &t : theme_cases) {
    for (bool method_one : {true, false}) {
      SCOPED_TRACE(std::string(t.what) + (method_one ? ", Method One" : ", Method Two"));
      TempDir themes;
      std::string reference = themes.path("Reference");
      if (!t.make(themes, "Reference")) {
        ADD_FAILURE() << "the theme is not installed: the set-up installs it";
        continue;
      }
      std::vector<Table> before;
      for (Toolkit toolkit : toolkits)
        before.push_back(desktop_table(reference, {}, t.names, toolkit));
      std::string saved_theme = method_one ? themes.path("Custom") : reference;
      save_each_context(t.replaced, reference, method_one, saved_theme);
      for (size_t i = 0; i < std::size(toolkits); ++i) {
        SCOPED_TRACE(toolkit_name(toolkits[i]));
        Table after = desktop_table(saved_theme, {}, t.names, toolkits[i]);
        expect_desktop_shows(before[i], after, t.replaced, reference, method_one);
      }
    }
  }
}

/* Save in the Save window, with the name given (else as it opens), nothing
   asked; it is gone once the save ended. */
void press_save(const char *expected_line, const char *name = nullptr)
{
  SaveWindow w = open_save_window();
  ASSERT_TRUE(w.window && w.save);
  if (name) gtk_entry_set_text(GTK_ENTRY(find_widget(w.window, "nameentry")), name);
  pump_events();
  std::string texts;
  walk_widgets(w.window, [&](GtkWidget *widget) {
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
      texts += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
  });
  EXPECT_THAT(texts, testing::HasSubstr(expected_line));
  testing::internal::CaptureStdout();
  gtk_button_clicked(GTK_BUTTON(w.save));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG).empty()) << "nothing is asked";
  EXPECT_TRUE(run_until([] { return toplevels_of_type(GTK_TYPE_WINDOW, "Save").empty(); }));
  EXPECT_TRUE(visible_bars(GTK_MESSAGE_ERROR).empty())
      << testing::PrintToString(visible_bars(GTK_MESSAGE_ERROR));
}

/* A theme made by Method One, opened again: the view shows the reference's
   context with the theme's own pictures on top, a recolour starts from the
   theme's own picture, and Save adds to the theme.  The desktop then shows
   the earlier and the new changes at every size and scale, and every other
   name as the reference does. */
TEST_F(WriterLookupTest, AThemeMadeHereOpensAgainAndASaveAddsToIt)
{
  TempDir system;
  /* the reference installed as the system's (the other folders still give
     the lookup its file types) */
  struct DataDirs {
    std::string was = g_getenv("XDG_DATA_DIRS") ?: "/usr/local/share:/usr/share";
    ~DataDirs() { g_setenv("XDG_DATA_DIRS", was.c_str(), TRUE); }
  } data_dirs;
  g_setenv("XDG_DATA_DIRS", (system.path("share") + ":" + data_dirs.was).c_str(), TRUE);
  const std::string reference = system.path("share/icons/Ref");
  system.write_file("share/icons/Ref/index.theme",
                    "[Icon Theme]\nName=Ref\nDirectories=16x16/places,48x48/places\n\n"
                    "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n\n"
                    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n");
  const std::vector<std::string> names = {"folder", "user-home", "user-desktop", "folder-open"};
  for (int size : {16, 48})
    for (const std::string &name : names)
      system.png("share/icons/Ref/" + std::to_string(size) + "x" + std::to_string(size) +
                     "/places/" + name + ".png",
                 size, size, 0x808080ff);
  drops.png("folder.png", 64, 64, 0xffff00ff);
  drops.png("user-home.png", 64, 64, 0x0000ffff);
  std::vector<Replaced> replaced = {
      {"Places", "folder", "folder.png", {}, "folder.png", "ffff00", 64},
      {"Places", "user-home", "user-home.png", {}, "user-home.png", "0000ff", 64},
  };
  std::vector<Table> before;
  for (Toolkit toolkit : toolkits) before.push_back(desktop_table(reference, {}, names, toolkit));

  method1 = TRUE;
  press_open_ok(reference, "Places");
  ASSERT_TRUE(run_until([] { return !context_loading(); }));
  ASSERT_EQ(replaced_by_names({drops.path("folder.png")}), 1);
  press_save("Save writes 1 icon as a new theme into ", "Mine");
  const std::string mine = std::string(g_getenv("XDG_DATA_HOME")) + "/icons/Mine";
  ASSERT_TRUE(theme_written_from(mine));

  press_open_ok(mine, "Places");
  ASSERT_TRUE(run_until([] { return !context_loading(); }));
  EXPECT_EQ(title(), "ikonel-(Mine)");
  EXPECT_EQ(shown_source("folder"), mine + "/48x48/places/folder.png") << "its own picture";
  EXPECT_EQ(shown_source("user-desktop"), reference + "/48x48/places/user-desktop.png")
      << "the reference's, where it has none";
  ASSERT_EQ(replaced_by_names({drops.path("user-home.png")}), 1);
  /* the theme's own picture is what a recolour starts from, at each size */
  const char recolour[] = "#00c000;Whole";
  GtkTreeIter iter;
  bool found = false;
  for (bool more = gtk_tree_model_get_iter_first(icon_model(), &iter); more && !found;
       more = gtk_tree_model_iter_next(icon_model(), &iter)) {
    gchar *name = nullptr;
    gtk_tree_model_get(icon_model(), &iter, C_SNAME, &name, -1);
    found = g_strcmp0(name, "folder") == 0;
    g_free(name);
    if (found) break;
  }
  ASSERT_TRUE(found);
  std::string problem;
  ASSERT_TRUE(recolour_icon(&iter, recolour, problem)) << problem;
  GObjectPtr<GdkPixbuf> green;
  ASSERT_TRUE(recoloured_view_picture("folder", mine + "/48x48/places/folder.png", recolour, green,
                                      problem))
      << problem;
  ASSERT_TRUE(green);
  const guchar *middle =
      gdk_pixbuf_get_pixels(green.get()) +
      gdk_pixbuf_get_height(green.get()) / 2 * gdk_pixbuf_get_rowstride(green.get()) +
      gdk_pixbuf_get_width(green.get()) / 2 * gdk_pixbuf_get_n_channels(green.get());
  GCharPtr green_colour(g_strdup_printf("%02x%02x%02x", middle[0], middle[1], middle[2]));
  ASSERT_STRNE(green_colour.get(), "ffff00");
  replaced[0].colour = green_colour.get();
  replaced[0].picture_pixels = 48;
  press_save("Save adds 2 icons to the theme in ");

  for (size_t i = 0; i < std::size(toolkits); ++i) {
    SCOPED_TRACE(toolkit_name(toolkits[i]));
    Table after = desktop_table(mine, {system.path("share/icons")}, names, toolkits[i]);
    expect_desktop_shows(before[i], after, replaced, reference, true);
  }
}

}  // namespace

namespace {

/* Themes shaped as installed ones are, in a system folder nobody but root
   may write: each file's colour tells the desktop's answer apart. */
class SystemThemes {
 public:
  SystemThemes()
  {
    chmod(world.path().c_str(), 0755);
    world.mkdir("home/.local/share");
    world.mkdir("sys/icons");
  }
  std::string system() const { return world.path("sys/icons"); }
  std::string theme(const std::string &name) const { return system() + "/" + name; }

  /* A picture of name in folder dir of theme, in a colour of its own. */
  void picture(const std::string &theme, const std::string &dir, const std::string &file)
  {
    std::string rel = "sys/icons/" + theme + "/" + dir + "/" + file;
    guint32 rgb = 0x100080 + (guint32(owners.size() % 200 + 20) << 16) +
                  (guint32((owners.size() / 200) % 200 + 20) << 8);
    char hex[8];
    g_snprintf(hex, sizeof hex, "%06x", rgb);
    owners[theme + " " + hex] = icon_name(file.c_str());
    int pixels = pixels_of(dir);
    if (g_str_has_suffix(file.c_str(), ".svg"))
      world.svg(rel, pixels, pixels, (std::string("#") + hex).c_str());
    else
      world.png(rel, pixels, pixels, (rgb << 8) | 0xff);
  }
  void link(const std::string &theme, const std::string &rel, const std::string &text)
  {
    world.symlink("sys/icons/" + theme + "/" + rel, text);
  }
  void index(const std::string &theme, const std::string &text)
  {
    world.write_file("sys/icons/" + theme + "/index.theme", text);
  }
  /* Whose picture the colour of a file of theme is, or of the theme its
     files are taken from; empty when none of the fixture's. */
  std::string owner(const std::string &theme, const std::string &colour) const
  {
    auto found = owners.find(theme + " " + colour);
    if (found != owners.end()) return found->second;
    for (const auto &[key, name] : owners)
      if (g_str_has_suffix(key.c_str(), (" " + colour).c_str())) return name;
    return std::string();
  }
  /* The system folder read-only, and the home folder the ordinary user's. */
  void seal()
  {
    give_to_ordinary_user(world.path("home"));
    chmod(world.path("home").c_str(), 0755);
    gchar *argv[] = {(gchar *)"chmod", (gchar *)"-R", (gchar *)"a+rX,a-w", (gchar *)nullptr,
                     nullptr};
    std::string sys = world.path("sys");
    argv[3] = &sys[0];
    gint status = 0;
    EXPECT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                             nullptr, &status, nullptr) &&
                g_spawn_check_wait_status(status, nullptr));
  }

  TempDir world;

 private:
  static int pixels_of(const std::string &dir)
  {
    int size = atoi(dir.c_str());
    if (size <= 0) return 64;
    return dir.find("@2x") != std::string::npos ? size * 2 : size;
  }
  std::map<std::string, std::string> owners; /* "theme rrggbb" -> icon name */
};

/* One replaced icon of a system theme, and what the desktop then shows for it. */
struct SystemReplaced {
  const char *context;
  const char *name;
  const char *picture;
  const char *colour;
  /* its aliases that the theme draws as files of their own somewhere */
  std::vector<std::string> also = {};
};

struct SystemCase {
  const char *theme;
  std::function<void(SystemThemes &)> make;
  std::vector<SystemReplaced> replaced;
  std::vector<std::string> names; /* every name asked for */
};

std::string fixed_sections(const std::vector<std::string> &dirs, const char *context)
{
  std::string text;
  for (const std::string &dir : dirs) {
    int size = atoi(dir.c_str());
    bool twice = dir.find("@2x") != std::string::npos;
    text += "[" + dir + "]\nSize=" + std::to_string(size) + (twice ? "\nScale=2" : "") +
            "\nContext=" + context + "\nType=Fixed\n\n";
  }
  return text;
}

std::string listed(const std::vector<std::string> &dirs)
{
  std::string text;
  for (const std::string &dir : dirs) text += (text.empty() ? "" : ",") + dir;
  return text;
}

/* Papirus: SVG only, link chains (inode-directory -> folder -> folder-blue),
   a link at most sizes that is a file of its own at 16 (folder), size
   folders that are links (96x96 -> 64x64) and @2x folders that are links to
   the folders of twice the size. */
void make_papirus(SystemThemes &s)
{
  std::vector<std::string> dirs = {"16x16/places", "32x32/places",    "64x64/places",
                                   "96x96/places", "16x16@2x/places", "32x32@2x/places"};
  s.index("Pap", "[Icon Theme]\nName=Pap\nDirectories=" + listed(dirs) + "\n\n" +
                     fixed_sections(dirs, "Places"));
  for (const char *dir : {"16x16/places", "32x32/places", "64x64/places"}) {
    for (const char *file : {"folder-blue.svg", "folder-blue-documents.svg", "user-home.svg"})
      s.picture("Pap", dir, file);
    if (std::string(dir) == "16x16/places")
      s.picture("Pap", dir, "folder.svg");
    else
      s.link("Pap", std::string(dir) + "/folder.svg", "folder-blue.svg");
    s.link("Pap", std::string(dir) + "/inode-directory.svg", "folder.svg");
    s.link("Pap", std::string(dir) + "/folder-documents.svg", "folder-blue-documents.svg");
    s.link("Pap", std::string(dir) + "/folder-home.svg", "user-home.svg");
  }
  s.link("Pap", "96x96", "64x64");
  s.link("Pap", "16x16@2x", "32x32");
  s.link("Pap", "32x32@2x", "64x64");
}

/* elementary-xfce: names that are links at 16-32 px and files at 48-128
   (image-png), a chain through such a name (image-jpeg -> image-png), an
   alias that points the other way at one size (text-x-generic), many
   aliases of one icon (folder-remote), links to it from another context
   (network-workgroup), .icon data and its alias links. */
void make_elementary(SystemThemes &s)
{
  std::vector<std::string> mimes = {"16x16/mimes", "24x24/mimes", "32x32/mimes",
                                    "48x48/mimes", "64x64/mimes", "128x128/mimes"};
  std::vector<std::string> places = {"16x16/places", "48x48/places", "128x128/places"};
  std::vector<std::string> devices = {"16x16/devices", "48x48/devices"};
  std::vector<std::string> all = mimes;
  all.insert(all.end(), places.begin(), places.end());
  all.insert(all.end(), devices.begin(), devices.end());
  s.index("Elem", "[Icon Theme]\nName=Elem\nDirectories=" + listed(all) + "\n\n" +
                      fixed_sections(mimes, "MimeTypes") + fixed_sections(places, "Places") +
                      fixed_sections(devices, "Devices"));
  for (const std::string &dir : devices) {
    s.picture("Elem", dir, "drive-harddisk.png");
    s.link("Elem", dir + "/network-workgroup.png", "../places/folder-remote.png");
    s.link("Elem", dir + "/network_fs.png", "network-workgroup.png");
  }
  for (const std::string &dir : mimes) {
    s.picture("Elem", dir, "image-x-generic.png");
    s.picture("Elem", dir, "text-plain.png");
    if (atoi(dir.c_str()) <= 32)
      s.link("Elem", dir + "/image-png.png", "image-x-generic.png");
    else
      s.picture("Elem", dir, "image-png.png");
    s.link("Elem", dir + "/image-jpeg.png", "image-png.png");
    const bool reversed = atoi(dir.c_str()) == 64;
    s.picture("Elem", dir, reversed ? "text-x-generic.png" : "text.png");
    s.link("Elem", dir + (reversed ? "/text.png" : "/text-x-generic.png"),
           reversed ? "text-x-generic.png" : "text.png");
    s.link("Elem", dir + "/text-html.png", "text-x-generic.png");
  }
  for (const std::string &dir : places) {
    s.picture("Elem", dir, "folder-remote.png");
    s.picture("Elem", dir, "folder.png");
    s.picture("Elem", dir, "user-home.png");
    for (const char *alias : {"folder-remote-ftp", "network-server", "folder-remote-smb"})
      s.link("Elem", dir + "/" + alias + ".png", "folder-remote.png");
    s.link("Elem", dir + "/user-share.png", "folder-remote-ftp.png");
    s.link("Elem", dir + "/gnome-fs-directory.png", "folder.png");
    s.world.write_file("sys/icons/Elem/" + dir + "/folder.icon",
                       "[Icon Data]\nDisplayName=Folder\n");
    s.link("Elem", dir + "/gnome-fs-directory.icon", "folder.icon");
  }
}

/* Tango: PNG folders beside a Scalable one of SVGs, aliases in each,
   symbolic icons drawn as PNGs for recolouring at some sizes, and a name in
   two contexts (gtk-directory: a Status picture of its own, listed first at
   16 px, and an alias of folder in Places). */
void make_tango(SystemThemes &s)
{
  std::vector<std::string> fixed = {"16x16/places", "22x22/places", "32x32/places"};
  s.index("Tan", "[Icon Theme]\nName=Tan\nDirectories=16x16/status," + listed(fixed) +
                     ",32x32/status,scalable/places\n\n" +
                     fixed_sections({"16x16/status", "32x32/status"}, "Status") +
                     fixed_sections(fixed, "Places") +
                     "[scalable/places]\nSize=48\nMinSize=8\nMaxSize=512\nContext=Places\n"
                     "Type=Scalable\n\n");
  for (const char *dir : {"16x16/status", "32x32/status"})
    s.picture("Tan", dir, "gtk-directory.png");
  for (const std::string &dir : fixed) {
    s.link("Tan", dir + "/gtk-directory.png", "folder.png");
    s.picture("Tan", dir, "folder.png");
    s.picture("Tan", dir, "user-home.png");
    s.link("Tan", dir + "/inode-directory.png", "folder.png");
    s.link("Tan", dir + "/gnome-fs-directory.png", "inode-directory.png");
  }
  for (const char *dir : {"16x16/places", "32x32/places"})
    s.picture("Tan", dir, "folder-symbolic.symbolic.png");
  s.picture("Tan", "16x16/places", "user-trash-symbolic.symbolic.png");
  s.picture("Tan", "scalable/places", "folder.svg");
  s.picture("Tan", "scalable/places", "user-home.svg");
  s.picture("Tan", "scalable/places", "folder-symbolic.svg");
  s.link("Tan", "scalable/places/inode-directory.svg", "folder.svg");
  s.link("Tan", "scalable/places/gnome-fs-directory.svg", "inode-directory.svg");
}

/* breeze: folders named context first ("places/22"), the @2x folders listed
   on a ScaledDirectories line only, and a folder whose context is spelt in
   another case. */
void make_breeze(SystemThemes &s)
{
  struct Dir {
    const char *name, *size, *scale, *context;
  };
  const Dir dirs[] = {{"places/16", "16", "1", "Places"},    {"places/22", "22", "1", "Places"},
                      {"places/32", "32", "1", "places"},    {"places/48", "48", "1", "Places"},
                      {"places/16@2x", "16", "2", "Places"}, {"places/22@2x", "22", "2", "Places"}};
  std::string sections;
  for (const Dir &dir : dirs) {
    sections += std::string("[") + dir.name + "]\nSize=" + dir.size + "\nScale=" + dir.scale +
                "\nContext=" + dir.context + "\nType=Fixed\n\n";
    for (const char *file : {"folder.svg", "user-home.svg"}) s.picture("Bre", dir.name, file);
    s.link("Bre", std::string(dir.name) + "/inode-directory.svg", "folder.svg");
  }
  s.index("Bre",
          "[Icon Theme]\nName=Bre\nDirectories=places/16,places/22,places/32,places/48\n"
          "ScaledDirectories=places/16@2x,places/22@2x\n\n" +
              sections);
}

/* A theme made of another's files (Papirus-Dark, breeze-dark): a size
   folder that is a link into the other theme, and at another size links to
   the other theme's pictures. */
void make_dark(SystemThemes &s)
{
  std::vector<std::string> dirs = {"16x16/places", "48x48/places"};
  for (const char *theme : {"Lig", "Drk"})
    s.index(theme, std::string("[Icon Theme]\nName=") + theme + "\nDirectories=" + listed(dirs) +
                       "\n\n" + fixed_sections(dirs, "Places"));
  for (const std::string &dir : dirs) {
    s.picture("Lig", dir, "folder.png");
    s.picture("Lig", dir, "user-home.png");
    s.link("Lig", dir + "/inode-directory.png", "folder.png");
  }
  s.link("Drk", "48x48", "../Lig/48x48");
  for (const char *name : {"folder", "user-home"})
    s.link("Drk", std::string("16x16/places/") + name + ".png",
           std::string("../../../Lig/16x16/places/") + name + ".png");
  s.link("Drk", "16x16/places/inode-directory.png", "folder.png");
}

const SystemCase system_cases[] = {
    {"Pap",
     make_papirus,
     {{"Places", "folder-blue", "red.svg", "ff0000", {"folder"}},
      {"Places", "user-home", "green.png", "00ff00"}},
     {"folder-blue", "folder", "inode-directory", "folder-documents", "folder-blue-documents",
      "user-home", "folder-home"}},
    {"Elem",
     make_elementary,
     {{"MimeTypes", "image-x-generic", "blue.png", "0000ff"},
      {"MimeTypes", "text", "green.png", "00ff00", {"text-x-generic"}},
      {"Places", "folder-remote", "magenta.png", "ff00ff"},
      {"Places", "folder", "cyan.svg", "00ffff"}},
     {"image-x-generic", "image-png", "image-jpeg", "text-plain", "text", "text-x-generic",
      "text-html", "folder-remote", "folder-remote-ftp", "network-server", "folder-remote-smb",
      "user-share", "folder", "gnome-fs-directory", "user-home", "network-workgroup", "network_fs",
      "drive-harddisk"}},
    {"Tan",
     make_tango,
     {{"Places", "folder", "blue.png", "0000ff"},
      {"Places", "folder-symbolic", "yellow.svg", "ffff00"}},
     {"folder", "inode-directory", "gnome-fs-directory", "user-home", "folder-symbolic",
      "user-trash-symbolic", "gtk-directory"}},
    {"Drk",
     make_dark,
     {{"Places", "folder", "red.svg", "ff0000"}},
     {"folder", "inode-directory", "user-home"}},
    {"Bre",
     make_breeze,
     {{"Places", "folder", "red.svg", "ff0000"}},
     {"folder", "inode-directory", "user-home"}},
};

/* Right and wrong answers of the desktop for one save. */
struct Tally {
  int right = 0, wrong = 0;
};

/* Each answer that showed a replaced icon's picture shows the new one; each
   other answer the same picture as before (the same file, in Method Two). */
Tally judge(const Table &before, const Table &after, const SystemThemes &s, const SystemCase &c,
            bool method_one)
{
  Tally tally;
  for (const auto &[key, was] : before) {
    const auto &[name, size, scale] = key;
    SCOPED_TRACE(name + " at " + std::to_string(size) + "@" + std::to_string(scale));
    auto found = after.find(key);
    const Shown now = found == after.end() ? Shown{"none", 0, ""} : found->second;
    std::string owner = s.owner(c.theme, was.colour);
    EXPECT_FALSE(owner.empty()) << "the fixture's own picture: " << was.file;
    const SystemReplaced *replaced = nullptr;
    for (const SystemReplaced &r : c.replaced)
      if (owner == r.name || std::find(r.also.begin(), r.also.end(), owner) != r.also.end())
        replaced = &r;
    bool right = replaced ? now.colour == replaced->colour
                          : now.colour == was.colour && (method_one || now.file == was.file);
    EXPECT_TRUE(right) << "was " << was.file << " " << was.colour << ", now " << now.file << " "
                       << now.colour;
    ++(right ? tally.right : tally.wrong);
  }
  return tally;
}

/* Saves of each context of the case in a process of the ordinary user; 0 when all went well. */
int save_as_ordinary_user(const SystemCase &c, const std::string &theme, bool method_one,
                          const std::string &into, const TempDir &drops)
{
  return hostile::run_as_ordinary_user([&] {
    mwindow = nullptr;
    std::vector<std::string> contexts, written;
    for (const SystemReplaced &r : c.replaced)
      if (std::find(contexts.begin(), contexts.end(), r.context) == contexts.end())
        contexts.push_back(r.context);
    for (const std::string &context : contexts) {
      LoadedContext loaded = context_of(theme, context, method_one);
      if (method_one) loaded.destination = into;
      std::vector<ReplacedIcon> icons;
      for (const SystemReplaced &r : c.replaced)
        if (r.context == context) icons.emplace_back(r.name, drops.path(r.picture));
      SaveRun run(save_inputs(loaded), icons);
      run.render_on_main_thread();
      if (!run.execute()) {
        for (const std::string &failure : run.failures()) fprintf(stderr, "%s\n", failure.c_str());
        return 1;
      }
      for (const std::string &dir : run.written_directories()) written.push_back(dir);
    }
    if (method_one && !write_theme_index(into, "Custom", theme, written, nullptr)) return 2;
    return 0;
  });
}

/* GTK 3 at every size and scale, and GTK 2 at every size, see each replaced name and every alias
   of it changed in a system theme that the user cannot write: in the user's
   own copy (Method Two) or in a new theme (Method One); every other name
   as before; Restore brings the system look back; the system folder is
   never written. */
TEST(SystemThemeLookupTest, EveryNameOfAReplacedIconShowsThePictureAtEverySizeAndScale)
{
  TempDir drops;
  drops.svg("red.svg", 48, 48, "#ff0000");
  drops.png("green.png", 256, 256, 0x00ff00ff);
  drops.png("blue.png", 64, 64, 0x0000ffff);
  drops.png("magenta.png", 128, 128, 0xff00ffff);
  drops.svg("cyan.svg", 48, 48, "#00ffff");
  drops.svg("yellow.svg", 16, 16, "#ffff00");
  give_to_ordinary_user(drops.path());
  for (const SystemCase &c : system_cases) {
    for (bool method_one : {false, true}) {
      const char *method = method_one ? "Method One" : "Method Two";
      SCOPED_TRACE(std::string(c.theme) + ", " + method);
      SystemThemes s;
      c.make(s);
      s.seal();
      std::string home = s.world.path("home");
      g_setenv("HOME", home.c_str(), TRUE);
      g_setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
      /* the pictures' types are told by the system's MIME data */
      g_setenv("XDG_DATA_DIRS", (s.world.path("sys") + ":/usr/share").c_str(), TRUE);
      std::string system_before = tree_digest(s.system());
      std::vector<Table> before;
      for (Toolkit toolkit : toolkits)
        before.push_back(desktop_table(s.theme(c.theme), {}, c.names, toolkit));

      std::string custom = home + "/save/Custom";
      ASSERT_EQ(save_as_ordinary_user(c, s.theme(c.theme), method_one, custom, drops), 0);
      std::string shown_theme = method_one ? custom : home + "/.local/share/icons/" + c.theme;
      for (size_t i = 0; i < std::size(toolkits); ++i) {
        SCOPED_TRACE(toolkit_name(toolkits[i]));
        Table after = desktop_table(shown_theme, {s.system()}, c.names, toolkits[i]);
        Tally tally = judge(before[i], after, s, c, method_one);
        printf("%s lookups %s, %s: %d right, %d wrong\n", toolkit_name(toolkits[i]), c.theme,
               method, tally.right, tally.wrong);
      }
      EXPECT_EQ(tree_digest(s.system()), system_before);

      if (std::string(c.theme) == "Elem") {
        std::string at = shown_theme + "/48x48/places/gnome-fs-directory.icon";
        EXPECT_EQ(link_text(at), "folder.icon") << "the .icon alias is made";
      }
      if (method_one) continue;
      ASSERT_EQ(hostile::run_as_ordinary_user([] {
                  for (const KeptTheme &theme : kept_themes())
                    for (const KeptFile &file : theme.files)
                      if (!restore_kept_file(theme, file, nullptr)) return 1;
                  return 0;
                }),
                0);
      for (size_t i = 0; i < std::size(toolkits); ++i) {
        Table restored = desktop_table(shown_theme, {s.system()}, c.names, toolkits[i]);
        for (const auto &[key, was] : before[i]) {
          SCOPED_TRACE(std::string(toolkit_name(toolkits[i])) + ", " + std::get<0>(key) + " at " +
                       std::to_string(std::get<1>(key)) + "@" + std::to_string(std::get<2>(key)) +
                       " restored");
          EXPECT_EQ(restored[key].file, was.file);
        }
      }
      EXPECT_EQ(tree_digest(s.system()), system_before);
    }
  }
}

}  // namespace
