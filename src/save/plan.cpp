/* What a save will do with one replaced icon, folder by folder. */
#include "save/plan.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "save/replacement.h"
#include "theme/containment.h"
#include "theme/lookup.h"
#include "util/glib_holders.h"

namespace {

enum class Presence { ABSENT, PRESENT, UNKNOWN };

/* Only a real "no such file" means absent: a folder that cannot be searched
   says nothing about what it holds. */
Presence presence(const std::string &path, std::string &reason)
{
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return Presence::PRESENT;
  int saved = errno;
  if (saved == ENOENT) {
    /* a link that leads nowhere is no icon either */
    return Presence::ABSENT;
  }
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  GCharPtr shown(g_filename_display_name(dir.get()));
  reason = std::string("the folder ") + shown.get() + " cannot be searched: " + g_strerror(saved);
  return Presence::UNKNOWN;
}

bool is_clean_relative(const std::string &name)
{
  if (name.empty() || g_path_is_absolute(name.c_str())) return false;
  GStrvPtr parts(g_strsplit(name.c_str(), "/", -1));
  for (gchar **p = parts.get(); *p; ++p)
    if (g_strcmp0(*p, "..") == 0) return false;
  return true;
}

/* links_only: a folder of another context, which gets links only and is not searched here */
PlanFolder folder_of(const IconProperties &record, const std::string &source, bool links_only)
{
  PlanFolder folder;
  folder.record = record;
  folder.source = source;
  /* a symbolic name goes into any folder: this asks about all the others */
  folder.symbolic_only = !links_only && !folder_takes_icon(record, source.c_str(), "icon");
  return folder;
}

/* Method One: every folder of the context, made in the save folder. */
void method_one_folders(SaveFolders &out, const std::string &context)
{
  const std::string &root = *out.inputs.destination;
  std::vector<WriteFolder> allowed;
  std::vector<RefusedFolder> refused;
  /* a save folder not made yet holds nothing to check: the save makes it */
  if (!root.empty() && g_file_test(root.c_str(), G_FILE_TEST_EXISTS))
    write_folders(root, out.table, context, false, allowed, refused);
  for (const IconProperties &record : out.table) {
    if (!same_context(record.context, context)) continue;
    PlanFolder folder = folder_of(record, out.inputs.theme + "/" + record.directory,
                                  !same_context(context, out.inputs.context));
    bool twin = false;
    if (!is_clean_relative(record.directory)) {
      folder.refusal = "its name leaves the save folder";
    } else {
      folder.output = root.empty() ? record.directory : root + "/" + record.directory;
      for (const WriteFolder &each : allowed)
        if (each.record->directory == record.directory) folder.output = each.real_path;
      for (const RefusedFolder &each : refused)
        if (each.record->directory == record.directory) {
          folder.output.clear();
          folder.refusal = each.reason;
          /* a twin of a folder written under its other name gets the icons there */
          if (each.same_as) twin = true;
        }
    }
    if (!twin) out.folders.push_back(std::move(folder));
  }
}

/* Method Two: the folders the theme has, written in place or in the overlay. */
void method_two_folders(SaveFolders &out, const std::string &context)
{
  const std::string &theme = out.inputs.theme;
  std::vector<WriteFolder> allowed;
  std::vector<RefusedFolder> refused;
  write_folders(theme, out.table, context, false, allowed, refused);
  for (const IconProperties &record : out.table) {
    if (!same_context(record.context, context)) continue;
    std::string source = theme + "/" + record.directory;
    const WriteFolder *writable = nullptr;
    for (const WriteFolder &each : allowed)
      if (each.record->directory == record.directory) writable = &each;
    const RefusedFolder *refusal = nullptr;
    for (const RefusedFolder &each : refused)
      if (each.record->directory == record.directory) refusal = &each;
    if (!writable && !refusal) continue; /* not on disk, or one folder listed twice */
    /* a link to another listed folder: that folder's files serve this one in
       place; the user's copy has no such link and needs the folder of its own */
    const bool twin = refusal && refusal->same_as;
    if (twin && !out.inputs.destination) continue;
    PlanFolder folder = folder_of(record, source, !same_context(context, out.inputs.context));
    /* the user's copy has a folder of its own for a folder that is another
       theme's by a link: what it leads to is only read */
    const bool own_copy = out.inputs.destination && is_clean_relative(record.directory);
    if (refusal && !twin && !own_copy)
      folder.refusal = refusal->reason;
    else if (out.inputs.destination)
      folder.output = *out.inputs.destination + "/" + record.directory;
    else
      folder.output = writable->real_path;
    out.folders.push_back(std::move(folder));
  }
}

std::string base_name(const std::string &path)
{
  GCharPtr base(g_path_get_basename(path.c_str()));
  return base.get();
}

/* The folder's own file recoloured, under its own name; in the user's copy,
   or the theme of this program that the save adds to, that theme's file
   where it has one, as that is the picture the desktop shows. */
void plan_recolour(const SaveInputs &inputs, const PlanFolder &folder, FolderOutcome &outcome)
{
  std::string file = base_name(outcome.current);
  outcome.kind = FolderOutcome::RECOLOUR;
  outcome.from = outcome.current;
  outcome.output = folder.output + "/" + file;
  if (inputs.destination && !inputs.destination->empty()) {
    std::string own = *inputs.destination + "/" + folder.record.directory + "/" + file;
    struct stat st;
    if (lstat(own.c_str(), &st) == 0 && S_ISREG(st.st_mode)) outcome.from = own;
  }
}

/* The variant's file of the same folder: linked to in place, copied elsewhere
   (the user's copy and a new theme do not hold the theme's files). */
void plan_variant(const SaveInputs &inputs, const PlanFolder &folder, const std::string &sname,
                  const std::string &variant, FolderOutcome &outcome)
{
  std::string suffix;
  for (const char *each : {".svg", ".png", ".symbolic.png"}) {
    struct stat st;
    std::string path = folder.source + "/" + variant + each;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      suffix = each;
      break;
    }
  }
  if (suffix.empty()) {
    outcome.kind = FolderOutcome::KEPT;
    outcome.reason = "the theme has no " + variant + " here";
    return;
  }
  bool in_place = !inputs.method_one && !inputs.destination;
  if (in_place && base_name(outcome.current) != sname + suffix) {
    /* in place a save never creates a file beside the theme's own */
    outcome.kind = FolderOutcome::KEPT;
    outcome.reason = "the variant is drawn in another format here";
    return;
  }
  outcome.output = folder.output + "/" + sname + suffix;
  if (in_place) {
    outcome.kind = FolderOutcome::VARIANT_LINK;
    outcome.from = variant + suffix;
  } else {
    outcome.kind = FolderOutcome::VARIANT_COPY;
    outcome.from = folder.source + "/" + variant + suffix;
  }
}

FolderOutcome outcome_in(const SaveFolders &save, const PlanFolder &folder,
                         const std::string &sname, const Replacement &replacement, int picture_size)
{
  FolderOutcome outcome;
  outcome.directory = folder.record.directory;
  bool svg_replacement = g_str_has_suffix(replacement.picture.c_str(), ".svg");
  bool scalable = dir_is_scalable(folder.record);
  bool in_place = !save.inputs.method_one;

  std::string reason;
  std::string base = folder.source + "/" + sname;
  Presence svg = presence(base + ".svg", reason);
  Presence png = svg == Presence::UNKNOWN ? Presence::UNKNOWN : presence(base + ".png", reason);
  /* a symbolic name may be drawn as a PNG for recolouring: its renders keep that name */
  const bool symbolic = is_symbolic_name(sname);
  Presence symbolic_png = symbolic && png != Presence::UNKNOWN
                              ? presence(base + ".symbolic.png", reason)
                              : Presence::ABSENT;
  if (symbolic_png == Presence::UNKNOWN) png = Presence::UNKNOWN;
  if (svg == Presence::PRESENT)
    outcome.current = base + ".svg";
  else if (png == Presence::PRESENT)
    outcome.current = base + ".png";
  else if (symbolic_png == Presence::PRESENT)
    outcome.current = base + ".symbolic.png";

  if (in_place && (svg == Presence::UNKNOWN || png == Presence::UNKNOWN)) {
    outcome.kind = FolderOutcome::REFUSED;
    outcome.reason = reason;
    return outcome;
  }
  /* symbolic pictures, recolours and variants go only where the theme draws the name */
  bool own_files = replacement.kind != Replacement::PICTURE;
  if ((in_place || symbolic || own_files) && outcome.current.empty()) {
    outcome.reason = "the theme has no such icon here";
    return outcome;
  }
  if (folder.symbolic_only && !is_symbolic_name(sname)) {
    outcome.reason = "the folder holds symbolic icons only";
    return outcome;
  }
  if (!folder.refusal.empty()) {
    outcome.kind = FolderOutcome::REFUSED;
    outcome.reason = folder.refusal;
    return outcome;
  }
  if (replacement.kind == Replacement::RECOLOUR) {
    plan_recolour(save.inputs, folder, outcome);
    return outcome;
  }
  if (replacement.kind == Replacement::VARIANT) {
    plan_variant(save.inputs, folder, sname, replacement.variant, outcome);
    return outcome;
  }
  if (replacement.kind != Replacement::PICTURE) {
    outcome.kind = FolderOutcome::REFUSED;
    outcome.reason = "the icon's replacement is not understood";
    return outcome;
  }

  /* in place, an SVG is replaced only by an SVG: a save never creates a file there */
  bool overlay = in_place && save.inputs.destination;
  if (in_place && !overlay && svg == Presence::PRESENT) {
    if (!svg_replacement) {
      outcome.kind = FolderOutcome::KEPT;
      outcome.reason = "the theme's SVG is replaced only by an SVG";
      return outcome;
    }
    outcome.kind = FolderOutcome::SVG_COPY;
    outcome.output = folder.output + "/" + sname + ".svg";
    return outcome;
  }
  if (svg_replacement && scalable && !(in_place && !overlay)) {
    outcome.kind = FolderOutcome::SVG_COPY;
    outcome.output = folder.output + "/" + sname + ".svg";
    return outcome;
  }
  outcome.kind = FolderOutcome::PNG;
  /* an SVG renders sharp at any size the folder serves */
  outcome.pixels = render_pixels(folder.record, svg_replacement ? G_MAXINT / 4 : picture_size);
  if (outcome.pixels < 1) {
    outcome.kind = FolderOutcome::REFUSED;
    outcome.reason = size_refusal(folder.record);
    return outcome;
  }
  bool recoloured = png != Presence::PRESENT && symbolic_png == Presence::PRESENT;
  outcome.output = folder.output + "/" + sname + (recoloured ? ".symbolic.png" : ".png");
  return outcome;
}

}  // namespace

bool writes_file(const FolderOutcome &outcome)
{
  switch (outcome.kind) {
    case FolderOutcome::PNG:
    case FolderOutcome::SVG_COPY:
    case FolderOutcome::RECOLOUR:
    case FolderOutcome::VARIANT_LINK:
    case FolderOutcome::VARIANT_COPY:
      return true;
    default:
      return false;
  }
}

int picture_side(const std::string &path)
{
  int width = 0, height = 0;
  /* the loader would wait for ever on a FIFO */
  if (!check_regular_file(path.c_str(), nullptr) ||
      !gdk_pixbuf_get_file_info(path.c_str(), &width, &height))
    return 0;
  return MAX(width, height);
}

bool read_save_folders(const SaveInputs &inputs, SaveFolders &folders, std::string &error)
{
  folders = SaveFolders();
  folders.inputs = inputs;
  if (inputs.theme.empty()) {
    error = "no theme is open";
    return false;
  }
  GErrorPtr read_error;
  /* an index that cannot be read, or whose table is too large, is a failure
     with its reason; one without a directory list has no folder to write */
  if (!read_theme_folders(folders.table, inputs.theme.c_str(), out_ptr(read_error))) {
    error = read_error->message;
    return false;
  }
  auto add_folders = [&](const std::string &context) {
    if (inputs.method_one)
      method_one_folders(folders, context);
    else
      method_two_folders(folders, context);
  };
  add_folders(inputs.context);
  folders.context_folders = folders.folders.size();
  /* a new theme or the user's copy holds none of the theme's links: those of
     other contexts that lead to a replaced icon are made there too */
  if (!inputs.destination) return true;
  std::vector<std::string> others;
  for (const IconProperties &record : folders.table) {
    if (record.context.empty() || same_context(record.context, inputs.context)) continue;
    if (std::none_of(others.begin(), others.end(),
                     [&](const std::string &other) { return same_context(other, record.context); }))
      others.push_back(record.context);
  }
  for (const std::string &context : others) add_folders(context);
  return true;
}

std::vector<FolderOutcome> plan_in(const SaveFolders &folders, const std::string &sname,
                                   const std::string &replacement)
{
  Replacement parsed = parse_replacement(replacement);
  /* an SVG renders at any size: its own size is not needed, and reading it
     would load the whole picture */
  bool sized =
      parsed.kind == Replacement::PICTURE && !g_str_has_suffix(parsed.picture.c_str(), ".svg");
  int picture_size = sized ? picture_side(parsed.picture) : 0;
  std::vector<FolderOutcome> outcomes;
  for (const PlanFolder &folder : folders.folders) {
    if (outcomes.size() < folders.context_folders) {
      outcomes.push_back(outcome_in(folders, folder, sname, parsed, picture_size));
      continue;
    }
    FolderOutcome other;
    other.directory = folder.record.directory;
    other.reason = "the folder is of another context";
    outcomes.push_back(other);
  }
  return outcomes;
}

namespace {

/* Links followed within a folder to the file they lead to. */
constexpr int FOLDER_HOPS = 8;
const char *const icon_suffixes[] = {".svg", ".png", ".symbolic.png"};

/* The name of the file of folder that the entry name leads to, links
   followed while they stay in the folder; empty when it has no such entry,
   or it leads elsewhere. */
std::string file_reached(const std::string &folder, const std::string &name)
{
  for (const char *suffix : icon_suffixes) {
    std::string entry = name + suffix;
    struct stat st;
    if (lstat((folder + "/" + entry).c_str(), &st) != 0) continue;
    for (int hop = 0; hop < FOLDER_HOPS; ++hop) {
      std::string path = folder + "/" + entry;
      if (lstat(path.c_str(), &st) != 0) return std::string();
      if (S_ISREG(st.st_mode)) return icon_name(entry.c_str());
      if (!S_ISLNK(st.st_mode)) return std::string();
      GCharPtr text(g_file_read_link(path.c_str(), nullptr));
      /* a link out of the folder is another folder's picture */
      if (!text || strchr(text.get(), '/') || g_strcmp0(text.get(), "..") == 0)
        return std::string();
      entry = text.get();
    }
    return std::string();
  }
  return std::string();
}

}  // namespace

std::vector<NamesHere> names_here(const SaveFolders &folders, const std::vector<std::string> &names)
{
  std::vector<NamesHere> here(folders.folders.size());
  if (names.size() < 2) return here;
  for (size_t f = 0; f < folders.context_folders; ++f) {
    const std::string &source = folders.folders[f].source;
    NamesHere &at = here[f];
    for (const std::string &name : names) {
      std::string file = file_reached(source, name);
      if (file.empty() || file == names[0]) continue;
      if (std::find(names.begin(), names.end(), file) == names.end()) continue;
      if (std::find(at.own.begin(), at.own.end(), file) == at.own.end()) at.own.push_back(file);
      if (&name == &names[0]) at.follows = file;
    }
  }
  return here;
}

std::vector<std::vector<std::string>> aliases_on_disk(const SaveFolders &folders,
                                                      const std::vector<std::string> &snames)
{
  std::vector<std::vector<std::string>> aliases(snames.size());
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < snames.size(); ++i) index.emplace(snames[i], i);
  const IconProperties *shown =
      display_folder(folders.table, folders.inputs.context, folders.inputs.theme.c_str());
  for (const PlanFolder &folder : folders.folders) {
    if (!shown || folder.record.directory != shown->directory) continue;
    GDirPtr dir(g_dir_open(folder.source.c_str(), 0, nullptr));
    while (const char *entry = dir ? g_dir_read_name(dir.get()) : nullptr) {
      if (!g_str_has_suffix(entry, ".png") && !g_str_has_suffix(entry, ".svg")) continue;
      std::string path = folder.source + "/" + entry;
      if (!g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) continue;
      std::string name = icon_name(entry);
      auto found = index.find(file_reached(folder.source, name));
      if (found == index.end() || found->first == name) continue;
      std::vector<std::string> &of = aliases[found->second];
      if (std::find(of.begin(), of.end(), name) == of.end()) of.push_back(name);
    }
  }
  return aliases;
}

void plan_other_name(std::vector<FolderOutcome> &outcomes, const std::vector<NamesHere> &names,
                     const std::string &name)
{
  for (size_t f = 0; f < outcomes.size() && f < names.size(); ++f) {
    const std::vector<std::string> &own = names[f].own;
    if (std::find(own.begin(), own.end(), name) != own.end()) continue;
    FolderOutcome skipped;
    skipped.directory = outcomes[f].directory;
    skipped.reason = "the theme draws it under another name here";
    outcomes[f] = skipped;
  }
}

void mark_follows(std::vector<FolderOutcome> &outcomes, const std::vector<NamesHere> &names)
{
  for (size_t f = 0; f < outcomes.size() && f < names.size(); ++f) {
    if (names[f].follows.empty()) continue;
    FolderOutcome &outcome = outcomes[f];
    std::string current = outcome.current, directory = outcome.directory;
    outcome = FolderOutcome();
    outcome.directory = directory;
    outcome.kind = FolderOutcome::FOLLOWS;
    outcome.current = current;
    outcome.from = names[f].follows;
  }
}

SaveInputs planning_inputs(SaveInputs inputs)
{
  /* before a folder is chosen the outputs are shown relative to it */
  if (inputs.method_one && !inputs.destination) inputs.destination = std::string();
  return inputs;
}

std::vector<FolderOutcome> plan_icon_in(const SaveFolders &folders, const std::string &sname,
                                        const std::string &replacement,
                                        const std::vector<std::string> &aliases)
{
  std::vector<FolderOutcome> outcomes = plan_in(folders, sname, replacement);
  std::vector<std::string> names = {sname};
  names.insert(names.end(), aliases.begin(), aliases.end());
  std::vector<NamesHere> here = names_here(folders, names);
  mark_follows(outcomes, here);
  std::vector<FolderOutcome> all;
  for (size_t f = 0; f < outcomes.size() && f < folders.context_folders; ++f) {
    all.push_back(outcomes[f]);
    for (const std::string &name : here[f].own) {
      std::vector<FolderOutcome> other = plan_in(folders, name, replacement);
      other[f].name = name;
      all.push_back(other[f]);
    }
  }
  return all;
}

std::vector<FolderOutcome> plan_icon(SaveInputs inputs, const std::string &sname,
                                     const std::string &replacement,
                                     const std::vector<std::string> &aliases)
{
  SaveFolders folders;
  std::string error;
  if (!read_save_folders(planning_inputs(std::move(inputs)), folders, error)) return {};
  return plan_icon_in(folders, sname, replacement, aliases);
}
