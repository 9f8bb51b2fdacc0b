/* The command line, by GLib's option parser. */
#include "cli/command_line.h"

#include <gtk/gtk.h>

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/glib_holders.h"

namespace {

// Turns argv into a CommandLine with GLib's option parser, prints the version text and checks at
// exit that standard output was really written. parse_command_line lets the parser fill raw
// pointers, hands them to owning holders, checks that the options fit together and copies them
// into the CommandLine. A wrong line leaves through refuse, which prints the reason. Help text
// goes into stdio's buffer, so close_standard_output can still notice that it could not be
// written.
struct OptionContextDeleter {
  void operator()(GOptionContext *c) const { g_option_context_free(c); }
};
using OptionContextPtr = std::unique_ptr<GOptionContext, OptionContextDeleter>;

// Returns false so that the parser can print the reason and leave in one statement.
bool refuse(const char *reason)
{
  fprintf(stderr, "ikonel: %s\nTry \"ikonel --help\" for more information.\n", reason);
  return false;
}

}  // namespace

// Copies the strings, so the vector outlives the array; a null array, from an option not given,
// makes an empty vector.
std::vector<std::string> strings_of(gchar **strv)
{
  std::vector<std::string> strings;
  for (gchar **s = strv; s && *s; ++s) strings.push_back(*s);
  return strings;
}

bool parse_command_line(int *argc, char ***argv, CommandLine &line)
{
  // The parser writes a gboolean, which is an int, through each address, so the bool members of
  // line cannot be handed to it directly.
  gboolean version = FALSE, reapply = FALSE, dry_run = FALSE;
  /* the parser fills these; held once it is done */
  gchar *apply_raw = nullptr, *theme_raw = nullptr, *context_raw = nullptr, *method_raw = nullptr,
        *name_raw = nullptr, *destination_raw = nullptr, *export_raw = nullptr;
  gchar **replaces_raw = nullptr, **recolours_raw = nullptr, **operands_raw = nullptr;
  // The table holds the addresses of the variables above, which must live until parsing is done.
  // Paths use the FILENAME kinds, which keep the bytes as given, while the STRING kinds are
  // converted to UTF-8.
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the version and quit", nullptr},
      {"apply", 0, 0, G_OPTION_ARG_FILENAME, &apply_raw,
       "Apply the recipe FILE (- for standard input) and save, without a window", "FILE"},
      {"reapply", 0, 0, G_OPTION_ARG_NONE, &reapply,
       "Apply again the recipes of past saves to every theme updated since", nullptr},
      {"dry-run", 0, 0, G_OPTION_ARG_NONE, &dry_run,
       "List every file and link the save would write; write nothing", nullptr},
      {"theme", 0, 0, G_OPTION_ARG_FILENAME, &theme_raw,
       "The theme to change, by its folder name (a recipe of the arguments)", "THEME"},
      {"context", 0, 0, G_OPTION_ARG_STRING, &context_raw,
       "Its context, as index.theme names it: Places, Apps, ...", "CONTEXT"},
      {"method", 0, 0, G_OPTION_ARG_STRING, &method_raw,
       "one: save a new theme; two: change the theme in place", "one|two"},
      {"name", 0, 0, G_OPTION_ARG_STRING, &name_raw, "Method One: the new theme's name", "NAME"},
      {"destination", 0, 0, G_OPTION_ARG_FILENAME, &destination_raw,
       "Method One: the folder it goes into (default: your icons folder)", "FOLDER"},
      {"replace", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &replaces_raw,
       "Replace the icon NAME by the picture, in every size (repeatable)", "NAME=PICTURE"},
      {"recolour", 0, 0, G_OPTION_ARG_STRING_ARRAY, &recolours_raw,
       "Recolour the icon NAME; ;Whole recolours all of it (repeatable)", "NAME=#rrggbb[;Whole]"},
      {"export", 0, 0, G_OPTION_ARG_FILENAME, &export_raw,
       "Pack the theme (a folder, or one of your own by name) into the .tar.xz FILE", "THEME FILE"},
      /* operands, also those after "--", which the parser leaves alone */
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &operands_raw, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  OptionContextPtr context(
      g_option_context_new("- replace the icons of a freedesktop icon theme in all its sizes"));
  g_option_context_set_description(
      context.get(),
      "Without --apply, --reapply or --theme the window opens.  A recipe (.ikonel) holds the\n"
      "changes of one context of a theme; File > Save Recipe writes one, and every save\n"
      "records its own so that --reapply can apply it again once the theme is updated.\n"
      "Exit status without a window: 0 when everything was saved, 1 when anything failed,\n"
      "2 on bad usage.");
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  /* the help goes out through stdio alone: g_print's own flush of each part
     would lose the reason of a failed write before close_standard_output */
  g_set_print_handler([](const gchar *text) { fputs(text, stdout); });
  /* the toolkit's options, without opening the display */
  g_option_context_add_group(context.get(), gtk_get_option_group(FALSE));
  /* help and errors in the user's language and characters; the program
     itself runs in the C locale */
  setlocale(LC_ALL, "");
  GErrorPtr error;
  // With --help the program ends inside this call. Options that were recognized are taken out of
  // argv.
  const gboolean parsed = g_option_context_parse(context.get(), argc, argv, out_ptr(error));
  // Put back before the result is looked at, so that a refused line leaves the C locale behind as
  // well.
  setlocale(LC_ALL, "C");
  // Taken over before the test of parsed, so that each return below frees whatever the parser
  // allocated.
  GCharPtr apply(apply_raw), theme(theme_raw), context_name(context_raw), method(method_raw),
      name(name_raw), destination(destination_raw), export_theme(export_raw);
  GStrvPtr replaces(replaces_raw), recolours(recolours_raw), operands(operands_raw);
  if (!parsed) return refuse(error->message);
  gchar **operand = operands ? operands.get() : nullptr;
  if (export_theme) {
    // An option takes one value, so in "--export mytheme out.tar.xz" the theme is the option's
    // value and the archive arrives as an operand. There must be exactly one.
    if (!operand || !operand[0] || operand[1])
      return refuse("--export takes a theme and the archive to write: THEME FILE");
    line.export_theme = export_theme.get();
    // Stepping past the archive leaves the pointer at the closing null, so the check for
    // unexpected arguments below does not trip over it.
    line.export_archive = *operand++;
  }
  if (operand && *operand) {
    // The argument may not be valid UTF-8, so a displayable form goes into the message.
    GCharPtr shown(g_filename_display_name(*operand));
    GCharPtr reason(g_strdup_printf("Unexpected argument %s", shown.get()));
    return refuse(reason.get());
  }
  line.version = version;
  line.apply = apply ? apply.get() : "";
  line.reapply = reapply;
  line.dry_run = dry_run;
  RecipeArguments &a = line.arguments;
  a.theme = theme ? theme.get() : "";
  a.context = context_name ? context_name.get() : "";
  a.method = method ? method.get() : "";
  a.name = name ? name.get() : "";
  // Left unset when the option is absent, which apply_recipe tells apart from a folder that was
  // given.
  if (destination) a.destination = std::string(destination.get());
  a.replaces = strings_of(replaces.get());
  a.recolours = strings_of(recolours.get());
  GCharPtr here(g_get_current_dir());
  // Kept with the arguments because a recipe on standard input has its pictures taken against this
  // folder.
  a.current_folder = here.get();
  // Tests whether an option was given, not what it holds: an empty --name still counts.
  line.from_arguments =
      theme || context_name || method || name || destination || replaces || recolours;
  // Each mode present adds 1. "--apply FILE --theme THEME" makes 2 and is refused; 0 means the
  // window opens, where --dry-run has no meaning.
  int modes = !line.apply.empty() + line.reapply + line.from_arguments + !line.export_theme.empty();
  if (modes > 1)
    return refuse("--apply, --reapply, --theme and --export are one of a kind: give one");
  if (dry_run && modes == 0) return refuse("--dry-run goes with --apply, --reapply or --theme");
  return true;
}

void print_version(void)
{
  printf(
      "ikonel %s\n"
      "Copyright (C) 2026-2027 The ikonel developers\n"
      "License GPLv2+: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n",
      IKONEL_VERSION);
}

void close_standard_output(void)
{
  // Both are read before fclose, after which the stream may no longer be asked.
  const bool pending = __fpending(stdout) != 0;
  const bool failed = ferror(stdout) != 0;
  // Cleared so that a value found later comes from fclose. On a full disk the pending bytes fail
  // there and errno holds the reason; with a closed descriptor and nothing pending it is EBADF,
  // which is let pass.
  errno = 0;
  /* a closed standard output that nothing was written to is no error */
  if (fclose(stdout) != 0 ? (pending || failed || errno != EBADF) : failed) {
    // Still 0 when an earlier write failed but fclose itself succeeded; the reason is then no
    // longer known.
    if (errno)
      fprintf(stderr, "ikonel: write error: %s\n", strerror(errno));
    else
      fprintf(stderr, "ikonel: write error\n");
    // This runs as an atexit handler, where calling exit again is undefined; _exit ends the
    // program at once with the new status.
    _exit(1);
  }
}
