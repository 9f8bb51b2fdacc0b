/* Recolouring the folder icons of an installed theme (Papirus by default),
   every size from its own file, beside a bare GdkPixbuf loop on one thread
   that renders each of the same files at its folder's size and writes it as
   a PNG.  The recolour finds each icon's family once (from its 48 px file)
   and each size's own, maps every size's file and writes the bytes.  Then the same icons saved
   as recolours through the real save (SaveRun, Method One into a temporary
   folder: plan, families, recolours on the workers, atomic writes, aliases),
   on the workers and on one thread.
   bench/bench_recolour [theme folder] [icons] [runs] */
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_files.h"
#include "colour/recolour.h"
#include "io/safe_read.h"
#include "save/replacement.h"
#include "save/save_run.h"
#include "util/glib_holders.h"
#include "work/pool.h"

namespace {

struct SizeFolder {
  std::string path;
  int pixels;
};

struct Icon {
  std::string name;
  std::string shown;              /* the 48 px file the family comes from */
  std::vector<std::string> files; /* one per size folder that has it */
  std::vector<int> pixels;
};

/* "48x48" is 48 px, "16x16@2x" 32 px; other folders are not sizes. */
int folder_pixels(const std::string &name)
{
  int side = 0, scale = 1;
  if (sscanf(name.c_str(), "%dx%*d@%dx", &side, &scale) < 1) return 0;
  return side * scale;
}

std::vector<SizeFolder> size_folders(const std::string &theme)
{
  std::vector<SizeFolder> folders;
  GDirPtr dir(g_dir_open(theme.c_str(), 0, nullptr));
  if (!dir) return folders;
  while (const char *name = g_dir_read_name(dir.get())) {
    std::string places = theme + "/" + name + "/places";
    int pixels = folder_pixels(name);
    if (pixels > 0 && g_file_test(places.c_str(), G_FILE_TEST_IS_DIR))
      folders.push_back({places, pixels});
  }
  std::sort(folders.begin(), folders.end(),
            [](const SizeFolder &a, const SizeFolder &b) { return a.pixels < b.pixels; });
  return folders;
}

std::string file_in(const std::string &folder, const std::string &name)
{
  for (const char *suffix : {".svg", ".png"}) {
    std::string path = folder + "/" + name + suffix;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return path;
  }
  return std::string();
}

/* The first count folder icons of the 48 px folder, by name, with their files. */
std::vector<Icon> folder_icons(const std::string &theme, size_t count)
{
  std::vector<SizeFolder> folders = size_folders(theme);
  std::vector<std::string> names;
  GDirPtr dir(g_dir_open((theme + "/48x48/places").c_str(), 0, nullptr));
  if (!dir) return {};
  while (const char *entry = g_dir_read_name(dir.get()))
    if (g_str_has_prefix(entry, "folder")) {
      std::string name = entry;
      names.push_back(name.substr(0, name.rfind('.')));
    }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.size() > count) names.resize(count);
  std::vector<Icon> icons;
  for (const std::string &name : names) {
    Icon icon;
    icon.name = name;
    icon.shown = file_in(theme + "/48x48/places", name);
    for (const SizeFolder &folder : folders) {
      std::string path = file_in(folder.path, name);
      if (path.empty()) continue;
      icon.files.push_back(path);
      icon.pixels.push_back(folder.pixels);
    }
    if (!icon.shown.empty()) icons.push_back(icon);
  }
  return icons;
}

/* Plain writes for both loops: what is measured is the pictures, not the disk. */
bool write_bytes(const std::string &path, const std::string &bytes)
{
  FILE *file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

std::string out_path(const std::string &out, const Icon &icon, size_t k, const std::string &file)
{
  const char *suffix = g_str_has_suffix(file.c_str(), ".svg") ? ".svg" : ".png";
  return out + "/" + icon.name + "-" + std::to_string(icon.pixels[k]) + "-" + std::to_string(k) +
         suffix;
}

/* The recolour of every icon, as a save of it reads and writes. */
int recolour_all(const std::vector<Icon> &icons, const std::string &out, guint32 target)
{
  int written = 0;
  for (const Icon &icon : icons) {
    ColourFamily family;
    std::string error, bytes;
    if (!icon_family(icon.shown, family, error)) {
      fprintf(stderr, "%s: %s\n", icon.shown.c_str(), error.c_str());
      continue;
    }
    for (size_t k = 0; k < icon.files.size(); ++k) {
      ColourFamily own;
      if (!icon_family(icon.files[k], own, error) ||
          !recolour_file(icon.files[k],
                         ColourMap(size_family(family, own), target, RecolourMode::MAIN_COLOUR),
                         bytes, error)) {
        fprintf(stderr, "%s: %s\n", icon.files[k].c_str(), error.c_str());
        continue;
      }
      written += write_bytes(out_path(out, icon, k, icon.files[k]), bytes);
    }
  }
  return written;
}

/* The bare loop: each file rendered at its folder's size and written as PNG. */
int render_all(const std::vector<Icon> &icons, const std::string &out)
{
  int written = 0;
  for (const Icon &icon : icons)
    for (size_t k = 0; k < icon.files.size(); ++k) {
      GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new_from_file_at_size(
          icon.files[k].c_str(), icon.pixels[k], icon.pixels[k], nullptr));
      GCharPtr buffer;
      gsize length = 0;
      if (!p || !gdk_pixbuf_save_to_buffer(p.get(), out_ptr(buffer), &length, "png", nullptr,
                                           "compression", "9", nullptr))
        continue;
      written += write_bytes(out + "/" + icon.name + "-" + std::to_string(k) + ".png",
                             std::string(buffer.get(), length));
    }
  return written;
}

double seconds(const std::function<void()> &fn)
{
  GTimerPtr timer(g_timer_new());
  fn();
  return g_timer_elapsed(timer.get(), nullptr);
}

/* The icons saved as recolours through SaveRun; the files it wrote. */
int save_all(const std::string &theme, const std::vector<Icon> &icons, const std::string &out,
             guint32 target, bool on_workers)
{
  SaveInputs inputs;
  inputs.method_one = true;
  inputs.theme = theme;
  inputs.context = "Places";
  inputs.destination = out + "/Custom";
  std::vector<ReplacedIcon> replaced;
  for (const Icon &icon : icons)
    replaced.emplace_back(icon.name, recolour_text(target, RecolourMode::MAIN_COLOUR), icon.shown);
  SaveRun run(inputs, replaced);
  if (!on_workers) run.render_on_main_thread();
  if (!run.execute())
    for (const std::string &failure : run.failures()) fprintf(stderr, "%s\n", failure.c_str());
  return run.files_written();
}

}  // namespace

int main(int argc, char **argv)
{
  gtk_init_check(&argc, &argv);
  const std::string theme = argc > 1 ? argv[1] : "/usr/share/icons/Papirus";
  const size_t count = argc > 2 ? size_t(atoi(argv[2])) : 200;
  const int runs = argc > 3 ? atoi(argv[3]) : 3;
  std::vector<Icon> icons = folder_icons(theme, count);
  size_t files = 0, svgs = 0;
  for (const Icon &icon : icons) {
    files += icon.files.size();
    for (const std::string &f : icon.files) svgs += g_str_has_suffix(f.c_str(), ".svg");
  }
  if (icons.empty()) {
    fprintf(stderr, "no folder icons in %s/48x48/places\n", theme.c_str());
    return 1;
  }
  printf("%zu folder icons of %s, %zu files (%zu SVG, %zu PNG), one thread\n", icons.size(),
         theme.c_str(), files, svgs, files - svgs);

  GCharPtr out(g_dir_make_tmp("bench-recolour-XXXXXX", nullptr));
  std::vector<double> bare, recolour, saved, saved_one;
  int bare_written = 0, recoloured = 0, save_written = 0, save_one_written = 0;
  for (int run = 0; run < runs; ++run) {
    bare.push_back(seconds([&] { bare_written = render_all(icons, out.get()); }));
    recolour.push_back(seconds([&] { recoloured = recolour_all(icons, out.get(), 0xffe680); }));
    saved.push_back(
        seconds([&] { save_written = save_all(theme, icons, out.get(), 0xffe680, true); }));
    saved_one.push_back(
        seconds([&] { save_one_written = save_all(theme, icons, out.get(), 0xffe680, false); }));
  }
  remove_tree(out.get());
  std::sort(bare.begin(), bare.end());
  std::sort(recolour.begin(), recolour.end());
  std::sort(saved.begin(), saved.end());
  std::sort(saved_one.begin(), saved_one.end());
  double b = bare[bare.size() / 2], r = recolour[recolour.size() / 2];
  double s = saved[saved.size() / 2], s1 = saved_one[saved_one.size() / 2];
  printf("bare loop (render at size, write PNG): %7.3f s  %6.3f ms/file  (%d files)\n", b,
         1000 * b / files, bare_written);
  printf("recolour (families, every size):       %7.3f s  %6.3f ms/file  (%d files)\n", r,
         1000 * r / files, recoloured);
  printf("ratio recolour / bare loop: %.2f  (median of %d runs)\n", r / b, runs);
  printf("save (SaveRun, Method One, %d workers): %7.3f s  %6.3f ms/file  (%d files and links)\n",
         worker_count(), s, 1000 * s / save_written, save_written);
  printf("save (SaveRun, Method One, one thread): %7.3f s  %6.3f ms/file  (%d files and links)\n",
         s1, 1000 * s1 / save_one_written, save_one_written);
  printf("ratio save / bare loop: %.2f on the workers, %.2f on one thread\n", s / b, s1 / b);
  return recoloured == int(files) ? 0 : 1;
}
