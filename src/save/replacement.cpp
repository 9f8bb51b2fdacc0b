/* The one text of what an icon is replaced by. */
#include "save/replacement.h"

#include "colour/variants.h"
#include "util/glib_holders.h"

namespace {

bool is_hex_colour(const std::string &text)
{
  // The length counts the '#', so only the six-digit form passes: "#fff" is refused, "#FF0000" is
  // not.
  if (text.size() != 7 || text[0] != '#') return false;
  for (size_t i = 1; i < text.size(); ++i)
    if (!g_ascii_isxdigit(text[i])) return false;
  return true;
}

/* The colour word of a variant's name ("folder-orange-documents": orange). */
std::string colour_word_of(const std::string &name)
{
  GStrvPtr words(g_strsplit(name.c_str(), "-", -1));
  // The first word is passed over even when it is a colour, as it is the icon's base name; the
  // first colour word after it wins.
  for (gchar **w = words.get(); *w; ++w)
    if (w != words.get() && is_colour_word(*w)) return *w;
  return std::string();
}

}  // namespace

Replacement parse_replacement(const std::string &text)
{
  Replacement r;
  // Tested first, so a path with '@' or ';' in it is still a picture.
  if (g_path_is_absolute(text.c_str())) {
    r.kind = Replacement::PICTURE;
    r.picture = text;
    return r;
  }
  if (text.size() > 1 && text[0] == '@' && text.find('/') == std::string::npos) {
    r.kind = Replacement::VARIANT;
    r.variant = text.substr(1);
    return r;
  }
  // The ';' stays in rest: "#ff0000;Whole" splits into "#ff0000" and ";Whole", while "#ff0000;"
  // leaves ";" and is refused below with r still NONE.
  std::string colour = text.substr(0, text.find(';'));
  std::string rest = text.size() > colour.size() ? text.substr(colour.size()) : std::string();
  if (!is_hex_colour(colour) || !(rest.empty() || rest == ";Whole")) return r;
  r.kind = Replacement::RECOLOUR;
  // Six checked digits give at most 0xFFFFFF, so the cast loses nothing.
  r.colour = guint32(g_ascii_strtoull(colour.c_str() + 1, nullptr, 16));
  r.mode = rest.empty() ? RecolourMode::MAIN_COLOUR : RecolourMode::WHOLE_ICON;
  return r;
}

std::string recolour_text(guint32 colour, RecolourMode mode)
{
  // The main colour has no suffix, which parse_replacement reads back as MAIN_COLOUR.
  return colour_hex(colour) + (mode == RecolourMode::WHOLE_ICON ? ";Whole" : "");
}

std::string variant_text(const std::string &icon_name)
{
  return "@" + icon_name;
}

std::string replacement_summary(const std::string &text)
{
  Replacement r = parse_replacement(text);
  switch (r.kind) {
    case Replacement::PICTURE: {
      // File names need not be UTF-8; the display form is.
      GCharPtr shown(g_filename_display_basename(r.picture.c_str()));
      return shown.get();
    }
    case Replacement::RECOLOUR:
      return "Recoloured to " + colour_hex(r.colour) +
             (r.mode == RecolourMode::WHOLE_ICON ? " (whole icon)" : " (main colour)");
    case Replacement::VARIANT: {
      std::string word = colour_word_of(r.variant);
      GCharPtr shown(g_filename_display_name(r.variant.c_str()));
      return "Uses the " + (word.empty() ? std::string("colour") : word) + " variant (" +
             shown.get() + ")";
    }
    default:
      return std::string();
  }
}
