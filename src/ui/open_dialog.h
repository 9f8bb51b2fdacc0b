/* The Open dialog.  Where it looks for themes is io/user_dirs.h. */
#ifndef IKONEL_OPEN_DIALOG_H
#define IKONEL_OPEN_DIALOG_H

#include "io/user_dirs.h"

#endif
