/* The icon view's zoom and the resolution the cells and toolbar follow. */
#include "icons/view_zoom.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "app/callbacks.h"
#include "app/settings.h"
#include "icons/icon_cell.h"

namespace {

const char STATE_KEY[] = "view-zoom";
const char ZOOM_KEY[] = "zoom";
/* the steps of Zoom In and Zoom Out, in percent of the normal size */
const int STEPS[] = {50, 75, 100, 150, 200, 300};
const int NORMAL = 100;
const int NORMAL_SIDE = 48;  /* the picture at 96 dpi */
const int TOOLBAR_SIDE = 24; /* a toolbar icon at 96 dpi */

struct ViewZoom {
  GtkIconView *view = nullptr;
  GtkCellRenderer *cell = nullptr;
  int percent = NORMAL;
  /* a registered size lies beyond the enumeration's own values: kept as a number */
  int toolbar_size = GTK_ICON_SIZE_LARGE_TOOLBAR;
  int toolbar_side = TOOLBAR_SIDE;
};

ViewZoom *zoom_state(void)
{
  return mwindow ? static_cast<ViewZoom *>(g_object_get_data(G_OBJECT(mwindow), STATE_KEY))
                 : nullptr;
}

GtkWidget *registered(const char *id)
{
  return GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), id));
}

/* A zoom the steps do not hold (an edited settings file) is the nearest step. */
int nearest_step(int percent)
{
  int best = NORMAL;
  for (int step : STEPS)
    if (abs(step - percent) < abs(best - percent)) best = step;
  return best;
}

void update_toolbar(ViewZoom &zoom)
{
  GtkWidget *toolbar = registered("toolbar");
  if (!toolbar) return;
  const int side = int(lround(TOOLBAR_SIDE * font_scale(toolbar)));
  if (side == zoom.toolbar_side) return;
  zoom.toolbar_side = side;
  /* a size registered once per side: the registry keeps every name */
  const std::string name = "ikonel-toolbar-" + std::to_string(side);
  int size = gtk_icon_size_from_name(name.c_str());
  if (size == GTK_ICON_SIZE_INVALID) size = gtk_icon_size_register(name.c_str(), side, side);
  zoom.toolbar_size = side == TOOLBAR_SIDE ? int(GTK_ICON_SIZE_LARGE_TOOLBAR) : size;
  gtk_toolbar_set_icon_size(GTK_TOOLBAR(toolbar), GtkIconSize(zoom.toolbar_size));
}

void apply(ViewZoom &zoom)
{
  GtkWidget *view = GTK_WIDGET(zoom.view);
  const int side = int(lround(NORMAL_SIDE * font_scale(view) * zoom.percent / 100.0));
  icon_cell_set_picture_side(zoom.cell, side);
  const int width = icon_cell_fit_to(zoom.cell, view);
  /* the view measures its items again only when told of a new width */
  gtk_icon_view_set_item_width(zoom.view, -1);
  gtk_icon_view_set_item_width(zoom.view, width);
  gtk_widget_set_sensitive(registered("menuzoomin"), zoom.percent < STEPS[G_N_ELEMENTS(STEPS) - 1]);
  gtk_widget_set_sensitive(registered("menuzoomout"), zoom.percent > STEPS[0]);
  gtk_widget_set_sensitive(registered("menuzoomnormal"), zoom.percent != NORMAL);
  update_toolbar(zoom);
}

void set_zoom(int percent)
{
  ViewZoom *zoom = zoom_state();
  if (!zoom || percent == zoom->percent) return;
  zoom->percent = percent;
  setting_set(ZOOM_KEY, std::to_string(percent));
  apply(*zoom);
}

void on_zoom_in(GtkMenuItem *, gpointer)
{
  const int *next = std::upper_bound(std::begin(STEPS), std::end(STEPS), view_zoom_percent());
  if (next != std::end(STEPS)) set_zoom(*next);
}

void on_zoom_out(GtkMenuItem *, gpointer)
{
  const int *at = std::lower_bound(std::begin(STEPS), std::end(STEPS), view_zoom_percent());
  if (at != std::begin(STEPS)) set_zoom(*(at - 1));
}

void on_zoom_normal(GtkMenuItem *, gpointer)
{
  set_zoom(NORMAL);
}

/* The resolution came (or changed) with the style: the cells follow it.
   Connected after the loader's handler, which fits the cell to the font. */
void on_view_style_set(GtkWidget *, GtkStyle *, gpointer data)
{
  apply(*static_cast<ViewZoom *>(data));
}

}  // namespace

int view_zoom_percent(void)
{
  ViewZoom *zoom = zoom_state();
  return zoom ? zoom->percent : NORMAL;
}

int view_picture_side(void)
{
  ViewZoom *zoom = zoom_state();
  return zoom ? icon_cell_picture_side(zoom->cell) : NORMAL_SIDE;
}

void setup_view_zoom(void)
{
  ViewZoom *zoom = new ViewZoom;
  zoom->view = GTK_ICON_VIEW(registered("iconview"));
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(zoom->view));
  zoom->cell = GTK_CELL_RENDERER(cells->data);
  g_list_free(cells);
  std::optional<std::string> remembered = setting_get(ZOOM_KEY);
  if (remembered) zoom->percent = nearest_step(atoi(remembered->c_str()));
  g_object_set_data_full(G_OBJECT(mwindow), STATE_KEY, zoom,
                         [](gpointer data) { delete static_cast<ViewZoom *>(data); });
  g_signal_connect(registered("menuzoomin"), "activate", G_CALLBACK(on_zoom_in), nullptr);
  g_signal_connect(registered("menuzoomout"), "activate", G_CALLBACK(on_zoom_out), nullptr);
  g_signal_connect(registered("menuzoomnormal"), "activate", G_CALLBACK(on_zoom_normal), nullptr);
  g_signal_connect(zoom->view, "style-set", G_CALLBACK(on_view_style_set), zoom);
  apply(*zoom);
}
