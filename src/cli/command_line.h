/* The command line: read before any display is opened, so that modes that
   need no window run without one. */
#ifndef IKONEL_CLI_COMMAND_LINE_H
#define IKONEL_CLI_COMMAND_LINE_H

#include <string>

#include "recipe/recipe.h"

/* What the user asked for; the window when nothing else is asked. */
struct CommandLine {
  bool version = false;
  std::string apply;           /* --apply FILE: the recipe to apply; "-": standard input */
  bool reapply = false;        /* --reapply: every recorded recipe of a changed theme */
  bool dry_run = false;        /* plan and list, write nothing */
  bool from_arguments = false; /* --theme ... --replace ...: a recipe of the arguments */
  RecipeArguments arguments;
  std::string export_theme;   /* --export THEME FILE: the theme to pack */
  std::string export_archive; /* and the archive it goes into */

  bool without_window() const
  {
    return !apply.empty() || reapply || from_arguments || !export_theme.empty();
  }
};

/* The exit status of a line that cannot be run: wrong options, or no recipe. */
constexpr int USAGE_STATUS = 2;

/* Reads the options of argv, the toolkit's own included, and leaves the
   rest in it.  --help prints and ends the program.  false, with the reason
   already on stderr, when the line is wrong. */
bool parse_command_line(int *argc, char ***argv, CommandLine &line);

/* The version, copyright and licence lines of --version. */
void print_version(void);

/* Registered with atexit: standard output that could not be written (a full
   disk, /dev/full) ends the program with status 1 and a message, as GNU
   programs do, even after --help, which GLib answers with exit(0). */
void close_standard_output(void);

#endif
