/* ikonel: replace the icons of a freedesktop icon theme by dropped images. */
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/callbacks.h"
#include "cli/apply.h"
#include "cli/command_line.h"
#include "work/decoders.h"

int main(int argc, char *argv[])
{
  if (argc == 2 && strcmp(argv[1], DECODER_ARGUMENT) == 0) return run_decoder();
  gtk_disable_setlocale();
  atexit(close_standard_output);
  CommandLine line;
  if (!parse_command_line(&argc, &argv, line)) return USAGE_STATUS;
  if (line.version) {
    print_version();
    return 0;
  }

  if (line.without_window()) return run_without_window(line);

  /* Each worker would get an allocator arena of its own, and the pictures
     of a context, allocated across them all and freed once another is
     opened, would leave every arena partly used: the window's memory grew
     with each reopening.  Four shared arenas keep it level; the workers
     then wait a little on the allocator, which makes a load somewhat
     slower (see the README's figures). */
  mallopt(M_ARENA_MAX, 4);

  /* only the window needs the display */
  if (!gtk_init_check(&argc, &argv)) {
    const char *display = gdk_get_display_arg_name();
    fprintf(stderr, "ikonel: cannot open display: %s\n", display ? display : "DISPLAY is not set");
    return 1;
  }
  create_main_window();
  /* this very binary, even once an update has replaced its file */
  decode_in_children("/proc/self/exe");
  gtk_main();
  return 0;
}
