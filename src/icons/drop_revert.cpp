/* Replacing an icon by a dropped file, and reverting it. */
#include <cstring>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "icons/unsaved.h"
#include "io/safe_read.h"
#include "theme/lookup.h"
#include "util/glib_holders.h"

namespace {

const int icon_size = 48;

/* The URIs of the dropped text, one a line.  A file manager ends lines with
   "\r\n", the toolkit's STRING conversion with "\n", a plain STRING source
   may send none; a uri-list may hold "#" comment lines. */
std::vector<std::string> dropped_uris(GtkSelectionData *seldata)
{
  const guchar *data = gtk_selection_data_get_data(seldata);
  gint length = gtk_selection_data_get_length(seldata);
  std::vector<std::string> uris;
  if (!data || length <= 0) return uris;
  std::string text(reinterpret_cast<const char *>(data),
                   strnlen(reinterpret_cast<const char *>(data), length));
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') uris.push_back(line);
  }
  return uris;
}

bool is_this_computer(const char *host)
{
  return !host || g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

/* The dropped files; empty, with the reason said, when any cannot be used. */
std::vector<std::string> dropped_files(GtkSelectionData *seldata)
{
  std::vector<std::string> uris = dropped_uris(seldata);
  std::vector<std::string> files;
  if (uris.empty()) report_refusal("Nothing was replaced: the drop held no file.");
  for (const std::string &uri : uris) {
    GCharPtr host;
    GCharPtr filename(g_filename_from_uri(uri.c_str(), out_ptr(host), nullptr));
    if (!filename) {
      report_refusal("Nothing was replaced: the dropped text is not the address of a file.");
      return {};
    }
    if (!is_this_computer(host.get())) {
      report_refusal(std::string("Nothing was replaced: the file is on another computer (") +
                     host.get() + "); only files of this computer can be used.");
      return {};
    }
    files.push_back(filename.get());
  }
  return files;
}

/* Returns TRUE when the drop replaced an icon. */
gboolean drop_files(GtkIconView *view, gint x, gint y, GtkSelectionData *seldata)
{
  /* a save that hands events to the main loop reads the rows we would change */
  if (is_busy()) {
    report_busy();
    return FALSE;
  }
  std::vector<std::string> files = dropped_files(seldata);
  if (files.empty()) return FALSE;
  if (files.size() > 1 || g_file_test(files[0].c_str(), G_FILE_TEST_IS_DIR))
    return replace_by_names(files);

  gint bx = 0, by = 0;
  gtk_icon_view_convert_widget_to_bin_window_coords(view, x, y, &bx, &by);
  TreePathPtr path(gtk_icon_view_get_path_at_pos(view, bx, by));
  GtkTreeIter iter;
  if (!path || !view_to_store_iter(view, path.get(), &iter)) {
    report_refusal(gtk_tree_model_iter_n_children(icon_model(), nullptr) == 0
                       ? "Nothing was replaced: open a context first, then drop onto its icons."
                       : "Nothing was replaced: drop the picture onto the icon it replaces.");
    return FALSE;
  }
  if (!replace_icon(&iter, files[0].c_str())) return FALSE;
  /* Revert and the preview act on the icon just replaced */
  gtk_icon_view_unselect_all(view);
  gtk_icon_view_select_path(view, path.get());
  return TRUE;
}

}  // namespace

void add_dropped_icon(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                      GtkSelectionData *seldata, guint, guint time, gpointer)
{
  GtkIconView *view = GTK_ICON_VIEW(widget);
  gboolean replaced = drop_files(view, x, y, seldata);
  /* the highlight of the last target does not outlive the drop */
  gtk_icon_view_set_drag_dest_item(view, nullptr, GTK_ICON_VIEW_DROP_LEFT);
  gtk_drag_finish(context, replaced, FALSE, time);
  /* The icon view's own handler would hand the data to the list store, which
     takes only its own rows, and finish the drag a second time as failed. */
  g_signal_stop_emission_by_name(widget, "drag_data_received");
}

void on_revert_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  /* the icons whose own picture does not load, and why */
  std::vector<std::pair<std::string, std::string>> unloaded;
  {
    IconAction revert("Revert");
    for (GtkTreeIter iter : revert_targets()) {
      std::string source = row_text(icon_model(), &iter, C_SOURCE);
      GErrorPtr error;
      GObjectPtr<GdkPixbuf> picture(
          load_picture(source.c_str(), icon_size, icon_size, out_ptr(error)));
      revert.change(&iter, IconLook{std::move(picture), "", FALSE});
      if (error)
        unloaded.emplace_back(icon_name(row_text(icon_model(), &iter, C_NAME).c_str()),
                              picture_refusal(source.c_str(), error.get(), true));
    }
  }
  /* told once the icons are back, as the end of the revert clears older news */
  if (unloaded.size() == 1)
    report_warning(unloaded[0].first + " is put back, but the theme's own picture does not load",
                   {unloaded[0].second}, BarLife::UNTIL_ICONS_CHANGE);
  std::vector<std::string> details;
  for (const auto &[name, why] : unloaded) details.push_back(name + ": " + why);
  if (unloaded.size() > 1)
    report_warning("These icons are put back, but the theme's own pictures do not load", details,
                   BarLife::UNTIL_ICONS_CHANGE);
}

gboolean replace_icon(GtkTreeIter *iter, const char *filename)
{
  if (is_busy()) {
    report_busy();
    return FALSE;
  }
  if (g_file_test(filename, G_FILE_TEST_IS_SYMLINK)) {
    GCharPtr shown(g_filename_display_basename(filename));
    report_refusal(std::string(shown.get()) + " is a link: drop the file it points to.");
    return FALSE;
  }
  GErrorPtr error;
  if (!check_regular_file(filename, out_ptr(error))) {
    report_refusal(picture_refusal(filename, error.get()));
    return FALSE;
  }
  GObjectPtr<GdkPixbuf> picture(load_picture(filename, icon_size, icon_size, out_ptr(error)));
  if (!picture) {
    report_refusal(picture_refusal(filename, error.get()));
    return FALSE;
  }

  change_icon(iter, IconLook{std::move(picture), filename, TRUE}, "Replace");
  std::string caveat = replacement_caveat(row_text(icon_model(), iter, C_SNAME), filename);
  if (!caveat.empty())
    report_warning(icon_name(row_text(icon_model(), iter, C_NAME).c_str()) + " is replaced, with a reservation",
                   {caveat}, BarLife::UNTIL_ICONS_CHANGE);
  return TRUE;
}
