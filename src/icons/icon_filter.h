/* The icon view's name filter, its tooltips and its empty-view hint. */
#ifndef IKONEL_ICONS_ICON_FILTER_H
#define IKONEL_ICONS_ICON_FILTER_H

/* Connects the filter bar, type-ahead, tooltips and the hint; once, from
   setup_find_replace. */
void setup_icon_filter(void);

#endif
