/* Method One: the replaced icons written as a new icon set into the save folder. */
#include <cstdio>
#include <string>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "io/icon_cache.h"
#include "save/writers.h"
#include "theme/index_writer.h"

std::string home_relative(const std::string &path)
{
  std::string home = g_get_home_dir();
  std::string shown = path;
  if (!home.empty() && home != "/" && g_str_has_prefix(path.c_str(), (home + "/").c_str()))
    shown = "~" + path.substr(home.size());
  GCharPtr text(g_filename_display_name(shown.c_str()));
  return text.get();
}

std::string folder_name_for(const std::string &name)
{
  std::string folder;
  for (char c : name) folder += c == '/' ? '-' : c;
  if (folder.empty() || folder == "." || folder == "..") folder = "icons";
  return folder;
}

bool report_save(const SaveRun &run, const std::string &where, const std::string &note)
{
  GErrorPtr refresh_error;
  /* running programs see the change; a failure here is the desktop's delay, not a lost icon */
  if (run.icons_failed() == 0 && run.files_written() > 0)
    refresh_theme_cache(where, out_ptr(refresh_error));
  if (run.icons_failed() > 0) {
    int failed = run.icons_failed();
    GCharPtr headline(g_strdup_printf(
        failed == 1 ? "%d icon could not be saved" : "%d icons could not be saved", failed));
    report_failure(headline.get(), run.failures());
    return false;
  }
  int icons = run.icons_saved(), files = run.files_written();
  GCharPtr headline(
      g_strdup_printf("Saved %d %s: %d %s in %s%s", icons, icons == 1 ? "icon" : "icons", files,
                      files == 1 ? "file" : "files", home_relative(where).c_str(), note.c_str()));
  if (refresh_error)
    report_warning(headline.get(),
                   {std::string("Programs that run now may show the old icons: ") +
                    refresh_error->message});
  else
    report_done(headline.get(), where);
  return true;
}

bool save_method_one(const std::string &name)
{
  GTimerPtr timer(g_timer_new());
  std::vector<ReplacedIcon> snapshot = replaced_icons();
  SaveInputs inputs;
  inputs.method_one = true;
  inputs.theme = current_theme;
  inputs.context = current_context;
  inputs.destination = savedir;
  SaveRun run(inputs, snapshot);
  {
    BusyGuard busy;
    run.execute();
  }
  std::vector<std::string> written = run.written_directories();
  if (!written.empty()) {
    GErrorPtr error;
    if (!write_theme_index(savedir, name, current_theme, written, out_ptr(error))) {
      GCharPtr headline(g_strdup_printf("The new theme's index could not be written"));
      report_failure(headline.get(), {savedir + "/index.theme: " + error->message});
      return false;
    }
  }
  if (!report_save(run, savedir, "")) return false;
  mark_saved(snapshot);
  g_timer_stop(timer.get());
  printf("Saving done in %f seconds...\n", g_timer_elapsed(timer.get(), nullptr));
  fflush(stdout);
  return true;
}
