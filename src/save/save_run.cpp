/* One save in flight. */
#include "save/save_run.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>

#include "io/file_output.h"
#include "io/originals.h"
#include "io/safe_read.h"
#include "io/store_files.h"
#include "save/replacement.h"
#include "theme/containment.h"
#include "theme/lookup.h"
#include "util/glib_holders.h"
#include "work/pool.h"

namespace {

/* The largest .icon data file that is copied. */
constexpr gsize ICON_DATA_LIMIT = 1 << 20;
/* Links followed from an alias to the icon it finally leads to. */
constexpr int LINK_HOPS = 8;
/* Files of one folder put in place together: each holds a descriptor until then. */
constexpr size_t BATCH_FILES = 64;
/* Files being written at once, in groups each on a worker: each holds up to
   two descriptors until it is in place, and 1024 is the usual limit.  Small
   groups (a folder's few files) leave room for more groups. */
constexpr size_t WRITING_FILES = 4 * BATCH_FILES;
/* Icons planned by one worker. */
constexpr size_t ICONS_PLANNED_TOGETHER = 8;
/* Files rendered or rendering beyond the next one to write. */
constexpr size_t RENDERED_AHEAD = 512;
/* The pixels of the pictures rendered ahead, at most: 512 of 128 x 128. */
constexpr double RENDERED_AHEAD_AREA = 512.0 * 128 * 128;

std::vector<std::string> path_parts(const std::string &path)
{
  std::vector<std::string> parts;
  GStrvPtr split(g_strsplit(path.c_str(), "/", -1));
  for (gchar **p = split.get(); *p; ++p) {
    if (**p == '\0' || g_strcmp0(*p, ".") == 0) continue;
    parts.push_back(*p);
  }
  return parts;
}

/* folder/text as a path relative to the root, without "." and ".."; false
   when it leaves the root. */
bool normalize_within(const std::string &folder, const std::string &text, std::string &out)
{
  if (g_path_is_absolute(text.c_str())) return false;
  std::vector<std::string> parts;
  for (const std::string &part : path_parts(folder + "/" + text)) {
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  out.clear();
  for (const std::string &part : parts) out += (out.empty() ? "" : "/") + part;
  return true;
}

std::string display(const std::string &path)
{
  GCharPtr shown(g_filename_display_name(path.c_str()));
  return shown.get();
}

/* What follows the icon's name in its file name: ".png", ".symbolic.png", ... */
std::string suffix_of(const std::string &file)
{
  GCharPtr base(g_path_get_basename(file.c_str()));
  return std::string(base.get()).substr(icon_name(base.get()).size());
}

bool is_picture_file(const char *entry)
{
  return g_str_has_suffix(entry, ".png") || g_str_has_suffix(entry, ".svg");
}

/* The file at at (relative to theme) with its links followed while they stay
   in the theme; false when one leads out, or they do not end. */
bool follow_links(const std::string &theme, std::string &at)
{
  for (int hop = 0; hop < LINK_HOPS; ++hop) {
    GCharPtr text(g_file_read_link((theme + "/" + at).c_str(), nullptr));
    if (!text) return true;
    GCharPtr parent(g_path_get_dirname(at.c_str()));
    std::string next;
    if (!normalize_within(parent.get(), text.get(), next)) return false;
    at = next;
  }
  return false;
}

/* A link put in place as a file is: made under a temporary name, then renamed
   over whatever link stood at its name (over_file: or file, once kept). */
bool write_link(const std::string &path, const std::string &text, std::string &error,
                bool over_file = false)
{
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && !over_file) {
    error = "a file of that name is there already";
    return false;
  }
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    /* named for this process, so that a later save removes it if a kill leaves it */
    GCharPtr temp(g_strdup_printf("%s/.ikonel-%d-%08x", dir.get(), int(getpid()), g_random_int()));
    if (symlink(text.c_str(), temp.get()) != 0) {
      if (errno == EEXIST) continue;
      error = g_strerror(errno);
      return false;
    }
    if (rename(temp.get(), path.c_str()) != 0) {
      error = g_strerror(errno);
      unlink(temp.get());
      return false;
    }
    return true;
  }
  error = "no free temporary name";
  return false;
}

/* What a worker makes of one file of the save: the replacement rendered,
   a folder's own file recoloured, or a variant's file read. */
struct FileJob {
  FolderOutcome::Kind kind = FolderOutcome::PNG;
  std::string picture; /* PNG: the replacement */
  int pixels = 0;
  std::string from; /* RECOLOUR, VARIANT_COPY */
  ColourFamily family;
  Replacement recolour;
};

bool make_file(const FileJob &job, std::string &bytes, std::string &error)
{
  if (job.kind == FolderOutcome::RECOLOUR) {
    ColourFamily own;
    return icon_family(job.from, own, error) &&
           recolour_file(
               job.from,
               ColourMap(size_family(job.family, own), job.recolour.colour, job.recolour.mode),
               bytes, error);
  }
  if (job.kind == FolderOutcome::VARIANT_COPY) {
    GErrorPtr read_error;
    if (read_regular_file(job.from.c_str(), SVG_FILE_LIMIT, bytes, out_ptr(read_error)))
      return true;
    error = read_error->message;
    return false;
  }
  return render_png(job.picture, job.pixels, bytes, error);
}

}  // namespace

bool render_png(const std::string &path, int pixels, std::string &bytes, std::string &error)
{
  GErrorPtr load_error;
  GObjectPtr<GdkPixbuf> pixbuf(load_picture(path.c_str(), pixels, pixels, out_ptr(load_error)));
  if (!pixbuf) {
    error = load_error ? load_error->message : "the picture cannot be loaded";
    return false;
  }
  GCharPtr buffer;
  gsize length = 0;
  GErrorPtr save_error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), out_ptr(buffer), &length, "png", out_ptr(save_error),
                                 "compression", "9", nullptr)) {
    error = save_error->message;
    return false;
  }
  bytes.assign(buffer.get(), length);
  return true;
}

std::string relative_link(const std::string &from_dir, const std::string &to_path)
{
  std::vector<std::string> from = path_parts(from_dir);
  std::vector<std::string> to = path_parts(to_path);
  size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string text;
  for (size_t i = common; i < from.size(); ++i) text += "../";
  for (size_t i = common; i < to.size(); ++i) text += to[i] + (i + 1 < to.size() ? "/" : "");
  return text;
}

std::vector<AliasLink> gather_aliases(const SaveFolders &folders,
                                      const std::vector<ReplacedIcon> &icons,
                                      const WrittenHere &written)
{
  std::vector<AliasLink> aliases;
  const std::string &theme = folders.inputs.theme;
  /* the links of every folder of a theme are many: folders and icons are found by name */
  std::unordered_map<std::string, size_t> folder_index, icon_index;
  for (size_t f = folders.folders.size(); f-- > 0;) {
    std::string listed;
    if (normalize_within(folders.folders[f].record.directory, ".", listed))
      folder_index[listed] = f;
  }
  for (size_t i = icons.size(); i-- > 0;) icon_index[icons[i].sname] = i;
  auto folder_named = [&](const std::string &dir, size_t &index) {
    auto found = folder_index.find(dir);
    if (found == folder_index.end()) return false;
    index = found->second;
    return true;
  };
  auto icon_named = [&](const std::string &name, size_t &index) {
    auto found = icon_index.find(name);
    if (found == icon_index.end()) return false;
    index = found->second;
    return true;
  };

  for (size_t f = 0; f < folders.folders.size(); ++f) {
    const PlanFolder &folder = folders.folders[f];
    std::string listed;
    if (!normalize_within(folder.record.directory, ".", listed)) continue;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.source.c_str()), closedir);
    if (!dir) continue;
    while (struct dirent *item = readdir(dir.get())) {
      const char *entry = item->d_name;
      /* most entries of a large folder are files: no link to read there */
      if (item->d_type != DT_LNK && item->d_type != DT_UNKNOWN) continue;
      if (!is_picture_file(entry)) continue;
      std::string name = icon_name(entry);
      size_t named;
      /* written as an icon of its own */
      if (icon_named(name, named) && (!written || written(named, f))) continue;
      if (f >= folders.context_folders) {
        /* in another context's folder only a chain that leaves it can lead to an icon
           written; such folders hold most of a theme's links, read by the folder's
           descriptor */
        char text[PATH_MAX + 1];
        std::string name_here = entry;
        bool leaves = false;
        for (int hop = 0; hop < LINK_HOPS && !leaves; ++hop) {
          ssize_t length = readlinkat(dirfd(dir.get()), name_here.c_str(), text, PATH_MAX);
          if (length <= 0) break;
          leaves = memchr(text, '/', size_t(length)) != nullptr;
          name_here.assign(text, size_t(length));
        }
        if (!leaves) continue;
      }
      std::string at = listed + "/" + entry;
      bool is_link = false;
      for (int hop = 0; hop < LINK_HOPS; ++hop) {
        GCharPtr text(g_file_read_link((theme + "/" + at).c_str(), nullptr));
        if (!text) break;
        GCharPtr parent(g_path_get_dirname(at.c_str()));
        std::string next;
        if (!normalize_within(parent.get(), text.get(), next)) {
          is_link = false;
          break;
        }
        at = next;
        is_link = true;
        /* a link to a replaced icon that is itself a link shows the replacement */
        GCharPtr reached(g_path_get_basename(at.c_str()));
        GCharPtr reached_dir(g_path_get_dirname(at.c_str()));
        size_t replaced, reached_folder;
        if (icon_named(icon_name(reached.get()), replaced) &&
            (!written || (folder_named(reached_dir.get(), reached_folder) &&
                          written(replaced, reached_folder))))
          break;
      }
      if (!is_link) continue;
      GCharPtr target_dir(g_path_get_dirname(at.c_str()));
      GCharPtr target_file(g_path_get_basename(at.c_str()));
      AliasLink alias;
      alias.folder = f;
      alias.name = name;
      if (icon_named(icon_name(target_file.get()), alias.icon) &&
          folder_named(target_dir.get(), alias.target_folder))
        aliases.push_back(alias);
    }
  }
  return aliases;
}

std::vector<OwnCopy> gather_own_files(const SaveFolders &folders,
                                      const std::vector<AliasLink> &aliases,
                                      const std::vector<ReplacedIcon> &icons,
                                      const WrittenHere &written)
{
  std::vector<OwnCopy> copies;
  const std::string &theme = folders.inputs.theme;
  std::vector<std::pair<std::string, size_t>> names; /* alias, icon */
  for (const AliasLink &alias : aliases)
    if (std::none_of(names.begin(), names.end(), [&](auto &n) { return n.first == alias.name; }))
      names.emplace_back(alias.name, alias.icon);
  for (size_t f = 0; f < folders.folders.size(); ++f) {
    const PlanFolder &folder = folders.folders[f];
    std::string listed;
    if (!normalize_within(folder.record.directory, ".", listed)) continue;
    for (const auto &[name, icon] : names) {
      bool made_here = false;
      for (const AliasLink &alias : aliases)
        made_here = made_here || (alias.folder == f && alias.name == name);
      for (size_t i = 0; i < icons.size() && written; ++i)
        made_here = made_here || (icons[i].sname == name && written(i, f));
      if (made_here) continue;
      /* the file the lookup takes in a folder that has several */
      for (const char *suffix : {".svg", ".png", ".symbolic.png"}) {
        std::string file = name + suffix;
        std::string at = listed + "/" + file;
        if (!follow_links(theme, at)) continue;
        struct stat st;
        if (lstat((theme + "/" + at).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        /* a replaced icon's old picture is no picture of the name's own */
        GCharPtr reached(g_path_get_basename(at.c_str()));
        const std::string reached_name = icon_name(reached.get());
        if (std::any_of(icons.begin(), icons.end(),
                        [&](const ReplacedIcon &each) { return each.sname == reached_name; }))
          break;
        copies.push_back({f, icon, file, theme + "/" + at});
        break;
      }
    }
  }
  return copies;
}

/* One file a save writes, and what it got. */
struct SaveRun::Output {
  size_t icon = 0;
  size_t folder = 0;
  FolderOutcome *outcome = nullptr;
  bool rendered = false;
  bool ok = false;
  std::string bytes;
  std::string digest; /* of the bytes written, once they are */
  std::string error;
  std::string failure;  /* why the file was not written; empty once it is */
  bool renamed = false; /* put in place by a rename of its own, outside the batch */
};

SaveRun::SaveRun(const SaveInputs &inputs, std::vector<ReplacedIcon> icons)
    : inputs_(inputs),
      icons_(std::move(icons)),
      replaced_(icons_.size()),
      icon_failed_(icons_.size(), false)
{
  for (size_t i = 0; i < replaced_; ++i) owner_.push_back(i);
}

void SaveRun::fail_icon(size_t icon, const std::string &file, const std::string &reason)
{
  icon_failed_[icon] = true;
  /* a name of a replaced icon that fails, fails the icon */
  if (icon < owner_.size()) icon_failed_[owner_[icon]] = true;
  failures_.push_back(display(file) + ": " + reason);
}

void SaveRun::fail_all(const std::string &reason)
{
  for (size_t i = 0; i < icons_.size(); ++i) fail_icon(i, icons_[i].sname, reason);
}

int SaveRun::icons_failed() const
{
  int count = 0;
  for (size_t i = 0; i < icon_failed_.size() && i < replaced_; ++i) count += icon_failed_[i];
  return count;
}

int SaveRun::icons_saved() const
{
  return int(replaced_) - icons_failed();
}

std::vector<std::string> SaveRun::written_directories() const
{
  std::vector<std::string> dirs;
  for (size_t f = 0; f < folder_written_.size(); ++f)
    if (folder_written_[f]) dirs.push_back(folders_.folders[f].record.directory);
  return dirs;
}

/* Method One and the overlay make, within their folder, the folders that get a file. */
bool SaveRun::make_folders()
{
  if (!inputs_.destination) return true;
  std::vector<IconProperties> wanted;
  for (size_t f = 0; f < folders_.folders.size(); ++f) {
    bool gets_file = false;
    for (const auto &plan : plans_) gets_file = gets_file || writes_file(plan[f]);
    for (const AliasLink &alias : aliases_)
      gets_file =
          gets_file || (alias.folder == f && writes_file(plans_[alias.icon][alias.target_folder]));
    for (const OwnCopy &copy : own_files_) gets_file = gets_file || copy.folder == f;
    if (gets_file) wanted.push_back(folders_.folders[f].record);
  }
  if (wanted.empty()) return true;
  /* the save folder itself is the user's choice (or the overlay): made as asked */
  if (g_mkdir_with_parents(inputs_.destination->c_str(), 0755) != 0) {
    int saved_errno = errno;
    fail_all("'" + display(*inputs_.destination) + "' cannot be made: " + g_strerror(saved_errno));
    return false;
  }
  std::vector<WriteFolder> allowed;
  std::vector<RefusedFolder> refused;
  /* the folders of other contexts that get links are made as the context's are */
  std::vector<std::string> contexts;
  for (const IconProperties &record : wanted)
    if (std::none_of(contexts.begin(), contexts.end(),
                     [&](const std::string &c) { return same_context(c, record.context); }))
      contexts.push_back(record.context);
  for (const std::string &context : contexts)
    write_folders(*inputs_.destination, wanted, context, true, allowed, refused);
  for (size_t f = 0; f < folders_.folders.size(); ++f) {
    PlanFolder &folder = folders_.folders[f];
    std::string real;
    std::string refusal = "the folder could not be made";
    for (const WriteFolder &each : allowed)
      if (each.record->directory == folder.record.directory) real = each.real_path;
    for (const RefusedFolder &each : refused)
      if (each.record->directory == folder.record.directory) refusal = each.reason;
    folder.output = real;
    for (size_t i = 0; i < plans_.size(); ++i) {
      FolderOutcome &outcome = plans_[i][f];
      if (!writes_file(outcome)) continue;
      GCharPtr file(g_path_get_basename(outcome.output.c_str()));
      if (real.empty()) {
        outcome.kind = FolderOutcome::REFUSED;
        outcome.reason = refusal;
        fail_icon(i, *inputs_.destination + "/" + folder.record.directory, refusal);
      } else {
        outcome.output = real + "/" + file.get();
      }
    }
  }
  return true;
}

void SaveRun::progress(int done, int total)
{
  if (told_) told_(done, total);
}

/* The file's contents go to disk in a batch of its folder; false (and the
   reason in out.failure) when it failed.  Touches nothing but out, batch and
   originals: a worker runs it. */
bool SaveRun::stage_output(Output &out, OutputBatch &batch, KeptOriginals *originals) const
{
  const FolderOutcome &outcome = *out.outcome;
  const std::string replacement = parse_replacement(icons_[out.icon].replacement).picture;
  bool in_place = !inputs_.method_one && !inputs_.destination;
  FileMode mode = in_place ? FileMode::KeepExisting : FileMode::Default;
  GErrorPtr error;
  auto fail = [&](const std::string &reason) {
    out.failure = reason;
    return false;
  };
  /* the theme's own file, or the user's own in their copy, can be put back
     later: kept before the file is replaced (a link right away) */
  bool kept = true;
  if (outcome.kind == FolderOutcome::VARIANT_LINK)
    kept = !originals || keep_original(inputs_.theme, outcome.output, out_ptr(error));
  else if (originals)
    kept = originals->add(outcome.output, out_ptr(error));
  if (!kept) return fail(error->message);
  bool ok = false;
  if (outcome.kind == FolderOutcome::SVG_COPY) {
    if (!check_regular_file(replacement.c_str(), out_ptr(error))) return fail(error->message);
    /* the store of originals records what was written: known without reading it back */
    ok = batch.add_copy(replacement.c_str(), outcome.output.c_str(), mode, out_ptr(error),
                        originals ? &out.digest : nullptr);
  } else if (outcome.kind == FolderOutcome::VARIANT_LINK) {
    /* the theme's file was kept above; the user must be able to write it, as for a file */
    std::string link_error;
    if (access(outcome.output.c_str(), W_OK) != 0 && errno != ENOENT)
      return fail(g_strerror(errno));
    if (!write_link(outcome.output, outcome.from, link_error, true)) return fail(link_error);
    out.renamed = true;
    return true;
  } else {
    if (!out.ok) return fail(out.error);
    ok = batch.add_data(outcome.output.c_str(), out.bytes.data(), out.bytes.size(), mode,
                        out_ptr(error));
    if (ok && originals) {
      GCharPtr sum(g_compute_checksum_for_data(
          G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(out.bytes.data()), out.bytes.size()));
      out.digest = sum.get();
    }
    out.bytes = std::string();
  }
  if (!ok) {
    if (originals) originals->not_replaced(outcome.output);
    return fail(error->message);
  }
  return true;
}

/* The files of one folder (or part of one) written together, in steps:
   staged, then on disk with their originals, then in place.  The groups
   written at once take each step together, so that their flushes share
   the file system's journal commits. */
struct SaveRun::Group {
  std::vector<Output *> outputs;
  OutputBatch batch;
  std::unique_ptr<KeptOriginals> originals;
  std::vector<Output *> staged;

  /* a file that failed gets the reason in its failure */
  void fail(const std::string &path, const char *message)
  {
    for (Output *out : staged)
      if (out->outcome->output == path && out->failure.empty()) out->failure = message;
  }
};

enum { STAGE, FLUSH, PLACE, WRITE_STEPS };

/* Every original on disk, and every new file, before any file takes its
   place; a file whose original is not stays as it is. */
void SaveRun::flush_group(Group &group) const
{
  KeptOriginals *originals = group.originals.get();
  if (originals)
    originals->commit([&](const std::string &path, const char *message) {
      group.fail(path, message);
      group.batch.drop(path);
      originals->not_replaced(path);
    });
  group.batch.flush([&](const std::string &path, const char *message) {
    if (originals) originals->not_replaced(path);
    group.fail(path, message);
  });
}

/* The files staged take their names together, with one flush of each folder. */
void SaveRun::place_group(Group &group) const
{
  KeptOriginals *originals = group.originals.get();
  group.batch.commit([&](const std::string &path, const char *message) {
    if (originals) originals->not_replaced(path);
    group.fail(path, message);
  });
  /* links renamed into place and earlier files removed are on disk before
     the save counts them */
  std::map<std::string, std::vector<Output *>> to_sync;
  for (Output *out : group.staged) {
    const FolderOutcome &outcome = *out->outcome;
    if (!out->failure.empty()) continue;
    if (originals)
      originals->note_saved(outcome.output,
                            out->digest.empty() ? entry_digest(outcome.output) : out->digest);
    GCharPtr folder(g_path_get_dirname(outcome.output.c_str()));
    if (out->renamed) to_sync[folder.get()].push_back(out);
    if (inputs_.method_one || into_overlay()) {
      /* an earlier save's file of the other kind would be found before this one
         (or beside it): one picture per name and size, the latest */
      bool svg = g_str_has_suffix(outcome.output.c_str(), ".svg");
      std::string other =
          outcome.output.substr(0, outcome.output.size() - 4) + (svg ? ".png" : ".svg");
      struct stat st;
      if (lstat(other.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
      if (unlink(other.c_str()) != 0 && errno != ENOENT) {
        int saved_errno = errno;
        out->failure = "the earlier " + display(other) +
                       ", which the desktop would show instead, " +
                       "could not be removed: " + g_strerror(saved_errno);
        continue;
      }
      to_sync[folder.get()].push_back(out);
    }
  }
  for (const auto &[folder, outs] : to_sync) {
    GErrorPtr error;
    if (sync_folder(folder, out_ptr(error))) continue;
    for (Output *out : outs)
      if (out->failure.empty()) out->failure = error->message;
  }
  group.staged.clear();
}

/* One step of writing a group; any thread may run it. */
void SaveRun::write_step(Group &group, int step) const
{
  if (step == STAGE) {
    if (!inputs_.method_one) group.originals = std::make_unique<KeptOriginals>(inputs_.theme);
    for (Output *out : group.outputs)
      if (stage_output(*out, group.batch, group.originals.get())) group.staged.push_back(out);
  } else if (step == FLUSH) {
    flush_group(group);
  } else {
    place_group(group);
  }
}

/* On the main thread: what a group's writing did, counted. */
void SaveRun::note_written(const std::vector<Output *> &group)
{
  for (Output *out : group) {
    if (!out->failure.empty()) {
      fail_icon(out->icon, out->outcome->output, out->failure);
      continue;
    }
    ++files_written_;
    folder_written_[out->folder] = true;
  }
}

/* The file a recoloured icon's family is found in: the file it shows, or
   the one of the size nearest to what the view shows. */
std::string SaveRun::family_file(size_t icon) const
{
  if (!icons_[icon].source.empty()) return icons_[icon].source;
  std::string best;
  int best_distance = G_MAXINT;
  for (size_t f = 0; f < folders_.folders.size(); ++f) {
    const FolderOutcome &outcome = plans_[icon][f];
    if (outcome.kind != FolderOutcome::RECOLOUR) continue;
    const IconProperties &record = folders_.folders[f].record;
    int distance =
        dir_is_scalable(record)
            ? 0
            : int(std::min<long long>(std::llabs(dir_pixels(record) - FAMILY_PIXELS), G_MAXINT));
    if (distance < best_distance) {
      best = outcome.from;
      best_distance = distance;
    }
  }
  return best;
}

/* Each recoloured icon's family, once, from one file; an icon whose file
   cannot be read fails. */
void SaveRun::find_families()
{
  families_.assign(icons_.size(), ColourFamily());
  std::vector<std::string> files(icons_.size()), errors(icons_.size());
  std::vector<char> found(icons_.size(), 0);
  std::vector<size_t> wanted;
  std::vector<char> is_wanted(icons_.size(), 0);
  /* another name of an icon takes the icon's family, if the icon has one */
  for (size_t i = 0; i < icons_.size(); ++i)
    if (parse_replacement(icons_[i].replacement).kind == Replacement::RECOLOUR &&
        !(owner_[i] != i && is_wanted[owner_[i]]) &&
        std::any_of(plans_[i].begin(), plans_[i].end(),
                    [](auto &o) { return o.kind == FolderOutcome::RECOLOUR; })) {
      files[i] = family_file(i);
      wanted.push_back(i);
      is_wanted[i] = 1;
    }
  auto share_families = [&] {
    for (size_t i = replaced_; i < icons_.size(); ++i)
      if (!is_wanted[i] && is_wanted[owner_[i]]) families_[i] = families_[owner_[i]];
  };
  if (wanted.empty()) return;
  if (on_workers_) {
    WorkBatch batch;
    for (size_t i : wanted)
      batch.add([this, i, &files, &errors,
                 &found] { found[i] = icon_family(files[i], families_[i], errors[i]); },
                [] {});
    batch.wait();
  } else {
    for (size_t i : wanted) found[i] = icon_family(files[i], families_[i], errors[i]);
  }
  for (size_t i : wanted)
    if (!found[i]) {
      fail_icon(i, files[i], errors[i]);
      for (size_t j = 0; j < icons_.size(); ++j) {
        if (j != i && !(owner_[j] == i && !is_wanted[j])) continue;
        for (FolderOutcome &outcome : plans_[j])
          if (outcome.kind == FolderOutcome::RECOLOUR) {
            outcome.kind = FolderOutcome::REFUSED;
            outcome.reason = errors[i];
          }
      }
    }
  share_families();
}

void SaveRun::write_outputs()
{
  find_families();
  std::vector<std::unique_ptr<Output>> outputs;
  for (size_t f = 0; f < folders_.folders.size(); ++f)
    for (size_t i = 0; i < icons_.size(); ++i) {
      FolderOutcome &outcome = plans_[i][f];
      if (!writes_file(outcome)) continue;
      auto out = std::make_unique<Output>();
      out->icon = i;
      out->folder = f;
      out->outcome = &outcome;
      out->rendered =
          outcome.kind == FolderOutcome::SVG_COPY || outcome.kind == FolderOutcome::VARIANT_LINK;
      outputs.push_back(std::move(out));
    }
  auto job_of = [&](const Output &out) {
    FileJob job;
    job.kind = out.outcome->kind;
    job.picture = parse_replacement(icons_[out.icon].replacement).picture;
    job.pixels = out.outcome->pixels;
    job.from = out.outcome->from;
    job.family = families_[out.icon];
    job.recolour = parse_replacement(icons_[out.icon].replacement);
    return job;
  };

  /* the files of a folder are written together, so many at a time */
  std::vector<std::unique_ptr<Group>> groups;
  for (auto &out : outputs) {
    if (groups.empty() || groups.back()->outputs.back()->folder != out->folder ||
        groups.back()->outputs.size() >= BATCH_FILES)
      groups.push_back(std::make_unique<Group>());
    groups.back()->outputs.push_back(out.get());
  }
  int total = int(outputs.size());
  int counted = 0;
  auto count_group = [&](const Group &group) {
    note_written(group.outputs);
    counted += int(group.outputs.size());
    progress(counted, total);
  };
  auto rendered = [](const Group &group) {
    return std::all_of(group.outputs.begin(), group.outputs.end(),
                       [](const Output *out) { return out->rendered; });
  };
  if (!on_workers_) {
    for (auto &group : groups) {
      for (Output *out : group->outputs) {
        if (!out->rendered) out->ok = make_file(job_of(*out), out->bytes, out->error);
        out->rendered = true;
      }
      for (int step = 0; step < WRITE_STEPS; ++step) write_step(*group, step);
      count_group(*group);
    }
    return;
  }
  WorkBatch batch;
  size_t queued = 0;   /* outputs given to a worker to render */
  size_t started = 0;  /* groups given to a worker to write */
  size_t finished = 0; /* groups written, counted in order */
  /* pictures rendered ahead of the writing wait in memory: only so many */
  size_t index_of_started = 0; /* the first output of the groups not yet given to write */
  /* and no more pixels than so many small ones would take: large sizes
     render fewer ahead */
  auto area_of = [&](size_t k) {
    return double(outputs[k]->outcome->pixels) * outputs[k]->outcome->pixels;
  };
  double area_ahead = 0; /* of the outputs from index_of_started to queued */
  auto queue_more = [&] {
    for (; queued < outputs.size() && queued < index_of_started + RENDERED_AHEAD &&
           (queued == index_of_started || area_ahead < RENDERED_AHEAD_AREA);
         ++queued) {
      area_ahead += area_of(queued);
      Output *job = outputs[queued].get();
      if (job->rendered) continue;
      FileJob file = job_of(*job);
      /* the worker touches only its own Output until its done runs */
      batch.add([job, file] { job->ok = make_file(file, job->bytes, job->error); },
                [job] { job->rendered = true; });
    }
  };
  /* the groups ready are written together, step by step, each on a worker */
  std::vector<Group *> wave;
  int step = 0;
  int running = 0; /* groups of the wave at their step */
  auto run_step = [&] {
    running = int(wave.size());
    /* the group is the worker's until its done runs */
    for (Group *group : wave)
      batch.add([this, group, step] { write_step(*group, step); }, [&running] { --running; });
  };
  auto start_wave = [&] {
    size_t files = 0;
    while (started < groups.size() &&
           (wave.empty() || files + groups[started]->outputs.size() <= WRITING_FILES) &&
           rendered(*groups[started])) {
      files += groups[started]->outputs.size();
      for (size_t k = 0; k < groups[started]->outputs.size(); ++k)
        area_ahead -= area_of(index_of_started + k);
      index_of_started += groups[started]->outputs.size();
      wave.push_back(groups[started++].get());
    }
    step = STAGE;
    if (!wave.empty()) run_step();
  };
  /* the window answers, and redraws its progress, while the workers render
     and write */
  while (finished < groups.size()) {
    queue_more();
    if (wave.empty()) start_wave();
    g_main_context_iteration(nullptr, TRUE);
    while (gtk_events_pending()) gtk_main_iteration();
    if (wave.empty() || running > 0) continue;
    if (++step < WRITE_STEPS) {
      run_step();
      continue;
    }
    for (Group *group : wave) count_group(*group);
    finished += wave.size();
    wave.clear();
  }
}

/* The links and copies after the files, on a worker while the window
   answers, as the files are written; the run is the worker's until then. */
void SaveRun::write_tail()
{
  auto tail = [this] {
    make_aliases();
    copy_own_files();
    copy_icon_data();
  };
  if (!on_workers_) {
    tail();
    return;
  }
  WorkBatch batch;
  bool over = false;
  batch.add(tail, [&over] { over = true; });
  while (!over) {
    g_main_context_iteration(nullptr, TRUE);
    while (gtk_events_pending()) gtk_main_iteration();
  }
}

void SaveRun::make_aliases()
{
  std::map<std::string, std::vector<size_t>> linked; /* folder: icons */
  std::vector<std::string> noted;                    /* files of the user's copy */
  for (const AliasLink &alias : aliases_) {
    const FolderOutcome &target = plans_[alias.icon][alias.target_folder];
    if (icon_failed_[alias.icon] || target.output.empty() || !writes_file(target)) continue;
    const PlanFolder &folder = folders_.folders[alias.folder];
    if (folder.output.empty()) continue;
    std::string suffix = suffix_of(target.output);
    GCharPtr target_file(g_path_get_basename(target.output.c_str()));
    std::string text = relative_link(
        folder.record.directory,
        folders_.folders[alias.target_folder].record.directory + "/" + target_file.get());
    std::string path = folder.output + "/" + alias.name + suffix;
    struct stat st;
    /* the user's own picture for that name, saved before, stays */
    if (into_overlay() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) continue;
    std::string error;
    if (!write_link(path, text, error)) {
      fail_icon(alias.icon, path, error);
      continue;
    }
    ++files_written_;
    folder_written_[alias.folder] = true;
    if (into_overlay()) noted.push_back(path);
    linked[folder.output].push_back(alias.icon);
  }
  sync_link_folders(linked);
  if (!noted.empty()) note_saved_files(inputs_.theme, noted);
}

/* The links made are on disk, as the files are; an icon whose links are not fails. */
void SaveRun::sync_link_folders(const std::map<std::string, std::vector<size_t>> &linked)
{
  for (const auto &[folder, icons] : linked) {
    GErrorPtr error;
    if (sync_folder(folder, out_ptr(error))) continue;
    for (size_t icon : std::set<size_t>(icons.begin(), icons.end()))
      fail_icon(icon, folder, error->message);
  }
}

void SaveRun::copy_own_files()
{
  /* as large as the theme's largest pictures reasonably are */
  constexpr gsize OWN_FILE_LIMIT = 64 << 20;
  for (const OwnCopy &copy : own_files_) {
    const PlanFolder &folder = folders_.folders[copy.folder];
    if (folder.output.empty()) continue;
    std::string output = folder.output + "/" + copy.file;
    std::string contents;
    GErrorPtr error;
    if (!read_regular_file(copy.source.c_str(), OWN_FILE_LIMIT, contents, out_ptr(error)) ||
        !write_data_file(output.c_str(), contents.data(), contents.size(), FileMode::Default,
                         out_ptr(error))) {
      fail_icon(copy.icon, output, error->message);
      continue;
    }
    ++files_written_;
    folder_written_[copy.folder] = true;
  }
}

/* The .icon data files of the icons written, copied beside them, and the
   .icon links of the aliases made (gnome-fs-directory.icon -> folder.icon). */
void SaveRun::copy_icon_data()
{
  std::map<std::string, std::vector<size_t>> linked; /* folder: icons */
  std::vector<std::string> noted;                    /* files of the user's copy */
  for (size_t f = 0; f < folders_.folders.size(); ++f) {
    const PlanFolder &folder = folders_.folders[f];
    if (folder.output.empty()) continue;
    std::vector<std::pair<std::string, size_t>> names; /* name, icon */
    for (size_t i = 0; i < icons_.size(); ++i) {
      const FolderOutcome &outcome = plans_[i][f];
      if (!icon_failed_[i] && writes_file(outcome)) names.emplace_back(icons_[i].sname, i);
    }
    for (const AliasLink &alias : aliases_)
      if (alias.folder == f && !icon_failed_[alias.icon])
        names.emplace_back(alias.name, alias.icon);
    std::vector<std::tuple<std::string, std::string, size_t>> links; /* name, target file, icon */
    for (const auto &[icon, i] : names) {
      std::string name = icon + ".icon";
      std::string source = folder.source + "/" + name;
      std::string output = folder.output + "/" + name;
      GCharPtr text(g_file_read_link(source.c_str(), nullptr));
      if (text) {
        GCharPtr target(g_path_get_basename(text.get()));
        links.emplace_back(name, target.get(), i);
        continue;
      }
      struct stat st;
      if (lstat(source.c_str(), &st) != 0) continue;
      std::string contents;
      GErrorPtr error;
      if (!read_regular_file(source.c_str(), ICON_DATA_LIMIT, contents, out_ptr(error)) ||
          !write_data_file(output.c_str(), contents.data(), contents.size(), FileMode::Default,
                           out_ptr(error))) {
        fail_icon(i, output, error->message);
        continue;
      }
      ++files_written_;
      if (into_overlay()) noted.push_back(output);
    }
    for (const auto &[name, target, i] : links) {
      std::string path = folder.output + "/" + name;
      if (!g_file_test((folder.output + "/" + target).c_str(), G_FILE_TEST_EXISTS)) continue;
      std::string error;
      if (!write_link(path, target, error)) continue;
      ++files_written_;
      if (into_overlay()) noted.push_back(path);
      linked[folder.output].push_back(i);
    }
  }
  sync_link_folders(linked);
  if (!noted.empty()) note_saved_files(inputs_.theme, noted);
}

bool SaveRun::execute()
{
  if (!on_workers_) return plan() && write();
  /* reading a large theme's folders and links takes a few hundred milliseconds */
  bool read = false;
  {
    WorkBatch batch;
    batch.add([this, &read] { read = read_folders(); }, [] {});
    batch.wait();
  }
  if (!read) return false;
  /* each icon is a few looks into every folder: a share of the icons on each
     worker, and the links found beside them */
  {
    WorkBatch batch;
    for (size_t begin = 0; begin < icons_.size(); begin += ICONS_PLANNED_TOGETHER) {
      size_t end = std::min(begin + ICONS_PLANNED_TOGETHER, icons_.size());
      batch.add([this, begin, end] { plan_icons(begin, end); }, [] {});
    }
    if (inputs_.destination)
      batch.add(
          [this] {
            aliases_ = gather_aliases(folders_, icons_,
                                      [this](size_t i, size_t f) { return written_here(i, f); });
          },
          [] {});
    batch.wait();
  }
  finish_plan();
  return write();
}

bool SaveRun::plan()
{
  if (!read_folders()) return false;
  plan_icons(0, icons_.size());
  if (inputs_.destination)
    aliases_ =
        gather_aliases(folders_, icons_, [this](size_t i, size_t f) { return written_here(i, f); });
  finish_plan();
  return true;
}

bool SaveRun::read_folders()
{
  std::string error;
  planned_ = false;
  if (!read_save_folders(inputs_, folders_, error)) {
    fail_all(error);
    return false;
  }
  if (folders_.context_folders == 0) {
    fail_all("the theme lists no folder of the context " + inputs_.context);
    return false;
  }
  folder_written_.assign(folders_.folders.size(), false);
  add_other_names();
  plans_.assign(icons_.size(), {});
  return true;
}

/* A replaced icon's aliases that a folder draws as files of their own (or
   that its own name's link leads to there) get its replacement there too:
   the desktop asks for every name.  A name the user replaced keeps its own
   change, and a name is another icon's only once. */
void SaveRun::add_other_names()
{
  icons_.resize(replaced_);
  std::vector<std::string> snames;
  for (const ReplacedIcon &icon : icons_) snames.push_back(icon.sname);
  std::vector<std::vector<std::string>> aliases = aliases_on_disk(folders_, snames);
  std::set<std::string> taken(snames.begin(), snames.end());
  std::map<std::string, size_t> others;
  owner_.resize(replaced_);
  for (size_t i = 0; i < replaced_; ++i) owner_[i] = i;
  names_.assign(replaced_, {});
  for (size_t i = 0; i < replaced_; ++i) {
    std::vector<std::string> names = {snames[i]};
    for (const std::string &alias : aliases[i])
      if (!taken.count(alias) || others.count(alias)) names.push_back(alias);
    names_[i] = names_here(folders_, names);
    for (NamesHere &here : names_[i]) {
      auto not_ours = [&](const std::string &name) {
        auto other = others.find(name);
        return taken.count(name) && (other == others.end() || owner_[other->second] != i);
      };
      if (!here.follows.empty() && not_ours(here.follows)) here.follows.clear();
      here.own.erase(std::remove_if(here.own.begin(), here.own.end(), not_ours), here.own.end());
      for (const std::string &name : here.own) {
        if (others.count(name)) continue;
        taken.insert(name);
        others[name] = icons_.size();
        const std::string replacement = icons_[i].replacement;
        icons_.emplace_back(name, replacement);
        owner_.push_back(i);
      }
    }
  }
  icon_failed_.resize(icons_.size(), false);
}

bool SaveRun::written_here(size_t icon, size_t folder) const
{
  if (folder >= folders_.context_folders) return false;
  if (icon >= owner_.size() || owner_[icon] == icon)
    return icon >= names_.size() || folder >= names_[icon].size() ||
           names_[icon][folder].follows.empty();
  const std::vector<std::string> &own = names_[owner_[icon]][folder].own;
  return std::find(own.begin(), own.end(), icons_[icon].sname) != own.end();
}

/* Touches only the plans of the icons begin to end: several threads may
   plan at once. */
void SaveRun::plan_icons(size_t begin, size_t end)
{
  for (size_t i = begin; i < end; ++i) {
    plans_[i] = plan_in(folders_, icons_[i].sname, icons_[i].replacement);
    if (owner_[i] == i)
      mark_follows(plans_[i], names_[i]);
    else
      plan_other_name(plans_[i], names_[owner_[i]], icons_[i].sname);
  }
}

void SaveRun::finish_plan()
{
  /* the desktop colours a symbolic icon as it draws it: a recolour of one is
     refused once, and nothing of it is written */
  for (size_t i = 0; i < icons_.size(); ++i)
    if (is_symbolic_name(icons_[i].sname) &&
        parse_replacement(icons_[i].replacement).kind == Replacement::RECOLOUR) {
      fail_icon(i, icons_[i].sname, SYMBOLIC_NOT_RECOLOURED);
      for (FolderOutcome &outcome : plans_[i]) {
        outcome.kind = FolderOutcome::SKIPPED;
        outcome.reason = SYMBOLIC_NOT_RECOLOURED;
      }
    }
  for (size_t i = 0; i < icons_.size(); ++i)
    for (const FolderOutcome &outcome : plans_[i]) {
      if (outcome.kind == FolderOutcome::REFUSED)
        fail_icon(i, folders_.inputs.theme + "/" + outcome.directory, outcome.reason);
      /* what the Method Two message tells: an SVG kept for a picture that is none */
      if (outcome.kind == FolderOutcome::KEPT &&
          parse_replacement(icons_[i].replacement).kind == Replacement::PICTURE)
        ++kept_;
    }
  /* in place, the theme's own links lead to the new files already: aliases
     are gathered only for a destination */
  if (inputs_.method_one)
    own_files_ = gather_own_files(folders_, aliases_, icons_,
                                  [this](size_t i, size_t f) { return written_here(i, f); });
  planned_ = true;
}

std::vector<PlannedFile> SaveRun::planned_files() const
{
  std::vector<PlannedFile> files;
  if (!planned_) return files;
  for (size_t f = 0; f < folders_.folders.size(); ++f)
    for (size_t i = 0; i < icons_.size(); ++i)
      if (writes_file(plans_[i][f])) files.push_back({owner_[i], plans_[i][f].output, false});
  if (!inputs_.destination) return files;
  for (const AliasLink &alias : aliases_) {
    const FolderOutcome &target = plans_[alias.icon][alias.target_folder];
    const PlanFolder &folder = folders_.folders[alias.folder];
    if (!writes_file(target) || folder.output.empty()) continue;
    std::string path = folder.output + "/" + alias.name + suffix_of(target.output);
    struct stat st;
    if (into_overlay() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) continue;
    files.push_back({owner_[alias.icon], path, true});
  }
  for (const OwnCopy &copy : own_files_)
    if (!folders_.folders[copy.folder].output.empty())
      files.push_back(
          {owner_[copy.icon], folders_.folders[copy.folder].output + "/" + copy.file, false});
  for (size_t f = 0; f < folders_.folders.size(); ++f) {
    const PlanFolder &folder = folders_.folders[f];
    if (folder.output.empty()) continue;
    std::vector<std::pair<std::string, size_t>> names;
    for (size_t i = 0; i < icons_.size(); ++i)
      if (writes_file(plans_[i][f])) names.emplace_back(icons_[i].sname, i);
    for (const AliasLink &alias : aliases_)
      if (alias.folder == f) names.emplace_back(alias.name, alias.icon);
    for (const auto &[name, i] : names) {
      struct stat st;
      std::string source = folder.source + "/" + name + ".icon";
      if (lstat(source.c_str(), &st) != 0) continue;
      files.push_back({owner_[i], folder.output + "/" + name + ".icon", S_ISLNK(st.st_mode)});
    }
  }
  return files;
}

bool SaveRun::write()
{
  if (!planned_) return false;
  std::string error;
  /* one save of a theme (with its user's copy), or of a new theme's folder, at a time */
  std::unique_ptr<SaveLock> lock = SaveLock::take(
      inputs_.method_one ? inputs_.destination.value_or(inputs_.theme) : inputs_.theme,
      lock_wait_ms_, refusal_, lock_waiting_);
  if (!lock) {
    icon_failed_.assign(icons_.size(), true);
    return false;
  }
  if (!inputs_.method_one) tidy_theme_store(inputs_.theme);
  /* every way into the user's copy meets the same check: the copy ikonel made, or nothing */
  if (!inputs_.method_one && inputs_.destination && !prepare_user_copy(inputs_.theme, error)) {
    fail_all(error);
    return false;
  }
  if (!make_folders()) return false;

  write_outputs();
  if (inputs_.destination) write_tail();
  return icons_failed() == 0;
}
