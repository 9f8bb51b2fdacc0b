/* Check and radio marks and stock icons at the scale of the text. */
#include "ui/screen_scale.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "util/glib_holders.h"

namespace {

/* GTK 2's own sizes at 96 dpi. */
const int INDICATOR_SIZE = 13;
struct IconSize {
  const char *name;
  int side;
};
const IconSize ICON_SIZES[] = {
    {"gtk-menu", 16},   {"gtk-small-toolbar", 18}, {"gtk-large-toolbar", 24},
    {"gtk-button", 20}, {"gtk-dnd", 32},           {"gtk-dialog", 48},
};
const char SCALE_KEY[] = "ikonel-screen-scale";

/* In quarters, as the pictures of the view: near 96 dpi nothing changes. */
double scale_of(GtkSettings *settings)
{
  // gtk-xft-dpi holds the dpi times 1024, or -1 when unset, which gives scale 1. At 120 dpi it is
  // 122880, which makes 5 quarters and so 1.25; 100 dpi makes 4.17 quarters, rounded to 4.
  int dpi = 0;
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  const double scale = dpi > 0 ? std::round(dpi / 1024.0 / 96.0 * 4) / 4 : 1.0;
  // Below 96 dpi nothing shrinks.
  return std::max(1.0, scale);
}

// Does its work only when the quarter changes, since the last one applied is kept on the settings
// object. A missing mark reads as 0, which no scale gives: the least is 4.
void apply_scale(GtkSettings *settings)
{
  const double scale = scale_of(settings);
  const int quarters = int(scale * 4);
  if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(settings), SCALE_KEY)) == quarters) return;
  g_object_set_data(G_OBJECT(settings), SCALE_KEY, GINT_TO_POINTER(quarters));

  const int indicator = int(std::lround(INDICATOR_SIZE * scale));
  GCharPtr rc(
      g_strdup_printf("style \"ikonel-marks\" { GtkCheckButton::indicator-size = %d "
                      "GtkCheckMenuItem::indicator-size = %d }\n"
                      "class \"GtkCheckButton\" style \"ikonel-marks\"\n"
                      "class \"GtkCheckMenuItem\" style \"ikonel-marks\"\n",
                      indicator, indicator));
  gtk_rc_parse_string(rc.get());

  // At scale 1.25 the list begins "gtk-menu=20,20:gtk-small-toolbar=23,23", as 18 * 1.25 = 22.5
  // rounds up.
  std::string sizes;
  for (const IconSize &size : ICON_SIZES) {
    const int side = int(std::lround(size.side * scale));
    sizes += (sizes.empty() ? "" : ":") + std::string(size.name) + "=" + std::to_string(side) +
             "," + std::to_string(side);
  }
  gtk_settings_set_string_property(settings, "gtk-icon-sizes", sizes.c_str(), "ikonel");
  // Widgets that already have a style take up the new sizes only when styles are worked out again.
  gtk_rc_reset_styles(settings);
}

}  // namespace

void follow_screen_scale(void)
{
  GtkSettings *settings = gtk_settings_get_default();
  if (!settings) return;
  /* the first look sets nothing at 96 dpi: GTK's own sizes stand */
  if (!g_object_get_data(G_OBJECT(settings), SCALE_KEY))
    g_object_set_data(G_OBJECT(settings), SCALE_KEY, GINT_TO_POINTER(4));
  apply_scale(settings);
  // A second call must not connect the handler again.
  if (g_object_get_data(G_OBJECT(settings), "ikonel-scale-followed")) return;
  g_object_set_data(G_OBJECT(settings), "ikonel-scale-followed", GINT_TO_POINTER(1));
  g_signal_connect(settings, "notify::gtk-xft-dpi",
                   G_CALLBACK(+[](GObject *object, GParamSpec *, gpointer) {
                     apply_scale(GTK_SETTINGS(object));
                   }),
                   nullptr);
}
