/* ikonel: replace the icons of a freedesktop icon theme by dropped images. */
#include <cstdio>

#include "app/callbacks.h"
#include "app/command_line.h"

int main(int argc, char *argv[])
{
  gtk_disable_setlocale();
  CommandLine line;
  if (!parse_command_line(&argc, &argv, line)) return 1;
  if (line.version) {
    printf("ikonel %s\n", IKONEL_VERSION);
    return 0;
  }

  /* only the window needs the display */
  if (!gtk_init_check(&argc, &argv)) {
    const char *display = gdk_get_display_arg_name();
    fprintf(stderr, "ikonel: cannot open display: %s\n", display ? display : "DISPLAY is not set");
    return 1;
  }
  create_main_window();
  gtk_main();
  return 0;
}
