/* The filter bar's entry: a placeholder while it is empty and a clear icon
   while it holds text. */
#include "icons/filter_entry.h"

#include <algorithm>

#include "util/glib_holders.h"

namespace {

const char PLACEHOLDER[] = "Filter icons by name";

/* GTK 2's entry has no placeholder: an empty entry that is not the focus of
   its window draws it in its text area, in the colour of insensitive text. */
gboolean on_filterentry_expose(GtkWidget *widget, GdkEventExpose *event, gpointer)
{
  GtkEntry *entry = GTK_ENTRY(widget);
  if (event->window != entry->text_area || gtk_widget_is_focus(widget) ||
      *gtk_entry_get_text(entry))
    return FALSE;
  GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, PLACEHOLDER));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout.get(), &width, &height);
  int area_width = 0, area_height = 0;
  gdk_drawable_get_size(entry->text_area, &area_width, &area_height);
  /* where the entry puts the start of its text: its inner border on the left */
  int x = 0, y = 0;
  gtk_entry_get_layout_offsets(entry, &x, &y);
  int area_x = 0, area_y = 0;
  gdk_window_get_position(entry->text_area, &area_x, &area_y);
  x = std::max(x - area_x, 0);
  y = (area_height - height) / 2;
  cairo_t *cr = gdk_cairo_create(event->window);
  gdk_cairo_region(cr, event->region);
  cairo_clip(cr);
  gdk_cairo_set_source_color(cr, &gtk_widget_get_style(widget)->text[GTK_STATE_INSENSITIVE]);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout.get());
  cairo_destroy(cr);
  return FALSE;
}

/* The clear icon stands in the entry while it holds text. */
void show_clear_icon(GtkEntry *entry)
{
  const bool typed = *gtk_entry_get_text(entry);
  const bool shown =
      gtk_entry_get_icon_storage_type(entry, GTK_ENTRY_ICON_SECONDARY) != GTK_IMAGE_EMPTY;
  if (typed == shown) return;
  gtk_entry_set_icon_from_stock(entry, GTK_ENTRY_ICON_SECONDARY, typed ? GTK_STOCK_CLEAR : nullptr);
  if (typed) gtk_entry_set_icon_tooltip_text(entry, GTK_ENTRY_ICON_SECONDARY, "Clear the filter");
}

void on_filterentry_changed(GtkEditable *editable, gpointer)
{
  show_clear_icon(GTK_ENTRY(editable));
}

void on_filterentry_icon_press(GtkEntry *entry, GtkEntryIconPosition position, GdkEvent *, gpointer)
{
  if (position == GTK_ENTRY_ICON_SECONDARY) gtk_entry_set_text(entry, "");
}

}  // namespace

void setup_filter_entry(GtkEntry *entry)
{
  g_signal_connect(entry, "changed", G_CALLBACK(on_filterentry_changed), nullptr);
  g_signal_connect_after(entry, "expose-event", G_CALLBACK(on_filterentry_expose), nullptr);
  /* the placeholder goes while the entry is its window's focus */
  g_signal_connect_swapped(gtk_widget_get_toplevel(GTK_WIDGET(entry)), "set-focus",
                           G_CALLBACK(gtk_widget_queue_draw), entry);
  g_signal_connect(entry, "icon-press", G_CALLBACK(on_filterentry_icon_press), nullptr);
}
