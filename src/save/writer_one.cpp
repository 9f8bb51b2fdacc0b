/* Method One: the replaced icons written as a new icon set into the save folder. */
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "io/file_output.h"
#include "save/icon_rows.h"
#include "theme/theme_index.h"

namespace {

/* What went wrong so far in the save that is running; create_symlink_icons
   and create_icon_datas add to it. */
struct SaveRun {
  FailedOutputs failed;
  bool stopped = false;
};
SaveRun *running = nullptr;

/* The progress bar in the status bar, removed however the save ends. */
class StatusProgress {
 public:
  StatusProgress()
  {
    statusbar_ = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "statusbar"));
    bar_ = ref_object(gtk_progress_bar_new());
    gtk_progress_bar_set_orientation(GTK_PROGRESS_BAR(bar_.get()), GTK_PROGRESS_LEFT_TO_RIGHT);
    gtk_widget_show(bar_.get());
    gtk_container_add(GTK_CONTAINER(statusbar_), bar_.get());
  }
  ~StatusProgress()
  {
    gtk_widget_hide(bar_.get());
    if (gtk_widget_get_parent(bar_.get()))
      gtk_container_remove(GTK_CONTAINER(statusbar_), bar_.get());
  }
  StatusProgress(const StatusProgress &) = delete;
  StatusProgress &operator=(const StatusProgress &) = delete;

  void pulse() { gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar_.get())); }

 private:
  GtkWidget *statusbar_;
  GObjectPtr<GtkWidget> bar_;
};

/* One replaced icon into one target folder; false when the save must stop. */
bool write_icon(const Row &row, const IconProperties &record, const std::string &target,
                SaveRun &run)
{
  std::string reference = current_theme + "/" + record.directory + "/" + row.sname.get() + ".svg";
  std::string output = target + "/" + row.sname.get();
  GErrorPtr error;

  if (g_file_test(reference.c_str(), G_FILE_TEST_EXISTS) &&
      g_str_has_suffix(row.replacement.get(), ".svg")) {
    output += ".svg";
    if (!copy_file_atomic(row.replacement.get(), output.c_str(), FileMode::Default,
                          out_ptr(error))) {
      GCharPtr text(g_strdup_printf("File copy error:%s\n", error->message));
      fflush(stdout);
      report_error(text.get());
      return false;
    }
    create_symlink_icons(target.c_str(), row.sname.get(), ".svg");
    return !run.stopped;
  }

  output += ".png";
  int size = atoi(record.size.c_str());
  GObjectPtr<GdkPixbuf> pixbuf;
  /* the loader refuses sizes below 1 with a critical of its own */
  if (size > 0)
    pixbuf.reset(
        gdk_pixbuf_new_from_file_at_size(row.replacement.get(), size, size, out_ptr(error)));
  if (!pixbuf) {
    GCharPtr message(error ? g_strdup(error->message)
                           : g_strdup_printf("icon size \"%s\" of %s is not usable",
                                             record.size.c_str(), record.directory.c_str()));
    printf("Pixbuf load error:%s\n", message.get());
    run.failed.add(output, message.get());
    return true;
  }
  if (!write_png_file(pixbuf.get(), output.c_str(), FileMode::Default, out_ptr(error))) {
    printf("Pixbuf save error:%s\n", error->message);
    run.failed.add(output, error->message);
    return true;
  }
  create_symlink_icons(target.c_str(), row.sname.get(), ".png");
  return !run.stopped;
}

}  // namespace

void save_icons_one(GtkButton *button, gpointer user_data)
{
  /* another save is handing events to the main loop and reads what this one would change */
  if (is_busy()) return;
  BusyGuard busy;
  std::vector<ReplacedIcon> saving = replaced_icons();

  if (savedir.empty()) {
    GCharPtr cwd(g_get_current_dir());
    savedir = cwd.get();
  }
  GtkToggleButton *radio_default = GTK_TOGGLE_BUTTON(g_object_get_data(G_OBJECT(button), "radio1"));
  if (gtk_toggle_button_get_active(radio_default)) current_theme = backup_theme;
  GtkWidget *window = GTK_WIDGET(user_data);
  if (gtk_widget_get_visible(window)) gtk_widget_hide(window);
  gtk_widget_destroy(window);

  GtkTreeModel *model = icon_model();
  StatusProgress progress;
  GTimerPtr timer(g_timer_new());
  int pulses = 0;
  SaveRun run;
  running = &run;
  struct RunEnd {
    ~RunEnd() { running = nullptr; }
  } run_end;

  std::vector<IconProperties> table;
  if (read_icon_theme(table, current_theme.c_str())) {
    for (const IconProperties &record : table) {
      if (record.context != current_context) continue;
      std::string target = savedir + "/" + record.directory;
      if (!g_file_test(target.c_str(), G_FILE_TEST_EXISTS) &&
          g_mkdir_with_parents(target.c_str(), 0775) != 0) {
        GCharPtr text(
            g_strdup_printf("Directory Create Error:%s\nSaving icons failed", g_strerror(errno)));
        fflush(stdout);
        show_message(text.get(), GTK_MESSAGE_ERROR);
        return;
      }

      GtkTreeIter iter;
      for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
           more = gtk_tree_model_iter_next(model, &iter)) {
        if (g_timer_elapsed(timer.get(), nullptr) * 1000 > 150.0 * pulses) {
          while (gtk_events_pending()) gtk_main_iteration();
          progress.pulse();
          ++pulses;
        }
        Row row = read_row(model, &iter);
        if (!row.used || !row.replacement) continue;
        if (!write_icon(row, record, target, run)) return;
      }
      create_icon_datas(target.c_str(), record.directory.c_str());
    }
  } else {
    GCharPtr index(g_build_filename(current_theme.c_str(), "index.theme", nullptr));
    GErrorPtr error;
    if (!check_readable(index.get(), out_ptr(error)))
      add_all_replaced(run.failed, model, error->message);
  }
  fflush(stdout);

  if (run.failed.count > 0) {
    show_message(run.failed.summary().c_str(), GTK_MESSAGE_ERROR);
    return;
  }
  mark_saved(saving);
  g_timer_stop(timer.get());
  printf("Saving done in %f seconds...\n", g_timer_elapsed(timer.get(), nullptr));
  fflush(stdout);
}

void create_symlink_icons(const char *fullpath, const char *basename, const char *suffix)
{
  for (size_t i = 0; i < flist.size() && i < llist.size(); ++i) {
    if (flist[i] != basename) continue;
    std::string target = std::string(fullpath) + "/" + flist[i] + suffix;
    std::string link = std::string(fullpath) + "/" + llist[i] + suffix;
    if (!g_file_test(target.c_str(), G_FILE_TEST_EXISTS) ||
        g_file_test(link.c_str(), G_FILE_TEST_EXISTS))
      continue;
    if (symlink(target.c_str(), link.c_str()) != 0) {
      GCharPtr text(g_strdup_printf("symlink error:%s\n", g_strerror(errno)));
      fflush(stdout);
      report_error(text.get());
      if (running) running->stopped = true;
      return;
    }
  }
}

void create_icon_datas(const char *fullpath, const char *contextdir)
{
  std::string source = current_theme + "/" + contextdir;
  GErrorPtr error;
  GDirPtr dir(g_dir_open(source.c_str(), 0, out_ptr(error)));
  if (!dir) {
    printf("Directory open error:%s\n", error->message);
    return;
  }

  /* links are made after the files, so that their targets exist */
  std::vector<std::pair<std::string, std::string>> links;
  while (const char *name = g_dir_read_name(dir.get())) {
    if (!strstr(name, ".icon")) continue;
    GCharPtr cut(remove_suffix(name));
    if (!sort_store(cut.get())) continue;
    std::string path = source + "/" + name;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
      GCharPtr text(g_file_read_link(path.c_str(), nullptr));
      if (text) links.emplace_back(text.get(), path);
      continue;
    }

    std::string output = std::string(fullpath) + "/" + name;
    gchar *raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &raw, &length, out_ptr(error))) {
      printf("Read error:%s\n", error->message);
      if (running) running->failed.add(output, error->message);
      continue;
    }
    GCharPtr contents(raw);
    if (!write_data_file(output.c_str(), contents.get(), length, FileMode::Default,
                         out_ptr(error))) {
      printf("Write error:%s\n", error->message);
      if (running) running->failed.add(output, error->message);
    }
  }
  dir.reset();

  for (const auto &[text, path] : links) {
    GCharPtr target_name(g_path_get_basename(text.c_str()));
    GCharPtr link_name(g_path_get_basename(path.c_str()));
    std::string target = std::string(fullpath) + "/" + target_name.get();
    std::string link = std::string(fullpath) + "/" + link_name.get();
    if (g_file_test(target.c_str(), G_FILE_TEST_EXISTS) &&
        symlink(target.c_str(), link.c_str()) != 0)
      printf("symlink() error-2:%s\n", g_strerror(errno));
  }
}

int sort_store(const char *name)
{
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar *raw = nullptr;
    gboolean used = FALSE;
    gtk_tree_model_get(model, &iter, C_NAME, &raw, C_USED, &used, -1);
    GCharPtr full(raw);
    if (!used || !raw) continue;
    GCharPtr cut(remove_suffix(raw));
    if (strcmp(cut.get(), name) == 0) return TRUE;
  }
  return FALSE;
}
