/* The Restore Originals window's state, shared by the window and the
   restore it runs (ui/restore_run.cpp). */
#ifndef IKONEL_UI_RESTORE_WINDOW_H
#define IKONEL_UI_RESTORE_WINDOW_H

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "io/originals.h"
#include "util/glib_holders.h"
#include "work/pool.h"

/* The columns of the list. */
enum { R_CHECKED, R_MIXED, R_NAME, R_WHERE, R_THEME, R_LINE, R_COLUMNS };

/* The files of one icon of one theme. */
using IconFiles = std::map<std::string, std::vector<const KeptFile *>>;

/* What one restore did, for the one message that says it. */
struct RestoreOutcome {
  int icons = 0, put_back = 0, removed = 0, kept_changed = 0;
  std::vector<std::string> failed;      /* "file: reason" */
  std::vector<std::string> unrefreshed; /* the cache refreshes that failed */
  int tried_icons = 0;
  std::set<std::string> tried; /* the icons of the theme on view that were tried */
};

/* A share of the put-backs that one worker job does. */
struct RestorePiece {
  size_t theme = 0;
  std::vector<const KeptFile *> files;
  bool even_if_changed = false;
  RestoreResult result; /* filled on the worker */
};

/* A line of the list: one icon of a theme and its folders. */
struct IconLine {
  std::string name, where, icon;
  const std::vector<const KeptFile *> *files = nullptr; /* in the theme's IconFiles */
};

/* One open window: what the store held when it opened, its widgets, and the
   restore in flight. */
struct RestoreWindow {
  ~RestoreWindow()
  {
    if (filling) g_source_remove(filling);
  }
  GtkWidget *dialog = nullptr;
  GObjectPtr<GtkTreeStore> store;
  GtkTreeModel *model = nullptr; /* the store */
  GtkWidget *restore = nullptr;
  GtkWidget *progress = nullptr;
  GtkWidget *view = nullptr;
  std::vector<KeptTheme> themes;
  std::vector<IconFiles> icons;             /* [theme] */
  std::vector<std::string> theme_where;     /* [theme] */
  std::vector<std::vector<IconLine>> lines; /* [theme] */
  int left_out = 0;
  /* the list filled a slice at a time before the window shows */
  guint filling = 0;
  size_t fill_theme = 0, fill_left = size_t(-1);
  GtkTreeIter fill_parent = {};

  /* the restore in flight: pieces done one after another on a worker */
  std::unique_ptr<BusyGuard> busy;
  std::unique_ptr<WorkBatch> work;
  std::vector<std::unique_ptr<RestorePiece>> pieces;
  size_t next_piece = 0;
  int files_total = 0, files_done = 0;
  std::vector<std::pair<size_t, size_t>> checked; /* theme, line */
  std::vector<std::pair<size_t, const KeptFile *>> changed;
  std::vector<std::pair<size_t, const KeptFile *>> done;
  std::set<size_t> touched_originals, touched_copy;
  std::set<size_t> records_current; /* themes whose save records were up to date */
  RestoreOutcome outcome;
  /* the end of the restore: the themes it changed, and the jobs still out */
  std::vector<const KeptTheme *> touched;
  int ending = 0;
  bool holding_view = false;
};

/* Starts putting back the checked icons; FALSE when it was refused and the
   window stays.  The window goes when the restore is done. */
bool restore_checked(RestoreWindow &w);

std::string display(const std::string &path);
/* The icon a kept file is of. */
std::string file_icon(const KeptFile &file);
std::string plural(int n, const char *one, const char *many);

#endif
