/* The command line: read before any display is opened, so that modes that
   need no window run without one. */
#ifndef IKONEL_APP_COMMAND_LINE_H
#define IKONEL_APP_COMMAND_LINE_H

/* What the user asked for; the window when nothing else is asked. */
struct CommandLine {
  bool version = false;
};

/* Reads the options of argv, the toolkit's own included, and leaves the
   rest in it.  --help prints and ends the program.  false, with the reason
   already on stderr, when the line is wrong. */
bool parse_command_line(int *argc, char ***argv, CommandLine &line);

#endif
