/* Filtering a large context as one types: each keystroke into the filter bar
   of the real main window, until the view is laid out and drawn again, against
   a bare loop that only matches the same names.

   bench_filter [FOLDER]   (needs a display; the icons of FOLDER, by default
   the largest context folder of Papirus, 48x48/apps; a number in place of
   FOLDER, 64000, names that many icons of a generated context) */
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "util/glib_holders.h"

namespace {

const char DEFAULT_FOLDER[] = "/usr/share/icons/Papirus/48x48/apps";
/* typed one key at a time, then taken back one key at a time */
const char TYPED[] = "firefox";

double now_ms()
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::vector<std::string> icon_names(const char *folder)
{
  std::vector<std::string> names;
  if (const int count = atoi(folder); count > 0) {
    const char *words[] = {"app", "folder", "media", "text", "office", "game", "dev", "net"};
    for (int i = 0; i < count; ++i) {
      GCharPtr name(g_strdup_printf("%s-%s-%05d.png", words[i % 8], words[(i / 8) % 8], i));
      names.push_back(name.get());
    }
    return names;
  }
  GDirPtr dir(g_dir_open(folder, 0, nullptr));
  if (!dir) return names;
  while (const char *name = g_dir_read_name(dir.get())) {
    GCharPtr path(g_build_filename(folder, name, nullptr));
    if ((g_str_has_suffix(name, ".png") || g_str_has_suffix(name, ".svg")) &&
        !g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK))
      names.push_back(name);
  }
  return names;
}

void pump()
{
  while (gtk_events_pending()) gtk_main_iteration();
  gdk_window_process_all_updates();
  gdk_flush();
  while (gtk_events_pending()) gtk_main_iteration();
}

struct Figures {
  double worst = 0, total = 0;
  int count = 0;
  void add(double ms)
  {
    worst = std::max(worst, ms);
    total += ms;
    count++;
  }
  double mean() const { return count ? total / count : 0; }
};

/* The queries one keystroke after another: "f", "fi", ... "firefox", ... "f", "". */
std::vector<std::string> keystrokes()
{
  std::vector<std::string> queries;
  size_t length = strlen(TYPED);
  for (size_t i = 1; i <= length; i++) queries.push_back(std::string(TYPED, i));
  for (size_t i = length; i-- > 0;) queries.push_back(std::string(TYPED, i));
  return queries;
}

}  // namespace

int main(int argc, char **argv)
{
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  const char *folder = argc > 1 ? argv[1] : DEFAULT_FOLDER;
  std::vector<std::string> names = icon_names(folder);
  if (names.empty()) {
    fprintf(stderr, "no icons in %s\n", folder);
    return 1;
  }

  create_main_window();
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
  gdk_pixbuf_fill(picture.get(), 0x808080ff);
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  /* as the loader fills it: the view follows the store only once it is full */
  detach_icon_view_model();
  for (const std::string &name : names) {
    GCharPtr sname(remove_suffix(name.c_str()));
    std::string path = std::string(folder) + "/" + name;
    gtk_list_store_insert_with_values(store, nullptr, -1, C_PIXBUF, picture.get(), C_NAME,
                                      name.c_str(), C_SNAME, sname.get(), C_SOURCE, path.c_str(),
                                      C_NEW, nullptr, C_USED, FALSE, -1);
  }
  attach_icon_view_model();
  pump();

  /* the longest the main loop went without turning, as a ping would wait */
  struct Gaps {
    double last = 0, longest = 0;
  } gaps;
  g_timeout_add_full(
      G_PRIORITY_HIGH, 2,
      [](gpointer data) -> gboolean {
        Gaps *gaps = static_cast<Gaps *>(data);
        const double now = now_ms();
        if (gaps->last > 0) gaps->longest = std::max(gaps->longest, now - gaps->last);
        gaps->last = now;
        return G_SOURCE_CONTINUE;
      },
      &gaps, nullptr);
  pump();
  gaps.longest = 0;

  GtkEntry *entry = GTK_ENTRY(g_object_get_data(G_OBJECT(mwindow), "filterentry"));
  std::vector<std::string> queries = keystrokes();
  Figures filter, bare;
  size_t kept = 0;
  double longest = 0, emptying = 0; /* the longest gaps: of all keystrokes, of the emptying ones */
  for (int round = 0; round < 3; round++)
    for (const std::string &query : queries) {
      double start = now_ms();
      gaps.last = start;
      gaps.longest = 0;
      gtk_entry_set_text(entry, query.c_str());
      pump();
      filter.add(now_ms() - start);
      gaps.longest = std::max(gaps.longest, now_ms() - gaps.last);
      longest = std::max(longest, gaps.longest);
      if (query.empty()) emptying = std::max(emptying, gaps.longest);
      if (getenv("BENCH_VERBOSE")) printf("  '%s' %.1f ms\n", query.c_str(), now_ms() - start);

      start = now_ms();
      GCharPtr folded_query(g_utf8_casefold(query.c_str(), -1));
      kept = 0;
      for (const std::string &name : names) {
        GCharPtr folded(g_utf8_casefold(name.c_str(), -1));
        if (strstr(folded.get(), folded_query.get())) kept++;
      }
      bare.add(now_ms() - start);
    }

  printf("%zu icons of %s, %d keystrokes (\"%s\" typed and taken back, 3 rounds)\n", names.size(),
         folder, filter.count, TYPED);
  printf("filter bar, to the view drawn again: worst %.1f ms, mean %.1f ms per keystroke\n",
         filter.worst, filter.mean());
  printf("bare casefold and match loop:        worst %.1f ms, mean %.1f ms per keystroke\n",
         bare.worst, bare.mean());
  printf(
      "longest the main loop did not turn (an unanswered ping): %.1f ms, emptying the filter "
      "%.1f ms; target 100 ms\n",
      longest, emptying);
  printf("ratio of the means: %.1f; target: under 50 ms per keystroke\n",
         bare.mean() > 0 ? filter.mean() / bare.mean() : 0);
  g_signal_handlers_disconnect_by_func(mwindow, (gpointer)gtk_main_quit, nullptr);
  gtk_widget_destroy(mwindow);
  return filter.worst < 50 ? 0 : 2;
}
