/* Reading what a theme or a user hands us, safely. */
#include "io/safe_read.h"

#include "app/glib_holders.h"

gboolean check_regular_file(const char *path, GError **error)
{
  if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) return TRUE;
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "'%s' is not a file", shown.get());
  return FALSE;
}

gboolean read_regular_file(const char *path, gsize, std::string &contents, GError **error)
{
  GCharPtr data;
  gsize length = 0;
  if (!g_file_get_contents(path, out_ptr(data), &length, error)) return FALSE;
  contents.assign(data.get(), length);
  return TRUE;
}

GdkPixbuf *load_picture(const char *path, int width, int height, GError **error)
{
  return gdk_pixbuf_new_from_file_at_size(path, width, height, error);
}
