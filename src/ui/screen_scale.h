/* What GTK 2 draws at fixed pixel sizes, scaled with the text at a high dpi. */
#ifndef IKONEL_UI_SCREEN_SCALE_H
#define IKONEL_UI_SCREEN_SCALE_H

/* Check and radio marks and the stock icons of buttons, menus and the tool
   bar follow the screen's dpi now and whenever it changes. */
void follow_screen_scale(void);

#endif
