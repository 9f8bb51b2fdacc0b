/* The icon view's cell: picture, name, and the mark of a replaced icon. */
#include "icons/icon_cell.h"

#include <algorithm>
#include <string>

#include "app/glib_holders.h"

namespace {

const int PICTURE = 48;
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
  int columns[3]; /* picture, name, replaced; -1 when the properties are shown */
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
  gchar *text = nullptr;
  gtk_tree_model_get(cell->model, &cell->iter, cell->columns[0], &pixbuf, cell->columns[1], &text,
                     cell->columns[2], &look.replaced, -1);
  look.pixbuf.reset(pixbuf);
  look.text.reset(text);
  return look;
}

void icon_cell_render(GtkCellRenderer *renderer, GdkDrawable *window, GtkWidget *widget,
                      GdkRectangle *, GdkRectangle *cell_area, GdkRectangle *expose_area,
                      GtkCellRendererState flags)
{
  IconCell *cell = as_icon_cell(renderer);
  const ItemLook look = item_look(cell);
  const int box_x = cell_area->x + (cell_area->width - PICTURE) / 2;
  const int box_y = cell_area->y + PAD;

  cairo_t *cr = gdk_cairo_create(window);
  gdk_cairo_rectangle(cr, expose_area);
  cairo_clip(cr);
  if (look.replaced) {
    /* a mark that does not depend on the picture, which may look like the old one */
    cairo_set_source_rgb(cr, 0.96, 0.47, 0.0);
    cairo_set_line_width(cr, FRAME);
    cairo_rectangle(cr, box_x - PAD + FRAME / 2.0, box_y - PAD + FRAME / 2.0,
                    PICTURE + 2 * PAD - FRAME, PICTURE + 2 * PAD - FRAME);
    cairo_stroke(cr);
  }
  if (look.pixbuf) {
    const int w = gdk_pixbuf_get_width(look.pixbuf.get());
    const int h = gdk_pixbuf_get_height(look.pixbuf.get());
    gdk_cairo_set_source_pixbuf(cr, look.pixbuf.get(), box_x + (PICTURE - w) / 2,
                                box_y + (PICTURE - h) / 2);
    cairo_paint(cr);
  }
  cairo_destroy(cr);

  if (!look.text) return;
  GObjectPtr<PangoLayout> layout(icon_cell_name_layout(widget, look.text.get(), cell_area->width));
  gtk_paint_layout(gtk_widget_get_style(widget), window, text_state(widget, flags), TRUE,
                   expose_area, widget, "cellrenderertext", cell_area->x,
                   box_y + PICTURE + PAD + GAP, layout.get());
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
  gtk_cell_renderer_set_fixed_size(cell, item_width - 2 * padding,
                                   PAD + PICTURE + PAD + GAP + text_height);
  return item_width;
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

void icon_cell_show_rows(GtkCellLayout *layout, GtkCellRenderer *renderer, int pixbuf_column,
                         int text_column, int replaced_column)
{
  IconCell *cell = as_icon_cell(renderer);
  cell->columns[0] = pixbuf_column;
  cell->columns[1] = text_column;
  cell->columns[2] = replaced_column;
  gtk_cell_layout_set_cell_data_func(layout, renderer, keep_row, nullptr, nullptr);
}
