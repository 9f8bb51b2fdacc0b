/* What a GTK 2 program shows for many icon names at once: GTK 2's own lookup,
   in a process of its own, printed as icon_table.py prints GTK 3's:

       NAME SIZE SCALE FILE PIXELS RRGGBB

   GTK 2 knows no scales: only the rows of scale 1 are printed.

       icon_table_gtk2 THEME SEARCH SIZES SCALES NAME... */
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<int> numbers(const char *list)
{
  std::vector<int> out;
  gchar **parts = g_strsplit(list, ",", -1);
  for (gchar **p = parts; *p; ++p) out.push_back(atoi(*p));
  g_strfreev(parts);
  return out;
}

std::string middle_colour(GdkPixbuf *pixbuf)
{
  int x = gdk_pixbuf_get_width(pixbuf) / 2, y = gdk_pixbuf_get_height(pixbuf) / 2;
  const guchar *p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  char colour[8];
  g_snprintf(colour, sizeof colour, "%02x%02x%02x", p[0], p[1], p[2]);
  return colour;
}

std::string own_pixels(const char *file)
{
  if (g_str_has_suffix(file, ".svg")) return "vector";
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(file, &width, &height)) return "0";
  return std::to_string(MAX(width, height));
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 5) {
    fprintf(stderr, "usage: icon_table_gtk2 THEME SEARCH SIZES SCALES NAME...\n");
    return 2;
  }
  GtkIconTheme *theme = gtk_icon_theme_new();
  gchar **search = g_strsplit(argv[2], ":", -1);
  gtk_icon_theme_set_search_path(theme, const_cast<const gchar **>(search),
                                 int(g_strv_length(search)));
  g_strfreev(search);
  gtk_icon_theme_set_custom_theme(theme, argv[1]);
  std::vector<int> sizes = numbers(argv[3]);
  std::vector<int> scales = numbers(argv[4]);
  bool scale_one = false;
  for (int scale : scales) scale_one = scale_one || scale == 1;
  if (!scale_one) return 0;
  for (int i = 5; i < argc; ++i)
    for (int size : sizes) {
      GtkIconInfo *info = gtk_icon_theme_lookup_icon(theme, argv[i], size, GtkIconLookupFlags(0));
      const char *file = info ? gtk_icon_info_get_filename(info) : nullptr;
      if (!file) {
        printf("%s %d 1 none\n", argv[i], size);
        if (info) gtk_icon_info_free(info);
        continue;
      }
      GdkPixbuf *pixbuf = gtk_icon_info_load_icon(info, nullptr);
      std::string colour = pixbuf ? middle_colour(pixbuf) : "unloadable";
      if (pixbuf) g_object_unref(pixbuf);
      printf("%s %d 1 %s %s %s\n", argv[i], size, file, own_pixels(file).c_str(), colour.c_str());
      gtk_icon_info_free(info);
    }
  g_object_unref(theme);
  return 0;
}
