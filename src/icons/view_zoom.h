/* The side the icon view draws its pictures at: 48 px at 96 dpi, grown with
   the screen's resolution as the text grows, times the user's zoom (View >
   Zoom In, Zoom Out, Normal Size), which the settings keep between runs.
   The toolbar's icons grow with the resolution too. */
#ifndef IKONEL_ICONS_VIEW_ZOOM_H
#define IKONEL_ICONS_VIEW_ZOOM_H

#include <gtk/gtk.h>

/* Connects the View menu and the resolution; once, after setup_icon_view. */
void setup_view_zoom(void);

/* The zoom in percent of the normal size, and the side the view's cell
   draws pictures at now. */
int view_zoom_percent(void);
int view_picture_side(void);

#endif
