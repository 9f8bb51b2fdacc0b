/* Edit > Recolour…: the window that asks for a new colour of icons, with a
   before and after preview, or for one of the theme's own colour variants. */
#ifndef IKONEL_UI_RECOLOUR_WINDOW_H
#define IKONEL_UI_RECOLOUR_WINDOW_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "colour/recolour.h"

/* One icon to recolour. */
struct RecolourIcon {
  std::string name;             /* its name, as the theme's files are named */
  std::string path;             /* the file it shows (its replacement or its own) */
  GdkPixbuf *picture = nullptr; /* as the view shows it (borrowed); nullptr: loaded from path */
};

/* What the user chose. */
struct RecolourChoice {
  enum class Kind { CANCELLED, COLOUR, VARIANT };
  Kind kind = Kind::CANCELLED;
  guint32 colour = 0; /* 0xRRGGBB, for COLOUR */
  RecolourMode mode = RecolourMode::MAIN_COLOUR;
  std::string variant; /* the colour word ("orange"), for VARIANT: see find_colour_variants */
};

/* The icons the preview shows, at most. */
constexpr size_t RECOLOUR_PREVIEW_ICONS = 6;

/* Opens the window, modal and transient for parent, and returns it; done
   runs once, on the main thread, after the window is gone (CANCELLED also
   when it goes with its parent).  context_names are the icon names of the
   context, where the icons' colour variants are looked for. */
GtkWidget *open_recolour_window(GtkWindow *parent, const std::vector<RecolourIcon> &icons,
                                const std::vector<std::string> &context_names,
                                std::function<void(const RecolourChoice &)> done);

#endif
