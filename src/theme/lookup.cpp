/* The icon theme lookup rules as the desktop applies them. */
#include "theme/lookup.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/glib_holders.h"

namespace {

/* A key's whole-number value, or fallback when the text is empty or no number. */
int key_number(const std::string &text, int fallback)
{
  // g_strstrip works in place, hence the copy; the blanks must go because the strict parse below
  // refuses them.
  GCharPtr copy(g_strstrip(g_strdup(text.c_str())));
  gint64 value = 0;
  // The whole text must be a number within a quarter of int's range: "48px" takes the fallback,
  // where atoi would read 48.
  if (!g_ascii_string_to_signed(copy.get(), 10, INT_MIN / 4, INT_MAX / 4, &value, nullptr))
    return fallback;
  return int(value);
}

enum class DirType { FIXED, SCALABLE, THRESHOLD };

/* Threshold is the type of a folder that names none, or an unknown one. */
DirType dir_type(const IconProperties &dir)
{
  // The comparison is exact, so "fixed" counts as unknown and becomes a Threshold folder.
  if (dir.type == "Fixed") return DirType::FIXED;
  if (dir.type == "Scalable") return DirType::SCALABLE;
  return DirType::THRESHOLD;
}

// The scale must be equal, not just the resulting pixels. For 48 at scale 1, a Threshold folder of
// Size 46 with the default 2 covers 44 to 48 and matches; Size 45 ends at 47 and does not.
bool matches_size(const IconProperties &dir, int size, int scale)
{
  if (dir_scale(dir) != scale) return false;
  switch (dir_type(dir)) {
    case DirType::FIXED:
      return dir_size(dir) == size;
    case DirType::SCALABLE:
      return dir_min_size(dir) <= size && size <= dir_max_size(dir);
    case DirType::THRESHOLD:
      return dir_size(dir) - dir_threshold(dir) <= size &&
             size <= dir_size(dir) + dir_threshold(dir);
  }
  return false;
}

/* How far the folder's pixels are from size x scale; 0 inside its range. */
long size_distance(const IconProperties &dir, int size, int scale)
{
  // Distances compare pixels after scaling. For 48 at scale 1, a Scalable folder from 64 to 256 is
  // 16 away, while a Fixed 24 at scale 2 is 0 away although matches_size refuses it.
  const long want = long(size) * scale;
  long low = long(dir_size(dir)) * dir_scale(dir), high = low;
  if (dir_type(dir) == DirType::SCALABLE) {
    low = long(dir_min_size(dir)) * dir_scale(dir);
    high = long(dir_max_size(dir)) * dir_scale(dir);
  } else if (dir_type(dir) == DirType::THRESHOLD) {
    low = long(dir_size(dir) - dir_threshold(dir)) * dir_scale(dir);
    high = long(dir_size(dir) + dir_threshold(dir)) * dir_scale(dir);
  }
  if (want < low) return low - want;
  if (want > high) return want - high;
  return 0;
}

bool is_icon_file(const char *file_name)
{
  return g_str_has_suffix(file_name, ".png") || g_str_has_suffix(file_name, ".svg");
}

}  // namespace

// The first suffix that fits is cut and no other, so ".symbolic.png" has to be tried before
// ".png", or "x.symbolic.png" would become "x.symbolic".
std::string icon_name(const char *file_name)
{
  /* a PNG drawn for recolouring is the same name as the SVG beside it */
  for (const char *suffix : {".symbolic.png", ".png", ".svg", ".icon"})
    if (g_str_has_suffix(file_name, suffix))
      return std::string(file_name, strlen(file_name) - strlen(suffix));
  return file_name;
}

bool same_context(const std::string &a, const std::string &b)
{
  // Only ASCII letters are folded; other bytes must be equal.
  return a.size() == b.size() && g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

int dir_size(const IconProperties &dir)
{
  // Text that starts with no number gives 0, which render_pixels and size_refusal treat as
  // unusable.
  return atoi(dir.size.c_str());
}

int dir_scale(const IconProperties &dir)
{
  return std::max(key_number(dir.scale, 1), 1);
}

int dir_min_size(const IconProperties &dir)
{
  // With neither MinSize nor MaxSize, a Scalable folder's range shrinks to its Size alone.
  return key_number(dir.min_size, dir_size(dir));
}

int dir_max_size(const IconProperties &dir)
{
  return key_number(dir.max_size, dir_size(dir));
}

int dir_threshold(const IconProperties &dir)
{
  return key_number(dir.threshold, 2);
}

bool dir_is_scalable(const IconProperties &dir)
{
  return dir_type(dir) == DirType::SCALABLE;
}

long long dir_pixels(const IconProperties &dir)
{
  // One factor is widened before the multiplication; a product of two ints then fits.
  return static_cast<long long>(dir_size(dir)) * dir_scale(dir);
}

int render_pixels(const IconProperties &dir, int picture_size)
{
  const long long nominal = dir_pixels(dir);
  if (nominal < 1 || nominal > LARGEST_ICON_PIXELS) return 0;
  if (!dir_is_scalable(dir)) return int(nominal);
  const long long largest = std::min<long long>(
      static_cast<long long>(dir_max_size(dir)) * dir_scale(dir), LARGEST_ICON_PIXELS);
  // The nominal side is applied last and so wins. With Size 48, MaxSize 256 and Scale 1, a picture
  // of 128 gives 128, one of 512 gives 256 and one of 32 gives 48.
  return int(std::max(std::min<long long>(largest, picture_size), nominal));
}

std::string size_refusal(const IconProperties &dir)
{
  // These bounds mirror those in render_pixels and must change with them, so that a reason exists
  // exactly when it returns 0. Size 1024 at Scale 2 is 2048 pixels and is refused.
  const long long nominal = dir_pixels(dir);
  if (nominal > LARGEST_ICON_PIXELS)
    return "the folder's icons would be " + std::to_string(nominal) + " pixels a side (Size " +
           dir.size + (dir_scale(dir) > 1 ? " at Scale " + std::to_string(dir_scale(dir)) : "") +
           "), more than the " + std::to_string(LARGEST_ICON_PIXELS) +
           " that any desktop draws: no picture is made for it";
  if (nominal < 1) return "the folder's icon size \"" + dir.size + "\" is not usable";
  return std::string();
}

// The result points into table and holds only until that vector changes.
const IconProperties *display_folder(const std::vector<IconProperties> &table,
                                     const std::string &context, const char *icon_theme)
{
  std::vector<const IconProperties *> folders;
  for (const IconProperties &record : table)
    if (same_context(record.context, context)) folders.push_back(&record);
  if (icon_theme) {
    std::vector<const IconProperties *> regular;
    for (const IconProperties *record : folders) {
      GCharPtr path(g_build_filename(icon_theme, record->directory.c_str(), nullptr));
      if (!folder_is_symbolic_only(path.get())) regular.push_back(record);
    }
    // When all the context's folders are symbolic the full list stays, so such a context still
    // shows one. Empty or unreadable folders count as regular here.
    if (!regular.empty()) folders.swap(regular);
  }

  const int size = 48, scale = 1;
  for (const IconProperties *record : folders)
    if (matches_size(*record, size, scale)) return record;
  const IconProperties *closest = nullptr;
  long closest_distance = 0;
  for (const IconProperties *record : folders) {
    long distance = size_distance(*record, size, scale);
    // A tie keeps the earlier folder unless only the later one has scale 1: 32 at scale 2 and 32
    // at scale 1 are both 16 away from 48, and the second replaces the first.
    bool nearer = !closest || distance < closest_distance ||
                  (distance == closest_distance && dir_scale(*closest) != scale &&
                   dir_scale(*record) == scale);
    if (!nearer) continue;
    closest = record;
    closest_distance = distance;
  }
  return closest;
}

// Expects a name from icon_name, not a file name: with ".svg" still attached neither ending is
// found.
bool is_symbolic_name(const std::string &name)
{
  return g_str_has_suffix(name.c_str(), "-symbolic") || g_str_has_suffix(name.c_str(), ".symbolic");
}

namespace {

// An empty folder needs an answer of its own, because folder_takes_icon then judges by the listed
// name.
enum class Holds { NO_ICONS, ONLY_SYMBOLIC, OTHERS };

Holds folder_holds(const char *folder_path)
{
  GDirPtr dir(g_dir_open(folder_path, 0, nullptr));
  if (!dir) return Holds::NO_ICONS;
  Holds holds = Holds::NO_ICONS;
  while (const char *entry = g_dir_read_name(dir.get())) {
    if (!is_icon_file(entry)) continue;
    // One ordinary icon settles the answer, so only folders without any are read to the end.
    if (!is_symbolic_name(icon_name(entry))) return Holds::OTHERS;
    holds = Holds::ONLY_SYMBOLIC;
  }
  return holds;
}

}  // namespace

bool folder_is_symbolic_only(const char *folder_path)
{
  return folder_holds(folder_path) == Holds::ONLY_SYMBOLIC;
}

bool folder_takes_icon(const IconProperties &dir, const char *folder_path, const std::string &icon)
{
  // Symbolic icons are accepted in every folder, before the disk is touched.
  if (is_symbolic_name(icon)) return true;
  switch (folder_holds(folder_path)) {
    case Holds::ONLY_SYMBOLIC:
      return false;
    case Holds::OTHERS:
      return true;
    case Holds::NO_ICONS:
      break;
  }
  // Only the end of the listed name counts: an empty "places/symbolic" refuses "folder", an empty
  // "symbolic/places" takes it.
  return !g_str_has_suffix(dir.directory.c_str(), "symbolic");
}
