/* File > Restore Originals: putting back the files that Method Two replaced. */
#include "app/callbacks.h"

void setup_restore(void)
{
  set_widget_state("menurestore", FALSE);
}
