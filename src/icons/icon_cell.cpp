/* The icon view's cell: picture, name, and the mark of a replaced icon. */
#include "icons/icon_cell.h"

#include <algorithm>
#include <string>

#include "util/glib_holders.h"

namespace {

/* the side the previews are decoded at */
const int DECODED = 48;
const int PAD = 2;   /* around the picture: room for the frame */
const int GAP = 2;   /* between the picture and the name */
const int LINES = 2; /* of the name; the rest is ellipsized */
const int FRAME = 2; /* width of the replaced mark */
/* the item width at the usual 96 dpi; larger fonts widen it */
const int MIN_ITEM_WIDTH = 140;
const int ITEM_CHARS = 16;

enum { PROP_0, PROP_PIXBUF, PROP_TEXT, PROP_REPLACED };

struct IconCell {
  GtkCellRenderer parent;
  GdkPixbuf *pixbuf;
  gchar *text;
  gboolean replaced;
  /* icon_cell_show_rows: the row last set, read only to draw it */
  GtkTreeModel *model;
  GtkTreeIter iter;
  int columns[4]; /* picture, name, replaced, alias; -1 when the properties are shown */
  int picture;    /* the side the pictures are drawn at */
};

struct IconCellClass {
  GtkCellRendererClass parent_class;
};

GType icon_cell_get_type(void);
G_DEFINE_TYPE(IconCell, icon_cell, GTK_TYPE_CELL_RENDERER)

IconCell *as_icon_cell(gpointer object)
{
  return G_TYPE_CHECK_INSTANCE_CAST(object, icon_cell_get_type(), IconCell);
}

void icon_cell_init(IconCell *cell)
{
  for (int &column : cell->columns) column = -1;
  cell->picture = DECODED;
}

void icon_cell_finalize(GObject *object)
{
  IconCell *cell = as_icon_cell(object);
  if (cell->pixbuf) g_object_unref(cell->pixbuf);
  g_free(cell->text);
  G_OBJECT_CLASS(icon_cell_parent_class)->finalize(object);
}

void icon_cell_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
  IconCell *cell = as_icon_cell(object);
  switch (id) {
    case PROP_PIXBUF:
      if (cell->pixbuf) g_object_unref(cell->pixbuf);
      cell->pixbuf = GDK_PIXBUF(g_value_dup_object(value));
      break;
    case PROP_TEXT:
      g_free(cell->text);
      cell->text = g_value_dup_string(value);
      break;
    case PROP_REPLACED:
      cell->replaced = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void icon_cell_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
  IconCell *cell = as_icon_cell(object);
  switch (id) {
    case PROP_PIXBUF:
      g_value_set_object(value, cell->pixbuf);
      break;
    case PROP_TEXT:
      g_value_set_string(value, cell->text);
      break;
    case PROP_REPLACED:
      g_value_set_boolean(value, cell->replaced);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

/* Every item has the fixed size: nothing is measured per item. */
void icon_cell_get_size(GtkCellRenderer *cell, GtkWidget *, GdkRectangle *, gint *x_offset,
                        gint *y_offset, gint *width, gint *height)
{
  gint fixed_width = 0, fixed_height = 0;
  gtk_cell_renderer_get_fixed_size(cell, &fixed_width, &fixed_height);
  if (x_offset) *x_offset = 0;
  if (y_offset) *y_offset = 0;
  if (width) *width = fixed_width;
  if (height) *height = fixed_height;
}

GtkStateType text_state(GtkWidget *widget, GtkCellRendererState flags)
{
  if (!gtk_widget_is_sensitive(widget)) return GTK_STATE_INSENSITIVE;
  if (flags & GTK_CELL_RENDERER_SELECTED)
    return gtk_widget_has_focus(widget) ? GTK_STATE_SELECTED : GTK_STATE_ACTIVE;
  return GTK_STATE_NORMAL;
}

/* What one item shows. */
struct ItemLook {
  GObjectPtr<GdkPixbuf> pixbuf;
  GCharPtr text;
  GCharPtr alias; /* the line under the name */
  gboolean replaced = FALSE;
};

ItemLook item_look(IconCell *cell)
{
  ItemLook look;
  if (cell->columns[0] < 0) {
    look.pixbuf = ref_object(cell->pixbuf);
    look.text.reset(g_strdup(cell->text));
    look.replaced = cell->replaced;
    return look;
  }
  GdkPixbuf *pixbuf = nullptr;
  gchar *text = nullptr, *alias = nullptr;
  gtk_tree_model_get(cell->model, &cell->iter, cell->columns[0], &pixbuf, cell->columns[1], &text,
                     cell->columns[2], &look.replaced, -1);
  if (cell->columns[3] >= 0)
    gtk_tree_model_get(cell->model, &cell->iter, cell->columns[3], &alias, -1);
  look.pixbuf.reset(pixbuf);
  look.text.reset(text);
  look.alias.reset(alias);
  return look;
}

void icon_cell_render(GtkCellRenderer *renderer, GdkDrawable *window, GtkWidget *widget,
                      GdkRectangle *, GdkRectangle *cell_area, GdkRectangle *expose_area,
                      GtkCellRendererState flags)
{
  IconCell *cell = as_icon_cell(renderer);
  const ItemLook look = item_look(cell);
  const int picture = cell->picture;
  const int box_x = cell_area->x + (cell_area->width - picture) / 2;
  const int box_y = cell_area->y + PAD;

  cairo_t *cr = gdk_cairo_create(window);
  gdk_cairo_rectangle(cr, expose_area);
  cairo_clip(cr);
  if (look.replaced) {
    /* a mark that does not depend on the picture, which may look like the old one */
    cairo_set_source_rgb(cr, 0.96, 0.47, 0.0);
    cairo_set_line_width(cr, FRAME);
    cairo_rectangle(cr, box_x - PAD + FRAME / 2.0, box_y - PAD + FRAME / 2.0,
                    picture + 2 * PAD - FRAME, picture + 2 * PAD - FRAME);
    cairo_stroke(cr);
  }
  if (look.pixbuf) {
    /* the previews are decoded at 48 px; a zoom or a large font scales them
       as they are drawn, only the items on screen */
    const double scale = double(picture) / DECODED;
    const double w = gdk_pixbuf_get_width(look.pixbuf.get()) * scale;
    const double h = gdk_pixbuf_get_height(look.pixbuf.get()) * scale;
    cairo_translate(cr, box_x + (picture - w) / 2, box_y + (picture - h) / 2);
    cairo_scale(cr, scale, scale);
    gdk_cairo_set_source_pixbuf(cr, look.pixbuf.get(), 0, 0);
    if (scale != 1.0) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  }
  cairo_destroy(cr);

  if (!look.text) return;
  GObjectPtr<PangoLayout> layout(icon_cell_name_layout(widget, look.text.get(), cell_area->width));
  const int text_y = box_y + picture + PAD + GAP;
  GtkStyle *style = gtk_widget_get_style(widget);
  if (!look.alias) {
    gtk_paint_layout(style, window, text_state(widget, flags), TRUE, expose_area, widget,
                     "cellrenderertext", cell_area->x, text_y, layout.get());
    return;
  }
  /* the name on the first line, the alias that matched the filter on the second */
  pango_layout_set_height(layout.get(), -1);
  int line_height = 0;
  pango_layout_get_pixel_size(layout.get(), nullptr, &line_height);
  gtk_paint_layout(style, window, text_state(widget, flags), TRUE, expose_area, widget,
                   "cellrenderertext", cell_area->x, text_y, layout.get());
  GObjectPtr<PangoLayout> alias(icon_cell_name_layout(widget, look.alias.get(), cell_area->width));
  pango_layout_set_height(alias.get(), -1);
  GtkStateType state = text_state(widget, flags);
  gtk_paint_layout(style, window, state == GTK_STATE_NORMAL ? GTK_STATE_INSENSITIVE : state, TRUE,
                   expose_area, widget, "cellrenderertext", cell_area->x, text_y + line_height,
                   alias.get());
}

void icon_cell_class_init(IconCellClass *klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = icon_cell_finalize;
  object_class->set_property = icon_cell_set_property;
  object_class->get_property = icon_cell_get_property;
  GtkCellRendererClass *cell_class = GTK_CELL_RENDERER_CLASS(klass);
  cell_class->get_size = icon_cell_get_size;
  cell_class->render = icon_cell_render;

  const GParamFlags rw = G_PARAM_READWRITE;
  g_object_class_install_property(
      object_class, PROP_PIXBUF,
      g_param_spec_object("pixbuf", "Pixbuf", "The picture", GDK_TYPE_PIXBUF, rw));
  g_object_class_install_property(object_class, PROP_TEXT,
                                  g_param_spec_string("text", "Text", "The name", nullptr, rw));
  g_object_class_install_property(
      object_class, PROP_REPLACED,
      g_param_spec_boolean("replaced", "Replaced", "Whether the icon is replaced", FALSE, rw));
}

void keep_row(GtkCellLayout *, GtkCellRenderer *renderer, GtkTreeModel *model, GtkTreeIter *iter,
              gpointer)
{
  IconCell *cell = as_icon_cell(renderer);
  cell->model = model;
  cell->iter = *iter;
}

}  // namespace

GtkCellRenderer *icon_cell_new(void)
{
  return GTK_CELL_RENDERER(g_object_new(icon_cell_get_type(), nullptr));
}

int icon_cell_fit_to(GtkCellRenderer *cell, GtkWidget *widget)
{
  /* the exact height of two lines in this font, and a typical character width */
  GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, "Xg\nXg"));
  int text_width = 0, text_height = 0;
  pango_layout_get_pixel_size(layout.get(), &text_width, &text_height);
  PangoContext *context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics *metrics = pango_context_get_metrics(
      context, gtk_widget_get_style(widget)->font_desc, pango_context_get_language(context));
  const int char_width = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics));
  pango_font_metrics_unref(metrics);

  const int item_width = std::max(MIN_ITEM_WIDTH, ITEM_CHARS * char_width);
  int padding = 0;
  g_object_get(widget, "item-padding", &padding, nullptr);
  const int picture = as_icon_cell(cell)->picture;
  const int width = std::max(item_width, picture + 2 * PAD + 2 * padding);
  gtk_cell_renderer_set_fixed_size(cell, width - 2 * padding,
                                   PAD + picture + PAD + GAP + text_height);
  return width;
}

PangoLayout *icon_cell_name_layout(GtkWidget *widget, const char *name, int width)
{
  /* "org.gnome.Usage" is one word to the line breaker: it may break after
     each joint instead of inside a word */
  std::string text;
  for (const char *c = name; *c; c++) {
    text += *c;
    if ((*c == '.' || *c == '-' || *c == '_') && c[1]) text += "\u200b";
  }
  PangoLayout *layout = gtk_widget_create_pango_layout(widget, text.c_str());
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_height(layout, -LINES);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  return layout;
}

void icon_cell_set_picture_side(GtkCellRenderer *renderer, int side)
{
  as_icon_cell(renderer)->picture = std::max(side, 8);
}

int icon_cell_picture_side(GtkCellRenderer *renderer)
{
  return as_icon_cell(renderer)->picture;
}

void icon_cell_show_rows(GtkCellLayout *layout, GtkCellRenderer *renderer, int pixbuf_column,
                         int text_column, int replaced_column, int alias_column)
{
  IconCell *cell = as_icon_cell(renderer);
  cell->columns[3] = alias_column;
  cell->columns[0] = pixbuf_column;
  cell->columns[1] = text_column;
  cell->columns[2] = replaced_column;
  gtk_cell_layout_set_cell_data_func(layout, renderer, keep_row, nullptr, nullptr);
  /* the view freezes the cell's notifications around each item it lays out,
     tens of thousands each time; kept frozen, that is a count where it would
     set up a queue and take it down again (nothing waits for the cell's
     notifications) */
  g_object_freeze_notify(G_OBJECT(renderer));
}
