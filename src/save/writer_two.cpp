/* Method Two: the replaced icons written over the theme's own files. */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "io/file_output.h"
#include "save/icon_rows.h"
#include "theme/theme_index.h"

// Overwrites the theme's own icon files with the replacements, folder by folder for the current
// context. Each folder of the index gets one batch, filled from the rows of the icon model and
// committed before the next folder starts. PNG failures are collected and shown together at the
// end, while a failed SVG copy ends the whole save. The icons are marked as saved only when
// neither happened.
void save_icons_two(void)
{
  if (!title_has_marker()) return;
  GtkTreeModel *model = icon_model();
  std::vector<ReplacedIcon> saving = replaced_icons();
  FailedOutputs failed;
  int svg_kept = 0;

  std::vector<IconProperties> table;
  if (read_icon_theme(table, current_theme.c_str())) {
    for (const IconProperties &record : table) {
      if (record.context != current_context) continue;
      // Text without a leading number gives 0, which the size check below turns into a failure for
      // that PNG.
      int size = atoi(record.size.c_str());
      /* a folder's new files go in place together, after one flush to disk */
      OutputBatch batch;
      // Doubles as the stop flag: once set, it ends the row loop and makes put_in_place return
      // false.
      std::string copy_error;
      auto put_in_place = [&] {
        batch.commit([&](const std::string &path, const char *message) {
          if (g_str_has_suffix(path.c_str(), ".svg")) {
            // Only the first message is kept, as one failed copy is enough to stop.
            if (copy_error.empty()) copy_error = message;
            return;
          }
          printf("Pixbuf save error:%s\n", message);
          failed.add(path, message);
        });
        return copy_error.empty();
      };

      GtkTreeIter iter;
      for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more && copy_error.empty();
           more = gtk_tree_model_iter_next(model, &iter)) {
        Row row = read_row(model, &iter);
        if (!row.used || !row.replacement) continue;
        std::string base = current_theme + "/" + record.directory + "/" + row.sname.get();
        std::string svg = base + ".svg";
        std::string png = base + ".png";
        GErrorPtr error;

        // An SVG takes precedence: where both files exist, the PNG beside it is left alone.
        if (g_file_test(svg.c_str(), G_FILE_TEST_EXISTS)) {
          if (!g_str_has_suffix(row.replacement.get(), ".svg")) {
            printf("*.svg type icon needs *.svg type icon for replacement\n");
            // Counted per folder, so one icon kept in two folders adds 2.
            ++svg_kept;
          } else if (!batch.add_copy(row.replacement.get(), svg.c_str(), FileMode::KeepExisting,
                                     out_ptr(error))) {
            copy_error = error->message;
          }
          continue;
        }
        // Only files the folder already has are replaced; an icon missing here is not added.
        if (!g_file_test(png.c_str(), G_FILE_TEST_EXISTS)) continue;

        /* the loader refuses sizes below 1 with a critical of its own */
        GObjectPtr<GdkPixbuf> pixbuf;
        // The image is fitted into the square with its proportions kept: 200x100 at size 48
        // becomes 48x24.
        if (size > 0)
          pixbuf.reset(
              gdk_pixbuf_new_from_file_at_size(row.replacement.get(), size, size, out_ptr(error)));
        if (!pixbuf) {
          // With a size below 1 the loader never ran, so error is still null and the fixed text is
          // used.
          failed.add(png, error ? error->message : "the icon size of the folder is not usable");
          continue;
        }
        if (!batch.add_png(pixbuf.get(), png.c_str(), FileMode::KeepExisting, out_ptr(error))) {
          printf("Pixbuf save error:%s\n", error->message);
          failed.add(png, error->message);
        }
      }
      /* what was written before a failed copy stays written */
      if (!put_in_place()) {
        GCharPtr text(g_strdup_printf("File copy error:%s\n", copy_error.c_str()));
        // This return bypasses the flush further down, so the printed messages are flushed here.
        fflush(stdout);
        report_error(text.get());
        return;
      }
    }
  } else {
    GCharPtr index(g_build_filename(current_theme.c_str(), "index.theme", nullptr));
    GErrorPtr error;
    if (!check_readable(index.get(), out_ptr(error)))
      add_all_replaced(failed, model, error->message);
  }
  fflush(stdout);

  if (svg_kept > 0) {
    GCharPtr text(g_strdup_printf(
        svg_kept == 1 ? "%d scalable icon was kept: its replacement is not an SVG file."
                      : "%d scalable icons were kept: their replacement is not an SVG file.",
        svg_kept));
    show_message(text.get(), GTK_MESSAGE_WARNING);
  }
  if (failed.count > 0) {
    show_message(failed.summary().c_str(), GTK_MESSAGE_ERROR);
    return;
  }
  mark_saved(saving);
}
