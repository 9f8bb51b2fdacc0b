/* Edit > Recolour…: the selected icons (or those the filter shows) given a
   new colour or the theme's colour variant, as replacements like a drop. */
#include <memory>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "colour/variants.h"
#include "icons/unsaved.h"
#include "save/replacement.h"
#include "ui/recolour_window.h"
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

// An iter cannot tell that its row was deleted, while a row reference follows its row through
// inserts and removals and turns invalid once the row is deleted. The user's choice comes back
// through a callback, when the store may have changed.
RowReferencePtr row_reference(GtkTreeIter *iter)
{
  TreePathPtr path(gtk_tree_model_get_path(icon_model(), iter));
  return RowReferencePtr(gtk_tree_row_reference_new(icon_model(), path.get()));
}

// The way back from row_reference: false when the row is gone, and iter is then not set, so
// callers must skip that icon.
bool row_of(const RowReferencePtr &row, GtkTreeIter *iter)
{
  TreePathPtr path(gtk_tree_row_reference_get_path(row.get()));
  return path && gtk_tree_model_get_iter(icon_model(), iter, path.get());
}

/* One icon being recoloured, and what the worker made of it. */
struct Recolouring {
  RowReferencePtr row;
  std::string name;              /* as shown, for messages */
  std::string source;            /* the file it shows */
  GObjectPtr<GdkPixbuf> picture; /* as the view shows it now */
  GObjectPtr<GdkPixbuf> after;   /* recoloured, made on a worker */
  // The reason when after stays empty; read only once the batch is done.
  std::string error;
};

void report_failures(const std::vector<std::string> &failed, const char *headline)
{
  if (!failed.empty()) report_warning(headline, failed);
}

/* Each icon's family from the file it shows, its picture recoloured at the
   view's size, on the workers; the icons change once all are done. */
void recolour_rows(std::vector<std::unique_ptr<Recolouring>> &icons, guint32 colour,
                   RecolourMode mode)
{
  {
    BusyGuard guard("icons are being recoloured");
    WorkBatch batch;
    for (auto &icon : icons) {
      // The plain pointer stays good because icons keeps its objects until batch.wait() returns.
      // Each job writes only to its own Recolouring, so the jobs need no lock between them.
      Recolouring *job = icon.get();
      std::string source = job->source;
      batch.add(
          [job, source, colour, mode] {
            ColourFamily family;
            if (!icon_family(source, family, job->error)) return;
            job->after.reset(recoloured_picture(source, ColourMap(family, colour, mode),
                                                VIEW_PIXELS, job->error));
          },
          [] {});
    }
    // after and error are written by the jobs, so they may only be read once this returns.
    batch.wait();
  }
  std::string text = recolour_text(colour, mode);
  std::vector<std::string> failed;
  for (auto &icon : icons) {
    GtkTreeIter iter;
    if (!row_of(icon->row, &iter)) continue;
    if (!icon->after) {
      failed.push_back(icon->name + ": " + icon->error);
      continue;
    }
    // change_icon records one undo step per icon, so recolouring five icons takes five Undos to
    // take back.
    change_icon(&iter, IconLook{std::move(icon->after), text, TRUE});
  }
  report_failures(failed, "Some icons were not recoloured");
}

/* The icons point at the variant of the chosen colour each has. */
void use_variants(std::vector<std::unique_ptr<Recolouring>> &icons, const std::string &colour,
                  const std::vector<std::string> &context_names)
{
  std::vector<std::string> names;
  for (auto &icon : icons) {
    GtkTreeIter iter;
    // A row that is gone still adds an empty name, so that names, icons and variants.icons keep
    // the same index for the same icon.
    names.push_back(row_of(icon->row, &iter) ? row_text(icon_model(), &iter, C_SNAME)
                                             : std::string());
  }
  ColourVariants variants = find_colour_variants(context_names, names);
  std::vector<std::string> without;
  GtkTreeModel *store = icon_model();
  for (size_t i = 0; i < icons.size() && i < variants.icons.size(); ++i) {
    GtkTreeIter iter;
    if (!row_of(icons[i]->row, &iter)) continue;
    auto found = variants.icons[i].names.find(colour);
    // No variant in the chosen colour, or the icon is that variant itself: nothing is changed. It
    // is reported only when its own colour differs, so choosing "blue" for an icon that is already
    // blue passes quietly.
    if (found == variants.icons[i].names.end() || found->second == names[i]) {
      if (variants.icons[i].own_colour != colour) without.push_back(icons[i]->name);
      continue;
    }
    /* the variant's own row shows its picture */
    GObjectPtr<GdkPixbuf> picture;
    GtkTreeIter other;
    for (gboolean more = gtk_tree_model_get_iter_first(store, &other); more && !picture;
         more = gtk_tree_model_iter_next(store, &other))
      if (row_text(icon_model(), &other, C_SNAME) == found->second) {
        GdkPixbuf *shown = nullptr;
        // gtk_tree_model_get hands over a new reference, which picture takes and later releases. A
        // row without a picture leaves picture empty and the search goes on.
        gtk_tree_model_get(store, &other, C_PIXBUF, &shown, -1);
        picture.reset(shown);
      }
    // Without such a row in the store, the icon keeps the picture it had when the window was
    // opened, though its replacement names the variant.
    if (!picture) picture = ref_object(icons[i]->picture.get());
    change_icon(&iter, IconLook{std::move(picture), variant_text(found->second), TRUE});
  }
  if (!without.empty())
    report_warning("The theme has no " + colour + " variant of some icons: they are unchanged",
                   without);
}

}  // namespace

// Does for one icon, at once and without workers, what recolour_rows does for many. change_icon
// comes last, so on FALSE the icon is as it was.
gboolean recolour_icon(GtkTreeIter *iter, const std::string &text, std::string &error)
{
  Replacement wanted = parse_replacement(text);
  if (wanted.kind != Replacement::RECOLOUR) {
    error = "'" + text + "' is not a colour";
    return FALSE;
  }
  const std::string source = row_text(icon_model(), iter, C_SOURCE);
  ColourFamily family;
  if (!icon_family(source, family, error)) return FALSE;
  GObjectPtr<GdkPixbuf> after(recoloured_picture(
      source, ColourMap(family, wanted.colour, wanted.mode), VIEW_PIXELS, error));
  if (!after) return FALSE;
  change_icon(iter, IconLook{std::move(after), recolour_text(wanted.colour, wanted.mode), TRUE});
  return TRUE;
}

namespace {

void on_recolour_chosen(std::shared_ptr<std::vector<std::unique_ptr<Recolouring>>> icons,
                        const std::vector<std::string> &context_names, const RecolourChoice &choice)
{
  // mwindow is tested because the answer can come after the main window is gone, and the icons are
  // changed through it.
  if (choice.kind == RecolourChoice::Kind::CANCELLED || !mwindow) return;
  // Asked again although on_recolour_activate asked: other work may have begun while the window
  // was open.
  if (is_busy()) return report_busy();
  if (choice.kind == RecolourChoice::Kind::COLOUR)
    recolour_rows(*icons, choice.colour, choice.mode);
  else
    use_variants(*icons, choice.variant, context_names);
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
  // The unique_ptrs make the list impossible to copy, so it is shared: the callback holds it and
  // keeps the icons alive until the choice is made.
  auto icons = std::make_shared<std::vector<std::unique_ptr<Recolouring>>>();
  std::vector<RecolourIcon> shown;
  for (GtkTreeIter &iter : rows) {
    auto icon = std::make_unique<Recolouring>();
    icon->row = row_reference(&iter);
    icon->name = row_text(icon_model(), &iter, C_NAME);
    icon->source = row_text(icon_model(), &iter, C_SOURCE);
    GdkPixbuf *picture = nullptr;
    gtk_tree_model_get(icon_model(), &iter, C_PIXBUF, &picture, -1);
    icon->picture.reset(picture);
    // shown borrows the picture, and the icon in the shared list owns it. This has to come before
    // the move below, which leaves icon empty.
    shown.push_back({row_text(icon_model(), &iter, C_SNAME), icon->source, icon->picture.get()});
    icons->push_back(std::move(icon));
  }
  std::vector<std::string> context_names;
  GtkTreeModel *store = icon_model();
  GtkTreeIter iter;
  // Names are taken from the whole store and not from the view, so a variant the filter hides can
  // still be found.
  for (gboolean more = gtk_tree_model_get_iter_first(store, &iter); more;
       more = gtk_tree_model_iter_next(store, &iter))
    context_names.push_back(row_text(icon_model(), &iter, C_SNAME));
  open_recolour_window(GTK_WINDOW(mwindow), shown, context_names,
                       [icons, context_names](const RecolourChoice &choice) {
                         on_recolour_chosen(icons, context_names, choice);
                       });
}

void setup_recolour(void)
{
  GObject *registry = G_OBJECT(mwindow);
  g_signal_connect(g_object_get_data(registry, "menurecolour"), "activate",
                   G_CALLBACK(on_recolour_activate), nullptr);
  follow_whether_empty(icon_model(), follow_rows);
}
