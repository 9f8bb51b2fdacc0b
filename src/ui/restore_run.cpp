/* The restore of the checked icons: the put-backs run on a worker a piece
   at a time, the window shows their progress, asks about files changed
   since the save, refreshes the icon caches and says how it went. */
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "io/icon_cache.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "recipe/records.h"
#include "theme/lookup.h"
#include "ui/restore_window.h"
#include "util/glib_holders.h"
#include "work/pool.h"

namespace {

/* Files put back by one worker job before the window hears of them. */
constexpr size_t RESTORE_PIECE_FILES = 256;

std::string real_or_self(const std::string &path)
{
  char *real = realpath(path.c_str(), nullptr);
  std::string out = real ? real : path;
  free(real);
  return out;
}

/* Rows of the icon list whose pictures one worker job loads again. */
constexpr size_t RESHOW_PIECE_ROWS = 128;

/* Rows of the icon list that show a file put back, and their new pictures. */
struct ReshowPiece {
  std::vector<std::pair<int, std::string>> rows; /* place in the list, file shown */
  std::vector<GObjectPtr<GdkPixbuf>> pictures;   /* filled on the worker */
};

/* The shown icons of the theme in use that were put back, unless they have
   a replacement that is not saved yet, in pieces for the workers. */
std::vector<std::shared_ptr<ReshowPiece>> rows_to_reshow(const RestoreOutcome &outcome)
{
  std::vector<std::shared_ptr<ReshowPiece>> pieces;
  if (current_theme.empty() || outcome.tried.empty()) return pieces;
  std::set<std::string> unsaved;
  for (const ReplacedIcon &icon : replaced_icons()) unsaved.insert(icon.sname);
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  int row = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter), ++row) {
    gchar *raw_source = nullptr, *raw_sname = nullptr;
    gtk_tree_model_get(model, &iter, C_SOURCE, &raw_source, C_SNAME, &raw_sname, -1);
    GCharPtr source(raw_source), sname(raw_sname);
    if (!source || (sname && unsaved.count(sname.get()))) continue;
    GCharPtr base(g_path_get_basename(source.get()));
    if (!outcome.tried.count(icon_name(base.get()))) continue;
    if (pieces.empty() || pieces.back()->rows.size() >= RESHOW_PIECE_ROWS)
      pieces.push_back(std::make_shared<ReshowPiece>());
    pieces.back()->rows.push_back({row, source.get()});
  }
  return pieces;
}

/* The pictures loaded on a worker go into the rows that still show their
   files. */
void apply_reshown(const ReshowPiece &piece)
{
  GtkTreeModel *model = icon_model();
  for (size_t i = 0; i < piece.rows.size(); ++i) {
    GtkTreeIter iter;
    if (!piece.pictures[i] ||
        !gtk_tree_model_iter_nth_child(model, &iter, nullptr, piece.rows[i].first))
      continue;
    gchar *raw_source = nullptr;
    gtk_tree_model_get(model, &iter, C_SOURCE, &raw_source, -1);
    GCharPtr source(raw_source);
    if (source && piece.rows[i].second == source.get())
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, C_PIXBUF, piece.pictures[i].get(), -1);
  }
}

void report(const RestoreOutcome &outcome, const std::vector<const KeptTheme *> &themes)
{
  std::string what = "Restored " + plural(outcome.icons, "icon", "icons");
  std::vector<std::string> parts;
  if (outcome.put_back)
    parts.push_back(plural(outcome.put_back, "original", "originals") + " put back");
  if (outcome.removed)
    parts.push_back(plural(outcome.removed, "overlay file", "overlay files") + " removed");
  if (outcome.kept_changed)
    parts.push_back(plural(outcome.kept_changed, "file", "files") +
                    " changed since the save kept as it is now");
  for (size_t i = 0; i < parts.size(); ++i) what += (i ? ", " : ": ") + parts[i];

  if (!outcome.failed.empty()) {
    int failed_icons = outcome.tried_icons - outcome.icons;
    std::vector<std::string> details = outcome.failed;
    if (outcome.icons) details.insert(details.begin(), what + ".");
    report_failure(plural(failed_icons, "icon", "icons") + " could not be restored", details);
  } else if (!outcome.unrefreshed.empty()) {
    report_warning(what + "; running programs may show the old icons until they restart",
                   outcome.unrefreshed);
  } else {
    report_done(what, themes.size() == 1 ? themes[0]->theme_dir : std::string());
  }
}

void run_next_piece(RestoreWindow &w);

/* The one message says how the restore went, and the window goes. */
void end_restore(RestoreWindow &w)
{
  if (w.holding_view) release_icon_view_changes();
  report(w.outcome, w.touched);
  w.busy.reset();
  update_restore_item();
  gtk_widget_destroy(w.dialog);
}

/* The restore is over: what the desktop shows is brought up to date, the
   one message says how it went, and the window goes. */
void finish_restore(RestoreWindow &w)
{
  /* an icon is restored when every one of its files is */
  std::unordered_set<const KeptFile *> done;
  for (const auto &[t, file] : w.done) {
    done.insert(file);
    (file->overlay ? w.outcome.removed : w.outcome.put_back)++;
  }
  const std::string shown_theme = current_theme.empty() ? "" : real_or_self(current_theme);
  std::map<size_t, std::set<std::string>> restored; /* theme: icons */
  for (const auto &[t, l] : w.checked) {
    const IconLine &line = w.lines[t][l];
    bool whole = std::all_of(line.files->begin(), line.files->end(),
                             [&](const KeptFile *file) { return done.count(file) > 0; });
    w.outcome.icons += whole ? 1 : 0;
    w.outcome.tried_icons++;
    if (whole) restored[t].insert(line.icon);
    if (w.themes[t].theme_dir == shown_theme) w.outcome.tried.insert(line.icon);
  }
  w.touched.clear();
  for (size_t t = 0; t < w.themes.size(); ++t)
    if (w.touched_originals.count(t) || w.touched_copy.count(t)) w.touched.push_back(&w.themes[t]);

  /* the records are rewritten, and the pictures loaded, on the workers; the
     window ends when the last of them is back */
  RestoreWindow *window = &w;
  w.ending = 1;
  std::vector<std::pair<std::string, std::set<std::string>>> forget; /* theme folder: icons */
  std::vector<bool> restamp;
  for (auto &[t, icons] : restored) {
    forget.push_back({w.themes[t].theme_dir, std::move(icons)});
    restamp.push_back(w.records_current.count(t) > 0);
  }
  auto forget_failed = std::make_shared<std::vector<std::string>>();
  w.work->add(
      [forget = std::move(forget), restamp = std::move(restamp), forget_failed] {
        /* a --reapply, or the bar of updated themes, would save them again */
        for (size_t i = 0; i < forget.size(); ++i) {
          GErrorPtr error;
          if (!forget_restored_icons(forget[i].first, forget[i].second, restamp[i], out_ptr(error)))
            forget_failed->push_back("The record of the saved changes still names them: " +
                                     std::string(error->message));
        }
      },
      [window, forget_failed] {
        window->outcome.failed.insert(window->outcome.failed.end(), forget_failed->begin(),
                                      forget_failed->end());
        if (--window->ending == 0) end_restore(*window);
      });
  auto loaders = std::make_shared<WorkLimit>(8);
  const std::vector<std::shared_ptr<ReshowPiece>> reshown = rows_to_reshow(w.outcome);
  /* the view takes the changed rows at once at the end, not each on its own */
  w.holding_view = !reshown.empty();
  if (w.holding_view) hold_icon_view_changes();
  for (const std::shared_ptr<ReshowPiece> &piece : reshown) {
    w.ending++;
    w.work->add(
        [piece, loaders] {
          WorkLimit::Slot slot(*loaders);
          for (const auto &[row, source] : piece->rows)
            piece->pictures.emplace_back(load_picture(source.c_str(), 48, 48, nullptr));
        },
        [window, piece] {
          apply_reshown(*piece);
          if (--window->ending == 0) end_restore(*window);
        });
  }
}

/* The caches of the folders put back are refreshed by the cache tool in
   processes of their own; the window answers meanwhile, and the restore ends
   when the last refresh does. */
void refresh_caches(RestoreWindow &w)
{
  std::vector<std::string> folders;
  for (size_t t : w.touched_originals) folders.push_back(w.themes[t].theme_dir);
  for (size_t t : w.touched_copy) folders.push_back(w.themes[t].overlay_root);
  /* a copy that is gone altogether is a change that programs see themselves */
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [](const std::string &folder) {
                                 return !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR);
                               }),
                folders.end());
  if (folders.empty()) {
    finish_restore(w);
    return;
  }
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(w.progress), "Refreshing the icon caches");
  RestoreWindow *window = &w;
  auto left = std::make_shared<size_t>(folders.size());
  for (const std::string &folder : folders)
    refresh_theme_cache_then(folder, [window, left](const std::string &failure) {
      if (!failure.empty()) window->outcome.unrefreshed.push_back(failure);
      if (--*left == 0) finish_restore(*window);
    });
}

void on_changed_response(GtkDialog *question, gint response, gpointer data)
{
  auto *w = static_cast<RestoreWindow *>(data);
  gtk_widget_destroy(GTK_WIDGET(question));
  std::vector<std::pair<size_t, const KeptFile *>> changed;
  changed.swap(w->changed);
  if (response != GTK_RESPONSE_ACCEPT) {
    w->outcome.kept_changed = int(changed.size());
    refresh_caches(*w);
    return;
  }
  /* the files the user chose to put back all the same, after the others */
  w->files_total += int(changed.size());
  for (const auto &[t, file] : changed) {
    if (w->pieces.back()->theme != t || !w->pieces.back()->even_if_changed) {
      w->pieces.push_back(std::make_unique<RestorePiece>());
      w->pieces.back()->theme = t;
      w->pieces.back()->even_if_changed = true;
    }
    w->pieces.back()->files.push_back(file);
  }
  run_next_piece(*w);
}

/* Files changed since the save are put back only when the user says so;
   keeping them is the default. */
void ask_about_changed(RestoreWindow &w)
{
  const int n = int(w.changed.size());
  GtkWidget *question = gtk_message_dialog_new(
      GTK_WINDOW(w.dialog), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      n == 1 ? "This file was changed since ikonel saved it. Restore its original all the same?"
             : (std::to_string(n) +
                " files were changed since ikonel saved them. Restore their originals all the "
                "same?")
                   .c_str());
  std::string list;
  const int shown = std::min(n, 10);
  for (int i = 0; i < shown; ++i)
    list += (i ? "\n" : "") + display(home_relative(w.changed[size_t(i)].second->path));
  if (n > shown) list += "\n" + plural(n - shown, "more file", "more files");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", list.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(question),
                         n == 1 ? "Keep the current file" : "Keep the current files",
                         GTK_RESPONSE_REJECT, "Restore", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_REJECT);
  gtk_window_set_title(GTK_WINDOW(question), "Changed Files");
  g_signal_connect(question, "response", G_CALLBACK(on_changed_response), &w);
  gtk_widget_show_all(question);
}

void piece_done(RestoreWindow &w, RestorePiece &piece)
{
  for (const KeptFile *file : piece.result.done) {
    w.done.push_back({piece.theme, file});
    (file->overlay ? w.touched_copy : w.touched_originals).insert(piece.theme);
  }
  for (const KeptFile *file : piece.result.changed) w.changed.push_back({piece.theme, file});
  w.outcome.failed.insert(w.outcome.failed.end(), piece.result.failed.begin(),
                          piece.result.failed.end());
  w.files_done += int(piece.files.size());
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w.progress),
                                w.files_total ? double(w.files_done) / w.files_total : 1.0);
  GCharPtr text(g_strdup_printf("Restoring %d of %d files", w.files_done, w.files_total));
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(w.progress), text.get());
  run_next_piece(w);
}

/* One piece at a time: the store of one theme is changed by one thread. */
void run_next_piece(RestoreWindow &w)
{
  if (w.next_piece == w.pieces.size()) {
    if (!w.changed.empty())
      ask_about_changed(w);
    else
      refresh_caches(w);
    return;
  }
  RestorePiece *piece = w.pieces[w.next_piece++].get();
  const KeptTheme *theme = &w.themes[piece->theme];
  RestoreWindow *window = &w;
  w.work->add(
      [piece, theme] {
        restore_kept_files(*theme, piece->files, piece->even_if_changed, piece->result);
      },
      [window, piece] { piece_done(*window, *piece); });
}

}  // namespace

bool restore_checked(RestoreWindow &w)
{
  if (w.busy) return false;
  if (is_busy()) {
    report_busy();
    return false;
  }
  GtkTreeIter parent, child;
  for (gboolean p = gtk_tree_model_get_iter_first(w.model, &parent); p;
       p = gtk_tree_model_iter_next(w.model, &parent)) {
    int t = 0;
    gtk_tree_model_get(w.model, &parent, R_THEME, &t, -1);
    for (gboolean c = gtk_tree_model_iter_children(w.model, &child, &parent); c;
         c = gtk_tree_model_iter_next(w.model, &child)) {
      gboolean checked = FALSE;
      int line = 0;
      gtk_tree_model_get(w.model, &child, R_CHECKED, &checked, R_LINE, &line, -1);
      if (!checked) continue;
      w.checked.push_back({size_t(t), size_t(line)});
      for (const KeptFile *file : *w.lines[size_t(t)][size_t(line)].files) {
        if (w.pieces.empty() || w.pieces.back()->theme != size_t(t) ||
            w.pieces.back()->files.size() >= RESTORE_PIECE_FILES) {
          w.pieces.push_back(std::make_unique<RestorePiece>());
          w.pieces.back()->theme = size_t(t);
        }
        w.pieces.back()->files.push_back(file);
        w.files_total++;
      }
    }
  }
  std::set<size_t> themes;
  for (const auto &[t, line] : w.checked) themes.insert(t);
  for (size_t t : themes)
    if (records_up_to_date(w.themes[t].theme_dir)) w.records_current.insert(t);
  w.busy = std::make_unique<BusyGuard>("originals are being restored");
  w.work = std::make_unique<WorkBatch>();
  gtk_widget_set_sensitive(w.view, FALSE);
  gtk_widget_set_sensitive(gtk_dialog_get_action_area(GTK_DIALOG(w.dialog)), FALSE);
  gtk_widget_show(w.progress);
  run_next_piece(w);
  return true;
}
