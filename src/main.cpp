/* ikonel: replace the icons of a freedesktop icon theme by dropped images. */
#include "app/callbacks.h"

int main(int argc, char *argv[])
{
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  create_main_window();
  gtk_main();
  return 0;
}
