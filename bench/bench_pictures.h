/* Pictures that the benchmarks build their themes from. */
#ifndef IKONEL_BENCH_PICTURES_H
#define IKONEL_BENCH_PICTURES_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "util/glib_holders.h"

/* A size x size PNG of colour rgba with a diagonal, so the picture is not one
   flat colour and compresses like a real icon. */
inline void write_png(const std::string &path, int size, guint32 rgba)
{
  GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
  gdk_pixbuf_fill(p.get(), rgba);
  guchar *px = gdk_pixbuf_get_pixels(p.get());
  int stride = gdk_pixbuf_get_rowstride(p.get());
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) px[y * stride + x * 4 + 1] = guchar((x * 255 / size + y) & 0xff);
  gdk_pixbuf_save(p.get(), path.c_str(), "png", nullptr, nullptr);
}

#endif
