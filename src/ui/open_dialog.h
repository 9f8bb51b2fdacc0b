/* The Open dialog.  Where it looks for themes is io/user_dirs.h. */
#ifndef IKONEL_OPEN_DIALOG_H
#define IKONEL_OPEN_DIALOG_H

#include <gtk/gtk.h>

#include <string>

#include "io/user_dirs.h"

/* The theme picked in the Open dialog whose context list this is; empty
   while none is. */
std::string picked_theme(GtkWidget *context_list);
void set_picked_theme(GtkWidget *context_list, const std::string &theme);

#endif
