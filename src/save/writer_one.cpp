/* Method One: the replaced icons written as a new icon set into the save folder. */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "io/icon_cache.h"
#include "save/writers.h"
#include "theme/index_writer.h"

// Writes the replaced icons as a theme of their own into savedir and tells the user how it went.
// save_method_one lets destination_refusal veto the place, has a SaveRun write the icons, writes
// the index for the directories the run reports, then passes the run to report_save. The icons are
// marked as saved only when that returns true.
std::string home_relative(const std::string &path)
{
  std::string home = g_get_home_dir();
  std::string shown = path;
  // The added slash keeps "/home/u2" from matching the home "/home/u"; the home folder itself is
  // shown in full.
  if (!home.empty() && home != "/" && g_str_has_prefix(path.c_str(), (home + "/").c_str()))
    shown = "~" + path.substr(home.size());
  GCharPtr text(g_filename_display_name(shown.c_str()));
  return text.get();
}

std::string folder_name_for(const std::string &name)
{
  std::string folder;
  for (char c : name) folder += c == '/' ? '-' : c;
  // "a/b" has become "a-b" by now; an empty name or a dot name would mean the parent folder or one
  // above it.
  if (folder.empty() || folder == "." || folder == "..") folder = "icons";
  return folder;
}

namespace {

/* The path with its links resolved as far as it exists, the rest as given. */
std::string resolved(const std::string &path)
{
  GCharPtr canonical(g_canonicalize_filename(path.c_str(), nullptr));
  std::string rest;
  std::string at = canonical.get();
  // The destination may not exist yet, so names are cut off the end until realpath succeeds. With
  // "/home/u/link" leading to "/data", "/home/u/link/new" fails once, leaves "/new" in rest and
  // gives "/data/new".
  while (at != "/") {
    GCharPtr real(realpath(at.c_str(), nullptr));
    if (real) return real.get() + rest;
    GCharPtr base(g_path_get_basename(at.c_str()));
    GCharPtr parent(g_path_get_dirname(at.c_str()));
    rest = "/" + std::string(base.get()) + rest;
    at = parent.get();
  }
  return rest.empty() ? "/" : rest;
}

}  // namespace

std::string destination_refusal(const std::string &destination, const std::string &reference)
{
  if (destination.empty() || reference.empty()) return std::string();
  std::string into = resolved(destination), from = resolved(reference);
  // Both sides are resolved, so a link into the theme is caught too. The slash lets "/icons/Foo-2"
  // pass beside "/icons/Foo".
  if (into == from || g_str_has_prefix(into.c_str(), (from + "/").c_str()))
    return "The new theme cannot be saved into the theme it is made from (" +
           home_relative(destination) + "): choose another place.";
  GCharPtr into_name(g_path_get_basename(into.c_str()));
  GCharPtr from_name(g_path_get_basename(from.c_str()));
  if (g_strcmp0(into_name.get(), from_name.get()) == 0)
    return std::string("The new theme needs a folder name other than \"") + from_name.get() +
           "\", the folder of the theme it is made from: change its name or the folder.";
  return std::string();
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
  // The icons are on disk at this point, so a failed refresh only warns and the save still counts.
  if (refresh_error)
    report_warning(headline.get(), {std::string("Programs that run now may show the old icons: ") +
                                    refresh_error->message});
  else
    report_done(headline.get(), where);
  return true;
}

bool save_method_one(const std::string &name)
{
  std::string refusal = destination_refusal(savedir, current_theme);
  if (!refusal.empty()) {
    report_refusal(refusal);
    return false;
  }
  GTimerPtr timer(g_timer_new());
  // The run and mark_saved get this same list, so what is marked is what was handed over for
  // writing.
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
  // The index lists the written directories, so it has to come after the run. It is written even
  // when some icons failed; if it fails itself, the icons stay unmarked.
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
