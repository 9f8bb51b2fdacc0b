/* Method One: the replaced icons written as a new icon set into the save folder. */
#include <cstdio>
#include <memory>
#include <string>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "io/icon_cache.h"
#include "io/user_dirs.h"
#include "save/save_record.h"
#include "theme/index_writer.h"
#include "ui/writers.h"
#include "util/glib_holders.h"

// Shows a progress bar in the status bar while the run executes; without a main window or status
// bar the run goes ahead bare. The result is the run's own either way.
bool execute_with_progress(SaveRun &run)
{
  GtkWidget *statusbar =
      mwindow ? GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "statusbar")) : nullptr;
  if (!statusbar) return run.execute();
  // The holder's reference lets the bar be asked for its parent after the run, even if the status
  // bar has dropped it.
  GObjectPtr<GtkWidget> bar(ref_object(gtk_progress_bar_new()));
  gtk_widget_show(bar.get());
  gtk_container_add(GTK_CONTAINER(statusbar), bar.get());
  run.on_progress([shown = bar.get()](int done, int total) {
    // A total of 0 counts as full, which avoids dividing by zero.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(shown), total ? double(done) / total : 1.0);
    GCharPtr text(g_strdup_printf("Saving %d of %d files", done, total));
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(shown), text.get());
  });
  bool written = run.execute();
  // The run outlives this function but the callback's plain pointer to the bar does not, so it is
  // taken off first.
  run.on_progress(nullptr);
  if (gtk_widget_get_parent(bar.get())) gtk_container_remove(GTK_CONTAINER(statusbar), bar.get());
  return written;
}

// The note is joined on without a space, so it must bring its own separator, as "; 1 SVG file
// kept" does.
std::string saved_headline(const SaveRun &run, const std::string &where, const std::string &note)
{
  int icons = run.icons_saved(), files = run.files_written();
  GCharPtr headline(
      g_strdup_printf("Saved %d %s: %d %s in %s%s", icons, icons == 1 ? "icon" : "icons", files,
                      files == 1 ? "file" : "files", home_relative(where).c_str(), note.c_str()));
  return headline.get();
}

// One failed icon makes the whole save count as failed, even if others were written: the callers
// then return before mark_saved. True means that they may go on.
bool report_save(const SaveRun &run, const std::string &where, const std::string &note,
                 BarChoice choice)
{
  if (!run.refusal().empty()) {
    report_refusal(run.refusal());
    return false;
  }
  if (run.icons_failed() > 0) {
    int failed = run.icons_failed();
    GCharPtr headline(g_strdup_printf(
        failed == 1 ? "%d icon could not be saved" : "%d icons could not be saved", failed));
    report_failure(headline.get(), run.failures());
    return false;
  }
  const std::string said = saved_headline(run, where, note);
  report_done(said, where, std::move(choice));
  if (run.files_written() == 0) return true;
  /* Running programs see the change once the cache is rebuilt; a failure
     there is the desktop's delay, not a lost icon, and is added when known.
     While the cache tool reads the folder no other save writes into it. */
  std::shared_ptr<BusyGuard> busy;
  // The guard is shared with the callback below, so the program stays busy after this function
  // returns, until the callback is let go. Without a cache file no guard is taken.
  GCharPtr cache(g_build_filename(where.c_str(), "icon-theme.cache", nullptr));
  if (g_file_test(cache.get(), G_FILE_TEST_EXISTS))
    busy = std::make_shared<BusyGuard>("the icon cache is being refreshed");
  refresh_theme_cache_then(where, [busy, said](const std::string &failure) {
    if (!failure.empty())
      report_warning(said, {"Programs that run now may show the old icons: " + failure});
  });
  return true;
}

// The icons are already on disk here, so this is a warning under the headline of the save, not a
// failure.
void report_not_recorded(const std::string &saved, const std::string &problem)
{
  report_warning(saved, {"The save could not be recorded for --reapply: " + problem});
}

bool save_method_one(const std::string &name, const std::string &reference, const std::string &root)
{
  // Both checks come before anything is written, and the first reason found is the one reported.
  std::string refusal = destination_refusal(root, reference);
  if (refusal.empty()) refusal = writable_refusal(root);
  if (!refusal.empty()) {
    report_refusal(refusal);
    return false;
  }
  GTimerPtr timer(g_timer_new());
  // The same snapshot is written, marked as saved and recorded, so these three steps agree on the
  // icons.
  std::vector<ReplacedIcon> snapshot = replaced_icons();
  SaveInputs inputs;
  inputs.method_one = true;
  inputs.theme = reference;
  inputs.context = loaded_context().context;
  inputs.destination = root;
  SaveRun run(inputs, snapshot);
  {
    // The guard ends with this block, before the report. The result of the call is not needed, as
    // report_save reads refusals and failures from the run.
    BusyGuard busy;
    execute_with_progress(run);
  }
  set_save_destination(root);
  std::vector<std::string> written = run.written_directories();
  // With no folder written the index is left alone. If writing it fails, the icons stay marked as
  // unsaved although their files are on disk.
  if (!written.empty()) {
    GErrorPtr error;
    if (!write_theme_index(root, name, reference, written, out_ptr(error))) {
      GCharPtr headline(g_strdup_printf("The new theme's index could not be written"));
      report_failure(headline.get(), {root + "/index.theme: " + error->message});
      return false;
    }
  }
  // Comes before the report, so the theme is remembered even when some icons failed.
  remember_my_theme(root);
  if (!report_save(run, root, "", my_theme_choice(root))) return false;
  mark_saved(snapshot);
  std::string problem;
  // A failure here only warns: the save still returns true.
  if (!record_save(reference, recipe_of_save(inputs, snapshot, name), problem))
    report_not_recorded(saved_headline(run, root, ""), problem);
  g_timer_stop(timer.get());
  printf("Saving done in %f seconds...\n", g_timer_elapsed(timer.get(), nullptr));
  fflush(stdout);
  return true;
}
