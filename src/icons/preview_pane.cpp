/* The preview pane beside the icons: for the selected icon, each folder of
   the context with today's picture and what the save will write there. */
#include "icons/preview_pane.h"

#include <algorithm>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "icons/icon_filter.h"
#include "icons/view_zoom.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "save/replacement.h"
#include "theme/lookup.h"
#include "util/glib_holders.h"

namespace {

// Selection, row and model handlers only queue work: one idle call then empties the pane and
// builds it again from the selected icon's row and the plan of its folders. The pending call is
// kept in a PaneState attached to the main window under this key, so it lives as long as the
// window. The texts given to the labels are also attached to the pane's children, from where
// preview_pane_texts reads them back.
const char STATE_KEY[] = "preview-pane";
/* pictures are shown at their folder's size, up to this */
const int LARGEST_SHOWN = 48;
/* the pane's texts wrap at this many characters of the font in use */
const int PANE_CHARS = 22;

// idle is the id of the waiting refresh, 0 when none waits. The destructor takes a waiting refresh
// back, since refresh_now would otherwise run after the window's data is gone.
struct PaneState {
  guint idle = 0;
  ~PaneState()
  {
    if (idle) g_source_remove(idle);
  }
};

// Valid only after setup_preview_pane has attached the state and while mwindow stands: the pointer
// is dereferenced without a check.
PaneState &state()
{
  return *static_cast<PaneState *>(g_object_get_data(G_OBJECT(mwindow), STATE_KEY));
}

GtkWidget *registered(const char *key)
{
  return GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), key));
}

std::string display_base_name(const std::string &path)
{
  GCharPtr shown(g_filename_display_basename(path.c_str()));
  return shown.get();
}

/* The row of the store of the one selected icon. */
bool selected_row(GtkTreeIter *store_iter)
{
  GtkIconView *view = GTK_ICON_VIEW(registered("iconview"));
  std::vector<GtkTreeIter> rows = selected_store_rows(view);
  // No selection and a selection of several icons are treated alike, and store_iter is then left
  // as it was.
  if (rows.size() != 1) return false;
  *store_iter = rows.front();
  return true;
}

/* A folder's pictures are shown at the size the desktop shows them, up to a limit. */
int shown_side(const std::string &directory)
{
  // A folder shown at 16 pixels gives 16 and one at 256 gives 48; a folder the index does not list
  // comes back as 0 and also gives 48.
  int pixels = folder_shown_pixels(directory);
  return pixels > 0 ? std::min(pixels, LARGEST_SHOWN) : LARGEST_SHOWN;
}

/* The pictures grow with the text (a high dpi). */
int scaled(int side)
{
  // Adding 0.5 before the cut to int rounds to the nearest pixel: 22 at a font scale of 1.25 is
  // 27.5 and becomes 28.
  return int(side * font_scale(registered("previewpane")) + 0.5);
}

GtkWidget *pixbuf_image(GdkPixbuf *picture)
{
  GtkWidget *image =
      picture ? gtk_image_new_from_pixbuf(picture)
              : gtk_image_new_from_stock(GTK_STOCK_MISSING_IMAGE, GTK_ICON_SIZE_LARGE_TOOLBAR);
  // Small pictures ask for the width of the largest too, so the arrows and the second pictures
  // line up from folder to folder. The height of -1 leaves that to the picture.
  gtk_widget_set_size_request(image, scaled(LARGEST_SHOWN), -1);
  return image;
}

GtkWidget *picture_image(const std::string &path, int side)
{
  GObjectPtr<GdkPixbuf> picture;
  // An empty path and a picture that fails to load both leave the pointer null, which pixbuf_image
  // turns into the missing-image icon.
  if (!path.empty()) picture.reset(load_picture(path.c_str(), side, side, nullptr));
  return pixbuf_image(picture.get());
}

/* What the icon is replaced by, and for a recolour the family its colours map from. */
struct Replaced {
  // Empty when the icon is not replaced; folder_row then leaves out the arrow, the second picture
  // and the verdict.
  std::string text;
  Replacement parsed;
  // Filled by fill_pane for a recolour only, once per icon, and used again for each folder.
  ColourFamily family;
};

/* The picture a save puts in the folder, as it will look. */
GtkWidget *after_image(const FolderOutcome &outcome, const Replaced &replaced, int side)
{
  /* a link shows what is written for the name it leads to, of the file it leads to now */
  if (outcome.kind == FolderOutcome::FOLLOWS) {
    FolderOutcome written = outcome;
    written.from = outcome.current;
    written.kind = replaced.parsed.kind == Replacement::RECOLOUR  ? FolderOutcome::RECOLOUR
                   : replaced.parsed.kind == Replacement::PICTURE ? FolderOutcome::PNG
                                                                  : FolderOutcome::KEPT;
    return after_image(written, replaced, side);
  }
  switch (outcome.kind) {
    case FolderOutcome::RECOLOUR: {
      /* as the save makes it, from the folder's own picture */
      std::string error;
      ColourFamily own;
      GObjectPtr<GdkPixbuf> picture;
      if (icon_family(outcome.from, own, error))
        picture.reset(recoloured_picture(outcome.from,
                                         ColourMap(size_family(replaced.family, own),
                                                   replaced.parsed.colour, replaced.parsed.mode),
                                         side, error));
      return pixbuf_image(picture.get());
    }
    case FolderOutcome::VARIANT_COPY:
      return picture_image(outcome.from, side);
    case FolderOutcome::VARIANT_LINK: {
      GCharPtr folder(g_path_get_dirname(outcome.current.c_str()));
      return picture_image(std::string(folder.get()) + "/" + outcome.from, side);
    }
    case FolderOutcome::PNG:
    case FolderOutcome::SVG_COPY:
      return picture_image(replaced.parsed.picture, side);
    default:
      return picture_image(outcome.current, side);
  }
}

// Takes markup, so callers must pass names, reasons and other plain text through escaped first; a
// stray & or < would make Pango refuse the whole text.
GtkWidget *wrapped_label(const std::string &markup)
{
  GtkWidget *label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  /* a wrapped label asks for its width in characters: the pane widens with the font */
  gtk_label_set_width_chars(GTK_LABEL(label), PANE_CHARS);
  // The same number as the width above, so long texts wrap instead of widening the pane.
  gtk_label_set_max_width_chars(GTK_LABEL(label), PANE_CHARS);
  gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
  return label;
}

std::string escaped(const std::string &text)
{
  GCharPtr markup(g_markup_escape_text(text.c_str(), -1));
  return markup.get();
}

std::string verdict_of(const FolderOutcome &outcome)
{
  if (!outcome.name.empty()) {
    FolderOutcome own = outcome;
    own.name.clear();
    return "as " + outcome.name + ": " + verdict_of(own);
  }
  switch (outcome.kind) {
    case FolderOutcome::PNG:
      return "PNG " + std::to_string(outcome.pixels) + "\u00d7" + std::to_string(outcome.pixels);
    case FolderOutcome::SVG_COPY:
      return "SVG copied as it is";
    case FolderOutcome::RECOLOUR:
      return std::string(g_str_has_suffix(outcome.from.c_str(), ".svg") ? "SVG" : "PNG") +
             " recoloured from this size's own picture";
    case FolderOutcome::VARIANT_LINK:
      return "a link to " + outcome.from;
    case FolderOutcome::VARIANT_COPY: {
      GCharPtr base(g_path_get_basename(outcome.from.c_str()));
      return std::string("a copy of ") + base.get();
    }
    case FolderOutcome::FOLLOWS:
      return "a link to " + outcome.from + ", written here";
    case FolderOutcome::KEPT:
      return "unchanged: " + outcome.reason;
    case FolderOutcome::SKIPPED:
      return "nothing written: " + outcome.reason;
    default:
      return "cannot be written: " + outcome.reason;
  }
}

bool writes(const FolderOutcome &outcome)
{
  return writes_file(outcome) || outcome.kind == FolderOutcome::FOLLOWS;
}

void clear_pane(GtkWidget *pane)
{
  // The list is a copy made for the caller, so destroying the children does not disturb the walk;
  // g_list_free then frees only the list.
  GList *children = gtk_container_get_children(GTK_CONTAINER(pane));
  for (GList *c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
}

/* One folder: its size, today's picture, what the save puts there, and the verdict. */
GtkWidget *folder_row(const FolderOutcome &outcome, const PreviewLine &line,
                      const Replaced &replacement)
{
  GtkWidget *row = gtk_vbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(row),
                     wrapped_label("<b>" + escaped(line.size) + "</b>  <small>" +
                                   escaped(outcome.directory) + "</small>"),
                     FALSE, FALSE, 0);
  GtkWidget *pictures = gtk_hbox_new(FALSE, 6);
  // Computed once for both pictures, so today's and the new one are compared at the same size.
  int side = scaled(shown_side(outcome.directory));
  gtk_box_pack_start(GTK_BOX(pictures), picture_image(outcome.current, side), FALSE, FALSE, 0);
  bool replaced = !replacement.text.empty();
  if (replaced) {
    gtk_box_pack_start(GTK_BOX(pictures), gtk_arrow_new(GTK_ARROW_RIGHT, GTK_SHADOW_NONE), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(pictures), after_image(outcome, replacement, side), FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(row), pictures, FALSE, FALSE, 0);
  if (replaced) {
    std::string text = escaped(line.verdict);
    // Italics mark a folder where the save changes nothing.
    if (!line.changes) text = "<i>" + text + "</i>";
    gtk_box_pack_start(GTK_BOX(row), wrapped_label("<small>" + text + "</small>"), FALSE, FALSE, 0);
  }
  // The row owns this copy and frees it when destroyed. It reads "48: PNG 48×48" for a replaced
  // icon and "48: today's picture" otherwise.
  g_object_set_data_full(
      G_OBJECT(row), "preview-text",
      g_strdup((line.size + ": " + (replaced ? line.verdict : "today's picture")).c_str()), g_free);
  return row;
}

void add_headline(GtkWidget *pane, const std::string &markup)
{
  GtkWidget *label = wrapped_label(markup);
  g_object_set_data_full(G_OBJECT(label), "preview-text", g_strdup(markup.c_str()), g_free);
  gtk_box_pack_start(GTK_BOX(pane), label, FALSE, FALSE, 0);
}

void fill_pane()
{
  GtkWidget *pane = registered("previewpane");
  clear_pane(pane);
  GtkTreeModel *model = icon_model();
  GtkTreeIter iter;
  if (!selected_row(&iter)) {
    add_headline(pane, "Select an icon to see what a save writes in each of its sizes.");
    gtk_widget_show_all(pane);
    return;
  }
  std::string name = row_text(model, &iter, C_NAME);
  std::string sname = row_text(model, &iter, C_SNAME);
  gboolean used = FALSE;
  gtk_tree_model_get(model, &iter, C_USED, &used, -1);
  Replaced replacement;
  replacement.text = used ? row_text(model, &iter, C_NEW) : std::string();
  replacement.parsed = parse_replacement(replacement.text);
  bool replaced = !replacement.text.empty();
  std::string source = row_text(model, &iter, C_SOURCE);
  /* the icon's name, and what its file on view is: "SVG, 48×48 pixels" */
  std::string kind = icon_file_kind(source);
  add_headline(pane, "<b>" + escaped(icon_name(name.c_str())) + "</b>" +
                         (kind.empty() ? "" : "\n<small>" + escaped(kind) + "</small>"));
  if (replacement.parsed.kind == Replacement::RECOLOUR) {
    std::string error;
    icon_family(source, replacement.family, error);
  }
  if (replacement.parsed.kind == Replacement::PICTURE)
    add_headline(pane, "Replaced by " + escaped(display_base_name(replacement.parsed.picture)) +
                           ". A save writes:");
  else if (replaced)
    add_headline(pane, escaped(replacement_summary(replacement.text)) + ". A save writes:");
  /* an icon saved keeps what it was replaced by; the desktop shows the saved
     pictures now, from the user's copy when the save went there */
  const std::string saved_as = used ? std::string() : row_text(model, &iter, C_NEW);
  const bool into_copy = saves_into_user_copy(current_theme, method1);
  const std::string copy_root = into_copy ? overlay_root(current_theme) : std::string();
  if (!replaced && !saved_as.empty()) {
    Replacement saved = parse_replacement(saved_as);
    const std::string what = saved.kind == Replacement::PICTURE
                                 ? "replaced by " + display_base_name(saved.picture)
                                 : replacement_summary(saved_as);
    add_headline(pane, std::string(into_copy ? "Saved into your own copy: " : "Saved: ") +
                           escaped(what) + ". The sizes as the desktop shows them:");
  } else if (!replaced) {
    add_headline(pane, "Not replaced: a save leaves every size as it is. Today's pictures:");
  }
  GCharPtr copy(realpath(overlay_root(current_theme).c_str(), nullptr));
  if (!method1 && copy &&
      g_str_has_prefix(source.c_str(), (std::string(copy.get()) + "/").c_str())) {
    GCharPtr shown(g_filename_display_name(source.c_str()));
    add_headline(pane, "Shown and in use: your own copy's " + escaped(shown.get()));
  }

  /* an icon that is not replaced is planned as if by its own file, for the
     pictures each folder has today */
  std::vector<FolderOutcome> outcomes = plan_icon(
      inputs_in_use(), sname, replaced ? replacement.text : source, icon_aliases_of(sname));
  std::vector<PreviewLine> lines = preview_lines(outcomes);
  for (size_t i = 0; i < outcomes.size(); i++) {
    if (!replaced && outcomes[i].current.empty()) continue;
    /* the desktop takes the user's copy of a size before the theme's own */
    if (!replaced && into_copy) {
      GCharPtr base(g_path_get_basename(outcomes[i].current.c_str()));
      GCharPtr in_copy(
          g_build_filename(copy_root.c_str(), outcomes[i].directory.c_str(), base.get(), nullptr));
      if (g_file_test(in_copy.get(), G_FILE_TEST_EXISTS)) outcomes[i].current = in_copy.get();
    }
    gtk_box_pack_start(GTK_BOX(pane), gtk_hseparator_new(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(pane), folder_row(outcomes[i], lines[i], replacement), FALSE, FALSE,
                       0);
  }
  gtk_widget_show_all(pane);
}

gboolean refresh_now(gpointer)
{
  // Cleared because returning FALSE ends this source: a stale id would stop queue_refresh from
  // queueing again and would later be passed to g_source_remove.
  state().idle = 0;
  fill_pane();
  return FALSE;
}

/* Selections and replacements come in bursts (a filter, a folder replaced
   by names): the pane is filled once they are over. */
void queue_refresh()
{
  PaneState &pane = state();
  // While a refresh waits, further calls add nothing; it reads the selection and rows when it
  // runs, so it shows the latest state.
  if (!pane.idle) pane.idle = g_idle_add(refresh_now, nullptr);
}

/* The pane is there while the view has icons to select. */
void follow_rows(GtkTreeModel *model)
{
  GtkWidget *scroll = registered("previewscroll");
  gboolean any = gtk_tree_model_iter_n_children(model, nullptr) > 0;
  if (any != gtk_widget_get_visible(scroll)) {
    if (any)
      gtk_widget_show(scroll);
    else
      gtk_widget_hide(scroll);
  }
  queue_refresh();
}

void on_iconview_selection_changed(GtkIconView *, gpointer)
{
  queue_refresh();
}

// A change to any row queues a refresh, without checking that it is the selected one.
void on_store_row_changed(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer)
{
  queue_refresh();
}

void collect_texts(GtkWidget *widget, std::vector<std::string> &texts)
{
  const char *text = static_cast<const char *>(g_object_get_data(G_OBJECT(widget), "preview-text"));
  if (text) texts.push_back(text);
}

}  // namespace

std::vector<PreviewLine> preview_lines(const std::vector<FolderOutcome> &outcomes)
{
  std::vector<PreviewLine> lines;
  for (const FolderOutcome &outcome : outcomes)
    lines.push_back({folder_size_text(outcome.directory), verdict_of(outcome), writes(outcome)});
  return lines;
}

std::vector<std::string> preview_pane_texts(void)
{
  PaneState &pane = state();
  // A waiting refresh is carried out at once, so the texts match the present selection. Its source
  // is removed first, or the pane would be filled a second time at idle.
  if (pane.idle) {
    g_source_remove(pane.idle);
    pane.idle = 0;
    fill_pane();
  }
  std::vector<std::string> texts;
  GList *children = gtk_container_get_children(GTK_CONTAINER(registered("previewpane")));
  for (GList *c = children; c; c = c->next) collect_texts(GTK_WIDGET(c->data), texts);
  g_list_free(children);
  return texts;
}

std::string replacement_caveat(const std::string &sname, const std::string &replacement)
{
  return caveat_of_outcomes(
      plan_icon(inputs_in_use(), sname, replacement, icon_aliases_of(sname)));
}

std::string caveat_of_outcomes(const std::vector<FolderOutcome> &outcomes)
{
  /* the folders that keep today's picture, gathered by why */
  std::vector<std::pair<std::string, std::vector<std::string>>> reasons;
  std::vector<PreviewLine> lines = preview_lines(outcomes);
  for (size_t i = 0; i < outcomes.size(); i++) {
    if (lines[i].changes || outcomes[i].current.empty()) continue;
    auto held = std::find_if(reasons.begin(), reasons.end(),
                             [&](const auto &r) { return r.first == outcomes[i].reason; });
    if (held == reasons.end())
      reasons.push_back({outcomes[i].reason, {lines[i].size}});
    else if (std::find(held->second.begin(), held->second.end(), lines[i].size) ==
             held->second.end())
      held->second.push_back(lines[i].size);
  }
  std::string caveat;
  for (const auto &[reason, sizes] : reasons) {
    std::string listed;
    for (const std::string &size : sizes) listed += (listed.empty() ? "" : ", ") + size;
    caveat += (caveat.empty() ? "" : "; ") + std::string("kept at ") + listed + ": " + reason;
  }
  return caveat;
}

void setup_preview_pane(void)
{
  // Attached before the signals are connected, because their handlers reach state() through
  // queue_refresh. The window must already have its widgets registered by name.
  g_object_set_data_full(G_OBJECT(mwindow), STATE_KEY, new PaneState,
                         [](gpointer data) { delete static_cast<PaneState *>(data); });
  GtkWidget *scroll = registered("previewscroll");
  g_signal_connect(registered("iconview"), "selection-changed",
                   G_CALLBACK(on_iconview_selection_changed), nullptr);
  GtkTreeModel *store = icon_model();
  g_signal_connect(store, "row-changed", G_CALLBACK(on_store_row_changed), nullptr);
  /* gtk_widget_show_all of the window must not show it before there are icons */
  gtk_widget_set_no_show_all(scroll, TRUE);
  follow_whether_empty(store, follow_rows);
}
