/* Replacing icons by the names of pictures: the files are listed, checked
   and read on the workers; on the main thread, a slice at a time, the rows
   are matched in one pass by name and alias, and then changed. */
#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "icons/bulk_progress.h"
#include "icons/preview_pane.h"
#include "icons/unsaved.h"
#include "io/safe_read.h"
#include "save/plan.h"
#include "theme/lookup.h"
#include "util/glib_holders.h"
#include "work/pool.h"

namespace {

/* Pictures checked and read by one worker job, and rows changed in one turn
   of the main loop. */
constexpr size_t PICTURES_PER_JOB = 64;
constexpr gint64 SLICE_US = 15 * 1000;
/* Pictures named one by one in the bar for each reason; the rest are counted. */
constexpr size_t NAMED_IN_A_BAR = 20;
const int icon_size = 48;

std::string plural(int count, const char *one, const char *many)
{
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string base_name(const std::string &path)
{
  GCharPtr base(g_path_get_basename(path.c_str()));
  return base.get();
}

std::string display_base_name(const std::string &path)
{
  GCharPtr shown(g_filename_display_basename(path.c_str()));
  return shown.get();
}

/* The lower-case file name suffixes of the picture formats GdkPixbuf loads. */
std::set<std::string> picture_suffixes()
{
  std::set<std::string> suffixes;
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *f = formats; f; f = f->next) {
    GStrvPtr extensions(gdk_pixbuf_format_get_extensions(static_cast<GdkPixbufFormat *>(f->data)));
    for (gchar **e = extensions.get(); e && *e; e++) suffixes.insert(*e);
  }
  g_slist_free(formats);
  return suffixes;
}

std::string lower_suffix(const std::string &file_name)
{
  size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  GCharPtr lower(g_ascii_strdown(file_name.c_str() + dot + 1, -1));
  return lower.get();
}

/* The icon a picture stands for: its file name without a picture suffix
   ("folder.jpeg" is folder, "org.gnome.Usage.svg" is org.gnome.Usage). */
std::string picture_icon_name(const std::string &file_name, const std::set<std::string> &suffixes)
{
  std::string suffix = lower_suffix(file_name);
  if (!suffix.empty() && suffixes.count(suffix))
    return file_name.substr(0, file_name.size() - suffix.size() - 1);
  return icon_name(file_name.c_str());
}

/* The pictures of a dropped or chosen folder, by name: regular files with a
   picture suffix, not hidden, not links (as a drop refuses links). */
std::vector<std::string> folder_pictures(const std::string &folder,
                                         const std::set<std::string> &suffixes)
{
  std::vector<std::string> pictures;
  GDirPtr dir(g_dir_open(folder.c_str(), 0, nullptr));
  if (!dir) return pictures;
  while (const char *name = g_dir_read_name(dir.get())) {
    if (name[0] == '.' || !suffixes.count(lower_suffix(name))) continue;
    GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
    if (g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK) ||
        !g_file_test(path.get(), G_FILE_TEST_IS_REGULAR))
      continue;
    pictures.push_back(path.get());
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

/* Of two pictures for one icon, an SVG serves every size, and the writers
   copy it where the theme has an SVG. */
bool better_picture(const std::string &candidate, const std::string &held)
{
  return lower_suffix(candidate) == "svg" && lower_suffix(held) != "svg";
}

/* The alias matches said in a bar's headline: a few, then how many more. */
std::string alias_summary(const std::vector<std::string> &by_alias)
{
  const size_t shown = 3;
  std::string text;
  for (size_t i = 0; i < by_alias.size() && i < shown; ++i) text += (i ? "; " : " (") + by_alias[i];
  if (by_alias.size() > shown) text += "; " + std::to_string(by_alias.size() - shown) + " more";
  return text.empty() ? text : text + ")";
}

/* The outcome of a replacement by names.  caveats: "icon: what some of its
   sizes keep", one per replaced icon that has one; by_alias: "folder.svg
   replaced folder-blue (as its alias folder)"; not_taken: the pictures an
   icon matched but did not take, with the reason; refused: "folder.png:
   why the picture cannot be used". */
struct NameMatches {
  int replaced = 0;
  int pictures = 0;
  std::vector<std::string> unmatched, not_taken, caveats, by_alias, refused;
  int unmatched_count = 0, refused_count = 0; /* the lists name the first few */
};

void report_matches(const NameMatches &m)
{
  std::string done = "Replaced " + plural(m.replaced, "icon", "icons");
  std::vector<std::string> reservations;
  if (!m.unmatched.empty())
    reservations.push_back(plural(m.unmatched_count, "picture", "pictures") +
                           " matched no icon by name");
  if (!m.not_taken.empty())
    reservations.push_back(m.not_taken.size() == 1
                               ? std::string("1 match was not used")
                               : plural(m.not_taken.size(), "match", "matches") + " were not used");
  if (!m.refused.empty())
    reservations.push_back(plural(m.refused_count, "picture", "pictures") + " could not be used");
  if (!m.caveats.empty())
    reservations.push_back(m.caveats.size() == 1 ? std::string("1 icon keeps some of its sizes")
                                                 : std::to_string(m.caveats.size()) +
                                                       " icons keep some of their sizes");
  if (reservations.empty()) {
    report_done(done + ": every picture matched an icon by name" + alias_summary(m.by_alias) + ".");
    return;
  }
  if (m.replaced == 0 && m.not_taken.empty() && m.refused.empty() &&
      m.unmatched_count == m.pictures) {
    report_warning("No picture has the name of an icon of this context; these matched nothing:",
                   m.unmatched, BarLife::UNTIL_ICONS_CHANGE);
    return;
  }
  std::vector<std::string> details = m.unmatched;
  for (const auto *more : {&m.refused, &m.not_taken, &m.caveats, &m.by_alias})
    details.insert(details.end(), more->begin(), more->end());
  std::string headline = done;
  for (size_t i = 0; i < reservations.size(); ++i)
    headline += (i == 0 ? "; " : i + 1 == reservations.size() ? ", and " : ", ") + reservations[i];
  report_warning(headline + ":", details, BarLife::UNTIL_ICONS_CHANGE);
}

/* One replacement by names, from the files to the bar.  The guard keeps
   loads, saves and other replacements off the rows until it is over, so the
   rows matched stay as they are; should one go all the same, no further row
   is changed. */
struct NameReplace {
  NameReplace() : store(ref_object(icon_model()))
  {
    deleted = g_signal_connect(store.get(), "row-deleted", G_CALLBACK(on_row_deleted), this);
  }
  static void on_row_deleted(GtkTreeModel *, GtkTreePath *, gpointer self)
  {
    static_cast<NameReplace *>(self)->rows_gone = true;
  }
  ~NameReplace() { g_signal_handler_disconnect(store.get(), deleted); }
  NameReplace(const NameReplace &) = delete;
  NameReplace &operator=(const NameReplace &) = delete;

  std::unique_ptr<BusyGuard> busy = std::make_unique<BusyGuard>("icons are being replaced");
  /* every icon replaced is one step for Undo */
  /* while the rows change: every icon replaced is one step for Undo */
  std::unique_ptr<IconAction> action;
  std::unique_ptr<BulkProgress> progress;
  std::function<void(int)> done;
  /* what a save would do, read once for every replaced icon */
  SaveInputs inputs;
  SaveFolders folders;
  bool planned = false;
  std::set<std::string> suffixes;
  std::vector<std::string> files, pictures, names; /* names: of pictures, by index */
  std::unordered_map<std::string, std::string> by_name;
  /* Rows of a list store persist while they are there: a plain iter for each
     match, where thousands of row references would each cost a walk of the
     others when they are freed. */
  struct Match {
    GtkTreeIter row;
    std::string sname;
    std::vector<std::string> aliases; /* the other names of its file */
    std::string picture;
    GObjectPtr<GdkPixbuf> look; /* read on a worker */
    std::string refusal;
    std::vector<FolderOutcome> outcomes; /* planned on a worker, for the caveat */
  };
  std::vector<Match> matches;
  std::unordered_set<std::string> matched_names;
  NameMatches outcome;
  GObjectPtr<GtkTreeModel> store;
  gulong deleted = 0;
  bool rows_gone = false;
  GtkTreeIter walk{}; /* the next row to match */
  bool walking = false;
  size_t next = 0; /* the next match to change */
  int reading = 0;
  int read = 0; /* matches read so far */
  WorkBatch work;
};
using Replace = std::shared_ptr<NameReplace>;

void finish(Replace r)
{
  NameMatches &m = r->outcome;
  for (size_t i = 0; i < r->pictures.size(); ++i)
    if (!r->matched_names.count(r->names[i]) && m.unmatched_count++ < int(NAMED_IN_A_BAR))
      m.unmatched.push_back(display_base_name(r->pictures[i]));
  for (auto [list, count] :
       {std::pair{&m.unmatched, m.unmatched_count}, {&m.refused, m.refused_count}})
    if (count > int(list->size()))
      list->push_back("and " + plural(count - int(list->size()), "more picture", "more pictures"));
  r->action.reset();
  if (r->outcome.pictures == 0)
    report_refusal("There is no picture to replace icons with.");
  else
    report_matches(r->outcome);
  auto done = std::move(r->done);
  int replaced = r->outcome.replaced;
  r->progress.reset();
  r->busy.reset();
  if (done) done(replaced);
}

/* A slice of the rows takes its pictures. */
gboolean change_slice(gpointer data)
{
  Replace r = *static_cast<Replace *>(data);
  if (!mwindow) return G_SOURCE_REMOVE; /* the window went meanwhile */
  GtkTreeModel *model = icon_model();
  const gint64 end = g_get_monotonic_time() + SLICE_US;
  if (r->rows_gone) r->next = r->matches.size();
  for (; r->next < r->matches.size() && g_get_monotonic_time() < end; ++r->next) {
    NameReplace::Match &m = r->matches[r->next];
    if (!m.look) {
      if (r->outcome.refused_count++ < int(NAMED_IN_A_BAR)) r->outcome.refused.push_back(m.refusal);
      continue;
    }
    GtkTreeIter &iter = m.row;
    r->action->change(&iter, IconLook{std::move(m.look), m.picture, TRUE});
    r->outcome.replaced++;
    std::string caveat = r->planned ? caveat_of_outcomes(m.outcomes) : std::string();
    if (!caveat.empty())
      r->outcome.caveats.push_back(icon_name(row_text(model, &iter, C_NAME).c_str()) + ": " +
                                   caveat);
  }
  if (r->next < r->matches.size()) {
    r->progress->count("Replacing icons:", int(r->next), int(r->matches.size()));
    return G_SOURCE_CONTINUE;
  }
  finish(r);
  return G_SOURCE_REMOVE;
}

void change_rows(Replace r)
{
  r->progress->completing();
  r->action = std::make_unique<IconAction>("Replace");
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, change_slice, new Replace(std::move(r)),
                  [](gpointer data) { delete static_cast<Replace *>(data); });
}

/* What a drop on the icon would check, without a bar for each picture, and
   what a save would do with it. */
void read_match(const NameReplace &r, NameReplace::Match &m)
{
  if (r.planned) m.outcomes = plan_icon_in(r.folders, m.sname, m.picture, m.aliases);
  const char *file = m.picture.c_str();
  if (g_file_test(file, G_FILE_TEST_IS_SYMLINK)) {
    m.refusal = display_base_name(m.picture) + " is a link: drop the file it points to.";
    return;
  }
  GErrorPtr error;
  if (check_regular_file(file, out_ptr(error)))
    m.look.reset(load_picture(file, icon_size, icon_size, out_ptr(error)));
  if (!m.look) m.refusal = picture_refusal(file, error.get());
}

void read_matches(Replace r)
{
  if (r->matches.empty()) {
    finish(r);
    return;
  }
  NameReplace *raw = r.get();
  for (size_t from = 0; from < r->matches.size(); from += PICTURES_PER_JOB) {
    size_t to = std::min(r->matches.size(), from + PICTURES_PER_JOB);
    r->reading++;
    r->work.add(
        [raw, from, to] {
          for (size_t i = from; i < to; ++i) read_match(*raw, raw->matches[i]);
        },
        [r, from, to] {
          r->read += int(to - from);
          r->progress->count("Reading pictures:", r->read, int(r->matches.size()));
          if (--r->reading == 0) change_rows(r);
        });
  }
}

/* A row looks its name and aliases up among the pictures' names.  Rows
   first, changes after: a change must not move the walk. */
void match_row(NameReplace &r, GtkTreeModel *model, GtkTreeIter *iter)
{
  NameMatches &outcome = r.outcome;
  auto &by_name = r.by_name;
  std::string name = row_text(model, iter, C_SNAME);
  /* the icon's own name wins over its aliases; two aliases are one too many */
  std::vector<std::string> aliases = icon_aliases_of(name);
  NameChoice choice = choose_by_name(name, aliases,
                                     [&](const std::string &n) { return by_name.count(n) > 0; });
  const std::vector<std::string> &via = choice.passed_over;
  if (choice.taken.empty() && via.empty()) return;
  GCharPtr shown(g_filename_display_name(name.c_str()));
  std::string picture;
  if (!choice.by_alias && !choice.taken.empty()) {
    picture = by_name[choice.taken];
    for (const std::string &alias : via)
      outcome.not_taken.push_back(display_base_name(by_name[alias]) + ": " + shown.get() +
                                  " took its own picture " + display_base_name(picture));
  } else if (choice.by_alias) {
    picture = by_name[choice.taken];
    GCharPtr alias(g_filename_display_name(choice.taken.c_str()));
    outcome.by_alias.push_back(display_base_name(picture) + " replaced " + shown.get() +
                               " (as its alias " + alias.get() + ")");
    r.matched_names.insert(choice.taken);
  } else {
    std::string names;
    for (size_t i = 0; i < via.size(); ++i) {
      const char *between = i + 1 == via.size() ? " and " : ", ";
      names += (i == 0 ? "" : between) + display_base_name(by_name[via[i]]);
    }
    outcome.not_taken.push_back(std::string(shown.get()) + " was not replaced: " + names +
                                (via.size() == 2 ? " both" : " all") + " name it, by its aliases");
  }
  r.matched_names.insert(via.begin(), via.end());
  if (picture.empty()) return;
  r.matches.push_back({*iter, name, std::move(aliases), picture, nullptr, std::string(), {}});
  r.matched_names.insert(name);
}

/* One walk of the rows, a slice at a time. */
gboolean match_slice(gpointer data)
{
  Replace r = *static_cast<Replace *>(data);
  /* the window went, or the user cancelled, meanwhile */
  if (!mwindow || r->work.cancelled()) return G_SOURCE_REMOVE;
  GtkTreeModel *model = r->store.get();
  const gint64 end = g_get_monotonic_time() + SLICE_US;
  if (r->rows_gone) r->walking = false;
  for (; r->walking && g_get_monotonic_time() < end;
       r->walking = gtk_tree_model_iter_next(model, &r->walk))
    match_row(*r, model, &r->walk);
  if (r->walking) return G_SOURCE_CONTINUE;
  read_matches(r);
  return G_SOURCE_REMOVE;
}

void match_rows(Replace r)
{
  if (!mwindow) return; /* the window went meanwhile */
  r->outcome.pictures = int(r->pictures.size());
  if (r->pictures.empty()) {
    finish(r);
    return;
  }
  r->walking = gtk_tree_model_get_iter_first(r->store.get(), &r->walk);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, match_slice, new Replace(std::move(r)),
                  [](gpointer data) { delete static_cast<Replace *>(data); });
}

/* The files as pictures (a folder stands for the pictures in it), each with
   the icon name it stands for; of two for one name the better one. */
void list_pictures(NameReplace &r)
{
  std::string error;
  r.planned = read_save_folders(r.inputs, r.folders, error);
  for (const std::string &file : r.files) {
    if (g_file_test(file.c_str(), G_FILE_TEST_IS_DIR)) {
      std::vector<std::string> inside = folder_pictures(file, r.suffixes);
      r.pictures.insert(r.pictures.end(), inside.begin(), inside.end());
    } else {
      r.pictures.push_back(file);
    }
  }
  r.names.reserve(r.pictures.size());
  for (const std::string &picture : r.pictures) {
    r.names.push_back(picture_icon_name(base_name(picture), r.suffixes));
    auto held = r.by_name.find(r.names.back());
    if (held == r.by_name.end())
      r.by_name.emplace(r.names.back(), picture);
    else if (better_picture(picture, held->second))
      held->second = picture;
  }
}

}  // namespace

bool replace_by_names(const std::vector<std::string> &files, std::function<void(int)> done)
{
  if (is_busy()) {
    report_busy();
    return false;
  }
  auto r = std::make_shared<NameReplace>();
  r->done = std::move(done);
  r->files = files;
  r->suffixes = picture_suffixes();
  r->inputs = planning_inputs(inputs_in_use());
  NameReplace *raw = r.get();
  r->progress = std::make_unique<BulkProgress>("Replacing icons by names\u2026", [raw] {
    /* the jobs' dones and the slices hold the replacement: it goes with them */
    raw->work.cancel();
    auto done = std::move(raw->done);
    raw->progress.reset();
    raw->busy.reset();
    update_status();
    if (done) done(0);
  });
  r->work.add([raw] { list_pictures(*raw); }, [r] { match_rows(r); });
  return true;
}
