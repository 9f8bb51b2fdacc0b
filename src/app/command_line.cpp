/* The command line, by GLib's option parser. */
#include "app/command_line.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>

#include "app/glib_holders.h"

namespace {

struct OptionContextDeleter {
  void operator()(GOptionContext *c) const { g_option_context_free(c); }
};
using OptionContextPtr = std::unique_ptr<GOptionContext, OptionContextDeleter>;

bool refuse(const char *reason)
{
  fprintf(stderr, "ikonel: %s\nTry \"ikonel --help\" for more information.\n", reason);
  return false;
}

}  // namespace

bool parse_command_line(int *argc, char ***argv, CommandLine &line)
{
  gboolean version = FALSE;
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the version and quit", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  OptionContextPtr context(
      g_option_context_new("- replace the icons of a freedesktop icon theme in all its sizes"));
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  /* the toolkit's options, without opening the display */
  g_option_context_add_group(context.get(), gtk_get_option_group(FALSE));
  /* help and errors in the user's language and characters; the program
     itself runs in the C locale */
  setlocale(LC_ALL, "");
  GErrorPtr error;
  const gboolean parsed = g_option_context_parse(context.get(), argc, argv, out_ptr(error));
  setlocale(LC_ALL, "C");
  if (!parsed) return refuse(error->message);
  if (*argc > 1) {
    GCharPtr reason(g_strdup_printf("Unexpected argument %s", (*argv)[1]));
    return refuse(reason.get());
  }
  line.version = version;
  return true;
}
