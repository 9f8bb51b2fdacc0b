/* The Recolour window: a colour entry kept in step with a colour button, the
   choice of what changes, a before and after preview, and the theme's own
   colour variants as swatches. */
#include "ui/recolour_window.h"

#include <algorithm>
#include <memory>

#include "app/callbacks.h"
#include "colour/colour_space.h"
#include "colour/variants.h"
#include "io/safe_read.h"
#include "theme/lookup.h"
#include "ui/definitions/ikonel_recolour_ui.h"
#include "ui/dialog_keys.h"
#include "util/glib_holders.h"

namespace {

// An entry, a colour button and a mode toggle edit one choice, and the entry's text is the single
// source: a colour picked on the button is written into the entry, whose "changed" handler then
// refreshes the button, the OK button and the preview. A RecolourWindow, attached to the dialog as
// object data and deleted with it, is the state that the signal handlers share. The window doesn't
// block its opener: the result goes to the done callback, through answer() for a response or a
// swatch click, or from the destructor if the dialog goes away without one. Symbolic icons are
// filtered out before the swatches and the preview are built.
enum { RESPONSE_RECOLOUR = 1 };

/* at 96 dpi; the previews grow with the text, as the view's pictures do */
constexpr int PREVIEW_PIXELS = 48;

/* One icon of the preview: its picture and the family its colours map from. */
struct PreviewIcon {
  // Null when the picture could not be loaded; update_preview() then skips the icon.
  GObjectPtr<GdkPixbuf> before;
  ColourFamily family;
  // Not owned: the image belongs to the preview table.
  GtkWidget *after = nullptr;
};

/* One open window. */
struct RecolourWindow {
  // The widget pointers here are borrowed from the dialog's tree and hold no references.
  GtkWidget *dialog = nullptr, *entry = nullptr, *button = nullptr, *ok = nullptr;
  GtkWidget *whole = nullptr;
  bool recolourable = true; /* FALSE: every icon is symbolic */
  std::vector<PreviewIcon> preview;
  // Empty until the window is fully built, and emptied again by answer(), so the callback runs at
  // most once.
  std::function<void(const RecolourChoice &)> done;

  ~RecolourWindow()
  {
    /* gone without an answer: with its parent, or destroyed by its owner */
    if (done) done(RecolourChoice());
  }
};

/* The choice is told once the window is gone, so that its grab is over. */
void answer(RecolourWindow *w, const RecolourChoice &choice)
{
  std::function<void(const RecolourChoice &)> done = std::move(w->done);
  // A moved-from std::function is in an unspecified state, so it is cleared explicitly; otherwise
  // the destructor could report a second, empty answer.
  w->done = nullptr;
  // This can delete w, as the dialog owns it, so from here on only the local callback and the
  // caller's choice are used.
  gtk_widget_destroy(w->dialog);
  if (done) done(choice);
}

// Reads the entry afresh on every call; rgb is to be used only when this returns true.
bool entry_colour(RecolourWindow *w, guint32 &rgb)
{
  return parse_colour_text(gtk_entry_get_text(GTK_ENTRY(w->entry)), rgb);
}

RecolourMode chosen_mode(RecolourWindow *w)
{
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w->whole)) ? RecolourMode::WHOLE_ICON
                                                                   : RecolourMode::MAIN_COLOUR;
}

// Every result is made from the untouched "before" picture, so trying several colours in turn
// doesn't pile one change on another. While the entry holds no valid colour the last preview
// stays.
void update_preview(RecolourWindow *w)
{
  guint32 rgb;
  if (!entry_colour(w, rgb)) return;
  for (PreviewIcon &icon : w->preview) {
    if (!icon.before) continue;
    GObjectPtr<GdkPixbuf> after(
        recolour_pixbuf(icon.before.get(), ColourMap(icon.family, rgb, chosen_mode(w))));
    gtk_image_set_from_pixbuf(GTK_IMAGE(icon.after), after.get());
  }
}

// Half-typed text disables the OK button but leaves the colour button and preview at the last
// valid colour.
void on_entry_changed(GtkEditable *, gpointer data)
{
  auto *w = static_cast<RecolourWindow *>(data);
  guint32 rgb;
  bool valid = entry_colour(w, rgb);
  gtk_widget_set_sensitive(w->ok, valid && w->recolourable);
  if (!valid) return;
  GdkColor colour;
  colour.pixel = 0;
  // GdkColor channels have 16 bits. Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080
  // and 0xff becomes 0xffff, and the >> 8 in on_color_set() gives back the same byte.
  colour.red = guint16(((rgb >> 16) & 0xff) * 257);
  colour.green = guint16(((rgb >> 8) & 0xff) * 257);
  colour.blue = guint16((rgb & 0xff) * 257);
  // Setting the colour from code doesn't emit "color-set", which is for the user's picks, so the
  // two handlers don't call each other endlessly.
  gtk_color_button_set_color(GTK_COLOR_BUTTON(w->button), &colour);
  update_preview(w);
}

void on_color_set(GtkColorButton *button, gpointer data)
{
  auto *w = static_cast<RecolourWindow *>(data);
  GdkColor colour;
  gtk_color_button_get_color(button, &colour);
  guint32 rgb = guint32(colour.red >> 8) << 16 | guint32(colour.green >> 8) << 8 | colour.blue >> 8;
  // The entry's "changed" signal does the rest, preview included.
  gtk_entry_set_text(GTK_ENTRY(w->entry), colour_hex(rgb).c_str());
}

// Connected to one toggle only, which is enough: "toggled" is emitted both when it goes on and
// when it goes off.
void on_mode_toggled(GtkToggleButton *, gpointer data)
{
  update_preview(static_cast<RecolourWindow *>(data));
}

// Any response other than RESPONSE_RECOLOUR, such as closing the window, is answered with a
// default-constructed choice, the same as the destructor gives.
void on_response(GtkDialog *, gint response, gpointer data)
{
  auto *w = static_cast<RecolourWindow *>(data);
  RecolourChoice choice;
  if (response == RESPONSE_RECOLOUR) {
    // Without a valid colour the window stays open and the callback is kept for a later answer.
    if (!entry_colour(w, choice.colour)) return;
    choice.kind = RecolourChoice::Kind::COLOUR;
    choice.mode = chosen_mode(w);
  }
  answer(w, choice);
}

// A swatch answers at once, whatever the entry and the mode toggle hold.
void on_swatch_clicked(GtkButton *button, gpointer data)
{
  RecolourChoice choice;
  choice.kind = RecolourChoice::Kind::VARIANT;
  choice.variant = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "colour-word"));
  answer(static_cast<RecolourWindow *>(data), choice);
}

/* A small square of the colour, with a darker edge. */
GdkPixbuf *swatch_picture(guint32 rgb)
{
  const int side = 20;
  GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
  OkLch edge = rgb24_to_oklch(rgb);
  // Lightness is clamped at black: 0.60 gives an edge of 0.35, while 0.10 gives 0.
  edge.L = std::max(0.0, edge.L - 0.25);
  // gdk_pixbuf_fill() takes RRGGBBAA, so the colour moves up a byte and the low byte is full
  // opacity.
  gdk_pixbuf_fill(p, oklch_to_rgb24(edge) << 8 | 0xff);
  // The sub-pixbuf shares the pixels of p, so filling it paints the inner 18 by 18 square and
  // leaves a one pixel edge.
  GObjectPtr<GdkPixbuf> inner(gdk_pixbuf_new_subpixbuf(p, 1, 1, side - 2, side - 2));
  gdk_pixbuf_fill(inner.get(), rgb << 8 | 0xff);
  // The caller owns the returned reference.
  return p;
}

// Makes one button for each colour found. A colour needn't exist for every selected icon, so the
// tooltip gives the first matching name and, for several icons, the coverage, as in "blue:
// folder-blue (2 of 3 icons)".
void add_swatches(RecolourWindow *w, GtkBuilder *builder, const std::vector<RecolourIcon> &icons,
                  const std::vector<std::string> &context_names)
{
  std::vector<std::string> selected;
  for (const RecolourIcon &icon : icons) selected.push_back(icon.name);
  ColourVariants variants = find_colour_variants(context_names, selected);
  if (variants.colours.empty()) return;
  GtkWidget *box = builder_widget(builder, "recolourswatches");
  for (const std::string &colour : variants.colours) {
    int have = 0;
    std::string example;
    for (const IconVariants &icon : variants.icons) {
      auto found = icon.names.find(colour);
      if (found == icon.names.end()) continue;
      if (example.empty()) example = found->second;
      ++have;
    }
    std::string tip = colour + ": " + example;
    if (variants.icons.size() > 1)
      tip +=
          " (" + std::to_string(have) + " of " + std::to_string(variants.icons.size()) + " icons)";
    GtkWidget *button = gtk_button_new();
    GObjectPtr<GdkPixbuf> picture(swatch_picture(colour_word_rgb(colour)));
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_pixbuf(picture.get()));
    gtk_widget_set_tooltip_text(button, tip.c_str());
    // The button keeps its own copy of the word, since variants ends with this function; g_free
    // releases it along with the button.
    g_object_set_data_full(G_OBJECT(button), "colour-word", g_strdup(colour.c_str()), g_free);
    g_signal_connect(button, "clicked", G_CALLBACK(on_swatch_clicked), w);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(builder_widget(builder, "recolourvariants"));
}

GtkWidget *row_label(const char *text)
{
  GtkWidget *label = gtk_label_new(text);
  gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
  return label;
}

void add_preview(RecolourWindow *w, GtkBuilder *builder, const std::vector<RecolourIcon> &icons)
{
  GtkTable *table = GTK_TABLE(builder_widget(builder, "recolourpreview"));
  const size_t shown = std::min(icons.size(), RECOLOUR_PREVIEW_ICONS);
  // Adding 0.5 rounds to the nearest pixel: a font scale of 1.33 gives 63.84, hence 64.
  const int side = int(PREVIEW_PIXELS * font_scale(GTK_WIDGET(table)) + 0.5);
  // Column 0 holds the row labels, columns 1 to shown the icons, and the last is kept for the
  // "more" text. With three icons shown that is five columns, the text going in column 4.
  gtk_table_resize(table, 2, guint(shown + 2));
  gtk_table_attach(table, row_label("Before"), 0, 1, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
  gtk_table_attach(table, row_label("After"), 0, 1, 1, 2, GTK_FILL, GTK_FILL, 0, 0);
  for (size_t i = 0; i < shown; ++i) {
    const RecolourIcon &icon = icons[i];
    PreviewIcon preview;
    /* the view's picture where it has the side wanted (zoom changes it) */
    bool view_side = icon.picture && std::max(gdk_pixbuf_get_width(icon.picture),
                                              gdk_pixbuf_get_height(icon.picture)) == side;
    preview.before =
        view_side ? ref_object(icon.picture)
                  : GObjectPtr<GdkPixbuf>(load_picture(icon.path.c_str(), side, side, nullptr));
    /* the family that a save maps from: the shown file's, as the view shows it */
    std::string error;
    // When the file yields no family, it is worked out from the loaded picture instead; with no
    // picture either, the family stays as constructed.
    if (!icon_family(icon.path, preview.family, error) && preview.before)
      preview.family = dominant_family(preview.before.get());
    GtkWidget *before = gtk_image_new_from_pixbuf(preview.before.get());
    // Starts out the same as "before" and is replaced once update_preview() runs with a valid
    // colour.
    preview.after = gtk_image_new_from_pixbuf(preview.before.get());
    for (GtkWidget *image : {before, preview.after}) gtk_widget_set_size_request(image, side, side);
    gtk_widget_set_tooltip_text(before, icon.name.c_str());
    guint column = guint(i + 1);
    gtk_table_attach(table, before, column, column + 1, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    gtk_table_attach(table, preview.after, column, column + 1, 1, 2, GTK_FILL, GTK_FILL, 0, 0);
    w->preview.push_back(std::move(preview));
  }
  if (icons.size() > shown) {
    std::string more = "and " + std::to_string(icons.size() - shown) + " more";
    gtk_table_attach(table, row_label(more.c_str()), guint(shown + 1), guint(shown + 2), 0, 2,
                     GTK_FILL, GTK_FILL, 0, 0);
  }
  gtk_widget_show_all(GTK_WIDGET(table));
}

/* Why some of the icons (or all) will stay as they are. */
void add_symbolic_note(GtkBuilder *builder, size_t symbolic, size_t all)
{
  std::string text = symbolic == all
                         ? std::string(symbolic == 1 ? "This icon is" : "These icons are")
                         : std::to_string(symbolic) + " of the " + std::to_string(all) +
                               (symbolic == 1 ? " icons is" : " icons are");
  text += std::string(" symbolic: ") + SYMBOLIC_NOT_RECOLOURED + ".";
  GtkWidget *label = gtk_label_new(text.c_str());
  gtk_buildable_set_name(GTK_BUILDABLE(label), "recoloursymbolic");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
  GtkBox *box = GTK_BOX(builder_widget(builder, "recolour-vbox"));
  gtk_box_pack_start(box, label, FALSE, FALSE, 0);
  // Packing appends the label, so it is then moved to the top of the box.
  gtk_box_reorder_child(box, label, 0);
  gtk_widget_show(label);
}

/* The main colour of the first icon that has one, to start from. */
std::string first_main_colour(const RecolourWindow *w)
{
  // Looks only at the previewed icons, so add_preview() must have run; the result is empty when
  // none of them has a main colour.
  for (const PreviewIcon &icon : w->preview)
    if (icon.family.found) return colour_hex(icon.family.main);
  return std::string();
}

}  // namespace

// Returns the shown dialog without waiting for an answer, or null if the definition can't be
// loaded, in which case done is not called.
GtkWidget *open_recolour_window(GtkWindow *parent, const std::vector<RecolourIcon> &icons,
                                const std::vector<std::string> &context_names,
                                std::function<void(const RecolourChoice &)> done)
{
  auto window = std::make_unique<RecolourWindow>();
  RecolourWindow *w = window.get();
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  if (!add_definition(builder.get(), ikonel_recolour_ui)) return nullptr;
  w->dialog = builder_widget(builder.get(), "recolourdialog");
  w->entry = builder_widget(builder.get(), "recolourentry");
  w->button = builder_widget(builder.get(), "recolourbutton");
  w->ok = builder_widget(builder.get(), "recolourok");
  w->whole = builder_widget(builder.get(), "recolourwhole");
  std::vector<RecolourIcon> coloured;
  for (const RecolourIcon &icon : icons)
    if (!is_symbolic_name(icon.name)) coloured.push_back(icon);
  // Also false for an empty icon list; the OK button then stays insensitive whatever is typed.
  w->recolourable = !coloured.empty();
  if (coloured.size() < icons.size())
    add_symbolic_note(builder.get(), icons.size() - coloured.size(), icons.size());
  add_swatches(w, builder.get(), coloured, context_names);
  add_preview(w, builder.get(), coloured);
  // The dialog outlives the builder: GTK itself holds a toplevel window until it is destroyed, and
  // the dialog holds its children.
  builder.reset();
  // Handed over only now, so that the early return above destroys a window with no callback to
  // run.
  w->done = std::move(done);
  // From here the dialog owns the state, and w stays valid for the handlers as long as the dialog
  // lives.
  g_object_set_data_full(G_OBJECT(w->dialog), "recolour-window", window.release(),
                         [](gpointer data) { delete static_cast<RecolourWindow *>(data); });

  if (parent) gtk_window_set_transient_for(GTK_WINDOW(w->dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(w->dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(w->dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(w->dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_dialog_set_default_response(GTK_DIALOG(w->dialog), RESPONSE_RECOLOUR);
  g_signal_connect(w->dialog, "response", G_CALLBACK(on_response), w);
  g_signal_connect(w->entry, "changed", G_CALLBACK(on_entry_changed), w);
  g_signal_connect(w->button, "color-set", G_CALLBACK(on_color_set), w);
  g_signal_connect(w->whole, "toggled", G_CALLBACK(on_mode_toggled), w);
  /* Enter recolours (when the entry holds a colour), Escape cancels */
  add_dialog_keys(w->dialog, w->ok);

  gtk_entry_set_text(GTK_ENTRY(w->entry), first_main_colour(w).c_str());
  // Called directly because setting an entry to the text it already has emits no "changed", as can
  // happen when there is no starting colour; the OK button's state must be set even then.
  on_entry_changed(nullptr, w);
  gtk_widget_show(w->dialog);
  gtk_widget_grab_focus(w->entry);
  // With the whole text selected, typing replaces the suggested colour.
  gtk_editable_select_region(GTK_EDITABLE(w->entry), 0, -1);
  return w->dialog;
}
