/* The filter bar's entry as a GTK 2 entry cannot show itself: "Filter icons
   by name" while it is empty and not the focus, a clear icon while it holds
   text (a click empties it). */
#ifndef IKONEL_ICONS_FILTER_ENTRY_H
#define IKONEL_ICONS_FILTER_ENTRY_H

#include <gtk/gtk.h>

/* Once, for the entry inside its window. */
void setup_filter_entry(GtkEntry *entry);

#endif
