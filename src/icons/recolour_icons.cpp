/* Edit > Recolour…: the selected icons (or those the filter shows) given a
   new colour or the theme's colour variant, as replacements like a drop. */
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/callbacks.h"
#include "colour/variants.h"
#include "icons/bulk_progress.h"
#include "icons/unsaved.h"
#include "save/replacement.h"
#include "theme/lookup.h"
#include "ui/recolour_window.h"
#include "util/glib_holders.h"
#include "work/pool.h"

namespace {

/* as the view shows its icons */
constexpr int VIEW_PIXELS = 48;

GtkIconView *icon_view(void)
{
  return GTK_ICON_VIEW(g_object_get_data(G_OBJECT(mwindow), "iconview"));
}

/* The selected icons; with none selected, every icon the view shows. */
std::vector<GtkTreeIter> target_rows(void)
{
  GtkIconView *view = icon_view();
  std::vector<GtkTreeIter> rows = selected_store_rows(view);
  if (!rows.empty()) return rows;
  // A view without a model counts as empty, so the list comes back empty and on_recolour_activate
  // refuses.
  GtkTreeModel *shown = gtk_icon_view_get_model(view);
  int count = shown ? gtk_tree_model_iter_n_children(shown, nullptr) : 0;
  for (int i = 0; i < count; ++i) {
    TreePathPtr path(gtk_tree_path_new_from_indices(i, -1));
    GtkTreeIter iter;
    if (view_to_store_iter(view, path.get(), &iter)) rows.push_back(iter);
  }
  return rows;
}

/* One icon being recoloured, and what the worker made of it.  Rows of a
   list store persist while they are there: a plain iter for each, where
   thousands of row references would each cost a walk of the others when
   they are freed. */
struct Recolouring {
  GtkTreeIter row;
  std::string name;              /* as shown, for messages */
  std::string sname;             /* as the theme's files are named */
  std::string source;            /* the file it shows */
  GObjectPtr<GdkPixbuf> picture; /* as the view shows it now */
  GObjectPtr<GdkPixbuf> after;   /* recoloured, made on a worker */
  bool own_colour = false;       /* asked for its own main colour: after is the theme's picture */
  // The reason when after stays empty; read only once the batch is done.
  std::string error;
};
using Recolourings = std::vector<Recolouring>;

/* Icons given to the workers in one job, and rows changed in one turn of
   the main loop. */
constexpr size_t ICONS_PER_JOB = 8;
constexpr gint64 SLICE_US = 15 * 1000;

/* One recolour in flight.  The guard keeps loads, saves and other bulk work
   off the rows until it is over; should a row go all the same, no further
   row is changed.  Cancelled while the pictures are made, no icon changes. */
struct RecolourRun {
  explicit RecolourRun(Recolourings targets)
      : icons(std::move(targets)), store(ref_object(icon_model()))
  {
    deleted = g_signal_connect(store.get(), "row-deleted", G_CALLBACK(on_row_deleted), this);
  }
  static void on_row_deleted(GtkTreeModel *, GtkTreePath *, gpointer self)
  {
    static_cast<RecolourRun *>(self)->rows_gone = true;
  }
  ~RecolourRun() { g_signal_handler_disconnect(store.get(), deleted); }
  RecolourRun(const RecolourRun &) = delete;
  RecolourRun &operator=(const RecolourRun &) = delete;

  Recolourings icons;
  GObjectPtr<GtkTreeModel> store;
  gulong deleted = 0;
  bool rows_gone = false;
  guint32 colour = 0;
  RecolourMode mode = RecolourMode::MAIN_COLOUR;
  std::unique_ptr<BusyGuard> busy = std::make_unique<BusyGuard>("icons are being recoloured");
  std::unique_ptr<BulkProgress> progress;
  std::unique_ptr<IconAction> action; /* while the rows change: one step for Undo */
  int made = 0;                       /* icons the workers are done with */
  size_t next = 0;                    /* the next icon to change */
  std::vector<std::string> failed;
  WorkBatch work;
};
using Run = std::shared_ptr<RecolourRun>;

void report_failures(const std::vector<std::string> &failed, const char *headline)
{
  if (!failed.empty()) report_warning(headline, failed);
}

/* A slice of the rows takes their new pictures. */
gboolean change_slice(gpointer data)
{
  Run run = *static_cast<Run *>(data);
  if (!mwindow) return G_SOURCE_REMOVE; /* the window went meanwhile */
  if (run->rows_gone) run->next = run->icons.size();
  const std::string text = recolour_text(run->colour, run->mode);
  const gint64 end = g_get_monotonic_time() + SLICE_US;
  for (; run->next < run->icons.size() && g_get_monotonic_time() < end; ++run->next) {
    Recolouring &icon = run->icons[run->next];
    if (!icon.after) {
      run->failed.push_back(icon.name + ": " + icon.error);
      continue;
    }
    /* an icon in its own colour is the theme's: unchanged, or back from a replacement */
    if (icon.own_colour) {
      gboolean used = FALSE;
      gtk_tree_model_get(run->store.get(), &icon.row, C_USED, &used, -1);
      if (used) run->action->change(&icon.row, IconLook{std::move(icon.after), "", FALSE});
      continue;
    }
    run->action->change(&icon.row, IconLook{std::move(icon.after), text, TRUE});
  }
  if (run->next < run->icons.size()) return G_SOURCE_CONTINUE;
  run->progress.reset();
  run->busy.reset();
  run->action.reset();
  report_failures(run->failed, "Some icons were not recoloured");
  return G_SOURCE_REMOVE;
}

void change_rows(Run run)
{
  run->progress->completing();
  run->action = std::make_unique<IconAction>("Recolour");
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, change_slice, new Run(std::move(run)),
                  [](gpointer data) { delete static_cast<Run *>(data); });
}

/* Each icon's family from the file it shows, its picture recoloured at the
   view's size, on the workers; the icons change once all are done, a slice
   of the main loop at a time. */
void recolour_rows(Recolourings icons, guint32 colour, RecolourMode mode)
{
  Run run = std::make_shared<RecolourRun>(std::move(icons));
  run->colour = colour;
  run->mode = mode;
  const int total = int(run->icons.size());
  RecolourRun *raw = run.get();
  run->progress =
      std::make_unique<BulkProgress>("Recolouring " + grouped(total) + " icons\u2026", [raw] {
        /* the jobs' dones hold the run: it goes once the works running end */
        raw->work.cancel();
        raw->progress.reset();
        raw->busy.reset();
        update_status();
      });
  for (size_t from = 0; from < run->icons.size(); from += ICONS_PER_JOB) {
    size_t to = std::min(run->icons.size(), from + ICONS_PER_JOB);
    run->work.add(
        [raw, from, to] {
          for (size_t i = from; i < to; ++i) {
            Recolouring &job = raw->icons[i];
            ColourFamily family;
            if (!icon_family(job.source, family, job.error)) continue;
            ColourMap map(family, raw->colour, raw->mode);
            job.own_colour = map.is_identity();
            job.after.reset(recoloured_picture(job.source, map, VIEW_PIXELS, job.error));
          }
        },
        [run, from, to] {
          run->made += int(to - from);
          run->progress->count("Recolouring", run->made, int(run->icons.size()));
          if (run->made == int(run->icons.size())) change_rows(run);
        });
  }
}

/* The icons point at the variant of the chosen colour each has. */
void use_variants(Recolourings &icons, const std::string &colour,
                  const std::vector<std::string> &context_names)
{
  std::vector<std::string> names;
  for (Recolouring &icon : icons) names.push_back(icon.sname);
  ColourVariants variants = find_colour_variants(context_names, names);
  /* the variant's own row shows its picture: rows by name, found once */
  std::unordered_map<std::string, GtkTreeIter> rows;
  GtkTreeModel *store = icon_model();
  GtkTreeIter other;
  for (gboolean more = gtk_tree_model_get_iter_first(store, &other); more;
       more = gtk_tree_model_iter_next(store, &other))
    rows.emplace(row_text(store, &other, C_SNAME), other);
  std::vector<std::string> without;
  auto recolour = std::make_unique<IconAction>("Recolour");
  for (size_t i = 0; i < icons.size() && i < variants.icons.size(); ++i) {
    auto found = variants.icons[i].names.find(colour);
    if (found == variants.icons[i].names.end() || found->second == names[i]) {
      if (variants.icons[i].own_colour != colour) without.push_back(icons[i].name);
      continue;
    }
    GObjectPtr<GdkPixbuf> picture;
    auto row = rows.find(found->second);
    if (row != rows.end()) {
      GdkPixbuf *shown = nullptr;
      gtk_tree_model_get(store, &row->second, C_PIXBUF, &shown, -1);
      picture.reset(shown);
    }
    if (!picture) picture = ref_object(icons[i].picture.get());
    recolour->change(&icons[i].row,
                     IconLook{std::move(picture), variant_text(found->second), TRUE});
  }
  recolour.reset();
  if (!without.empty())
    report_warning("The theme has no " + colour + " variant of some icons: they are unchanged",
                   without);
}

}  // namespace

gboolean recoloured_view_picture(const std::string &sname, const std::string &source,
                                 const std::string &text, GObjectPtr<GdkPixbuf> &after,
                                 std::string &error)
{
  Replacement wanted = parse_replacement(text);
  if (wanted.kind != Replacement::RECOLOUR) {
    error = "'" + text + "' is not a colour";
    return FALSE;
  }
  if (is_symbolic_name(sname)) {
    error = SYMBOLIC_NOT_RECOLOURED;
    return FALSE;
  }
  ColourFamily family;
  if (!icon_family(source, family, error)) return FALSE;
  ColourMap map(family, wanted.colour, wanted.mode);
  /* its own main colour: the theme's icon as it is */
  if (map.is_identity()) return TRUE;
  after.reset(recoloured_picture(source, map, VIEW_PIXELS, error));
  return after != nullptr;
}

gboolean recolour_icon(GtkTreeIter *iter, const std::string &text, std::string &error)
{
  GObjectPtr<GdkPixbuf> after;
  if (!recoloured_view_picture(row_text(icon_model(), iter, C_SNAME),
                               row_text(icon_model(), iter, C_SOURCE), text, after, error))
    return FALSE;
  if (!after) return TRUE;
  Replacement wanted = parse_replacement(text);
  change_icon(iter, IconLook{std::move(after), recolour_text(wanted.colour, wanted.mode), TRUE},
              "Recolour");
  return TRUE;
}

namespace {

/* The icons chosen, held by row references while the window is open. */
struct Targets {
  Recolourings icons;
  std::vector<RowReferencePtr> rows;
};

/* The icons whose rows are still there; the references go newest first,
   as the toolkit looks each up among the newer ones when it is freed. */
Recolourings still_there(Targets &targets)
{
  Recolourings icons;
  for (size_t i = 0; i < targets.icons.size(); ++i) {
    TreePathPtr path(gtk_tree_row_reference_get_path(targets.rows[i].get()));
    if (path && gtk_tree_model_get_iter(icon_model(), &targets.icons[i].row, path.get()))
      icons.push_back(std::move(targets.icons[i]));
  }
  while (!targets.rows.empty()) targets.rows.pop_back();
  return icons;
}

void on_recolour_chosen(const std::shared_ptr<Targets> &targets,
                        const std::vector<std::string> &context_names, const RecolourChoice &choice)
{
  if (choice.kind == RecolourChoice::Kind::CANCELLED || !mwindow) return;
  if (is_busy()) return report_busy();
  Recolourings icons = still_there(*targets);
  if (choice.kind == RecolourChoice::Kind::COLOUR)
    recolour_rows(std::move(icons), choice.colour, choice.mode);
  else
    use_variants(icons, choice.variant, context_names);
}

void follow_rows(GtkTreeModel *model)
{
  set_widget_state("menurecolour", gtk_tree_model_iter_n_children(model, nullptr) > 0);
}

}  // namespace

void on_recolour_activate(GtkMenuItem *, gpointer)
{
  if (is_busy()) return report_busy();
  std::vector<GtkTreeIter> rows = target_rows();
  if (rows.empty()) {
    report_refusal("Nothing to recolour: no icon is on view.");
    return;
  }
  auto targets = std::make_shared<Targets>();
  std::vector<RecolourIcon> shown;
  GtkTreeModel *model = icon_model();
  for (GtkTreeIter &iter : rows) {
    Recolouring icon;
    icon.row = iter;
    icon.name = row_text(model, &iter, C_NAME);
    icon.sname = row_text(model, &iter, C_SNAME);
    icon.source = row_text(model, &iter, C_SOURCE);
    GdkPixbuf *picture = nullptr;
    gtk_tree_model_get(model, &iter, C_PIXBUF, &picture, -1);
    icon.picture.reset(picture);
    shown.push_back({icon.sname, icon.source, icon.picture.get()});
    /* the window says why these stay as they are */
    if (is_symbolic_name(icon.sname)) continue;
    TreePathPtr path(gtk_tree_model_get_path(model, &iter));
    targets->rows.emplace_back(gtk_tree_row_reference_new(model, path.get()));
    targets->icons.push_back(std::move(icon));
  }
  std::vector<std::string> context_names;
  GtkTreeModel *store = icon_model();
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(store, &iter); more;
       more = gtk_tree_model_iter_next(store, &iter))
    context_names.push_back(row_text(icon_model(), &iter, C_SNAME));
  open_recolour_window(GTK_WINDOW(mwindow), shown, context_names,
                       [targets, context_names](const RecolourChoice &choice) {
                         on_recolour_chosen(targets, context_names, choice);
                       });
}

void setup_recolour(void)
{
  GObject *registry = G_OBJECT(mwindow);
  g_signal_connect(g_object_get_data(registry, "menurecolour"), "activate",
                   G_CALLBACK(on_recolour_activate), nullptr);
  follow_whether_empty(icon_model(), follow_rows);
}
