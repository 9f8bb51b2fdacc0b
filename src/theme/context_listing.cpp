/* The icons of a context's shown folder and their aliases. */
#include "theme/context_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "theme/lookup.h"
#include "theme/theme_index.h"
#include "util/glib_holders.h"

namespace {

bool is_icon_file_name(const char *name)
{
  return g_str_has_suffix(name, ".png") || g_str_has_suffix(name, ".svg");
}

std::string real_path(const std::string &path)
{
  GCharPtr real(realpath(path.c_str(), nullptr));
  return real ? real.get() : std::string();
}

bool lies_within(const std::string &path, const std::string &folder)
{
  return !folder.empty() && path.size() > folder.size() &&
         path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

/* What a name in folder is joined to, as g_build_filename joins them. */
std::string folder_prefix(const std::string &folder)
{
  const size_t end = folder.find_last_not_of('/');
  return end == std::string::npos ? folder : folder.substr(0, end + 1) + "/";
}

/* The last name of a link's target, as g_path_get_basename tells it. */
std::string target_name(const char *target)
{
  const char *slash = strrchr(target, '/');
  if (!slash) return target;
  if (slash[1] != '\0') return slash + 1;
  GCharPtr name(g_path_get_basename(target));
  return name.get();
}

}  // namespace

void list_names(const char *folder, FolderListing &out)
{
  out.folder = folder;
  /* the real path of a file of the folder that is no link is the folder's
     own and its name: one realpath for the folder, not one for each file */
  out.real_folder = real_path(folder);
  DIR *dir = opendir(folder);
  if (!dir) return;
  /* where file names are UTF-8, a valid name is shown as it is */
  const gchar **charsets = nullptr;
  const bool utf8_names = g_get_filename_charsets(&charsets);
  const std::string prefix = folder_prefix(out.folder);
  /* the kinds come with the names: a call only for each link, by its name */
  const int fd = dirfd(dir);
  while (struct dirent *item = readdir(dir)) {
    const char *name = item->d_name;
    if (!is_icon_file_name(name)) continue;
    unsigned char type = item->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; /* gone since */
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_LNK) {
      out.link_names.push_back(name);
      continue;
    }
    ListedIcon entry;
    entry.path = prefix + name;
    entry.regular = type == DT_REG;
    if (!out.real_folder.empty()) entry.real = out.real_folder + "/" + name;
    /* names that are not UTF-8 are shown under a substitute; C_SOURCE keeps the real one */
    if (utf8_names && g_utf8_validate(name, -1, nullptr)) {
      entry.shown = name;
    } else {
      GCharPtr shown(g_filename_display_name(name));
      entry.shown = shown.get();
    }
    /* the writers join C_SNAME into paths, so it keeps the file's own bytes */
    entry.sname = icon_name(name);
    out.entries.push_back(std::move(entry));
  }
  closedir(dir);
}

LinkPart read_link_part(FolderListing &out, size_t begin, size_t end)
{
  LinkPart part;
  for (std::vector<std::string> *list :
       {&part.flist, &part.llist, &part.paths, &part.targets, &part.names})
    list->reserve(end - begin);
  const Fd dir(open(out.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return part;
  const std::string folder = folder_prefix(out.folder);
  for (size_t i = begin; i < end; ++i) {
    std::string &name = out.link_names[i];
    char target[PATH_MAX + 1];
    const ssize_t length = readlinkat(dir.fd, name.c_str(), target, PATH_MAX);
    if (length <= 0) continue; /* removed since */
    target[length] = '\0';
    /* a link gets no row; the writer re-creates it from these two names */
    part.flist.push_back(icon_name(target_name(target).c_str()));
    part.llist.push_back(icon_name(name.c_str()));
    part.paths.push_back(folder + name);
    part.targets.emplace_back(target, size_t(length));
    part.names.push_back(std::move(name));
  }
  return part;
}

void add_links(FolderListing &out, std::vector<LinkPart> parts)
{
  out.link_names.clear();
  size_t count = 0;
  for (const LinkPart &part : parts) count += part.names.size();
  for (std::vector<std::string> *list :
       {&out.flist, &out.llist, &out.link_paths, &out.link_targets, &out.link_names})
    list->reserve(list->size() + count);
  auto append = [](std::vector<std::string> &to, std::vector<std::string> &from) {
    std::move(from.begin(), from.end(), std::back_inserter(to));
  };
  for (LinkPart &part : parts) {
    append(out.flist, part.flist);
    append(out.llist, part.llist);
    append(out.link_paths, part.paths);
    append(out.link_targets, part.targets);
    append(out.link_names, part.names);
  }
}

void read_links(FolderListing &out)
{
  std::vector<LinkPart> parts;
  parts.push_back(read_link_part(out, 0, out.link_names.size()));
  add_links(out, std::move(parts));
}

void list_folder(const char *folder, FolderListing &out)
{
  list_names(folder, out);
  read_links(out);
}

namespace {

const size_t NONE = size_t(-1);

/* Names and their indexes, sorted once and then searched: a folder's
   thousands of names go in without an allocation each. */
class NameIndex {
 public:
  void reserve(size_t count) { names_.reserve(count); }
  void add(std::string_view name, size_t index) { names_.emplace_back(name, index); }
  void sort() { std::sort(names_.begin(), names_.end()); }
  /* the first index under name, NONE when there is none */
  size_t find(std::string_view name) const
  {
    auto at = std::lower_bound(names_.begin(), names_.end(), std::make_pair(name, size_t(0)));
    return at != names_.end() && at->first == name ? at->second : NONE;
  }

 private:
  std::vector<std::pair<std::string_view, size_t>> names_;
};

std::string_view last_name(const std::string &path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
}

/* Where a link leads: a file of the folder listed, or else a path. */
struct LinkEnd {
  size_t file = NONE;
  std::string real; /* with every link resolved; empty when it cannot be */
};

/* Where the links of a folder lead, as realpath would tell: a link to a
   name of the folder (most links of a theme) is followed among the names
   listed, without a call per link; any other link is resolved by realpath. */
class LinkResolver {
 public:
  explicit LinkResolver(const FolderListing &listing) : listing_(listing)
  {
    files_.reserve(listing.entries.size());
    for (size_t i = 0; i < listing.entries.size(); ++i)
      if (!listing.entries[i].real.empty()) files_.add(last_name(listing.entries[i].path), i);
    links_.reserve(listing.link_names.size());
    for (size_t i = 0; i < listing.link_names.size(); ++i) links_.add(listing.link_names[i], i);
    files_.sort();
    links_.sort();
  }

  LinkEnd end(size_t link) const
  {
    /* the kernel's own bound on a chain of links */
    for (int hops = 0; hops < 40; ++hops) {
      const std::string &text = listing_.link_targets[link];
      if (text.find('/') != std::string::npos || text == "." || text == "..") break;
      const size_t file = files_.find(text);
      if (file != NONE) return {file, {}};
      const size_t next = links_.find(text);
      if (next == NONE) break;
      link = next;
    }
    return {NONE, real_path(listing_.link_paths[link])};
  }

  /* The file of the folder listed whose real path is real, NONE when none is. */
  size_t file_at(const std::string &real) const
  {
    const std::string &folder = listing_.real_folder;
    if (!lies_within(real, folder) || real.find('/', folder.size() + 1) != std::string::npos)
      return NONE;
    const size_t file = files_.find(std::string_view(real).substr(folder.size() + 1));
    return file != NONE && listing_.entries[file].real == real ? file : NONE;
  }

 private:
  const FolderListing &listing_;
  NameIndex files_; /* the names of the files of the folder listed */
  NameIndex links_; /* and of its links */
};

}  // namespace

/* The links of the folder are the aliases of the icons they lead to, chains
   of links followed.  A link that leads to no icon of the folder but to a
   file elsewhere (another context's folder, or another theme whose files
   this one is made of: the desktop follows any link) is an icon of its own,
   under the link's name; so is every link of a folder of links only. */
void entries_from_links(FolderListing &out, const std::string &)
{
  const bool links_only = out.entries.empty();
  const size_t files = out.entries.size();
  /* the resolver looks into the entries' own strings, which stay where they
     are: each link adds one entry at most */
  out.entries.reserve(files + out.link_paths.size());
  /* the entries that are not the folder's files as listed, by their real paths */
  std::unordered_map<std::string, size_t> others;
  for (size_t i = 0; i < files; ++i) {
    ListedIcon &entry = out.entries[i];
    if (!entry.real.empty()) continue;
    entry.real = real_path(entry.path);
    if (!entry.real.empty()) others.emplace(entry.real, i);
  }
  NameIndex own_names;
  own_names.reserve(files);
  for (size_t i = 0; i < files; ++i) own_names.add(out.entries[i].sname, i);
  own_names.sort();
  const LinkResolver links(out);
  /* a file that many links lead to is looked at once */
  std::vector<signed char> file_usable(files, -1);
  auto usable = [&](size_t file) {
    if (file_usable[file] < 0) {
      const ListedIcon &entry = out.entries[file];
      file_usable[file] = entry.regular || g_file_test(entry.real.c_str(), G_FILE_TEST_IS_REGULAR);
    }
    return file_usable[file] > 0;
  };
  std::unordered_map<std::string, bool> regular;
  auto is_regular = [&regular](const std::string &path) {
    auto found = regular.find(path);
    if (found == regular.end())
      found = regular.emplace(path, g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)).first;
    return found->second;
  };
  /* the links that lead out of the folder first: a link to one of them is its alias */
  std::vector<size_t> order(out.link_paths.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_partition(order.begin(), order.end(), [&](size_t i) {
    return out.link_targets[i].find('/') != std::string::npos;
  });
  std::vector<std::vector<size_t>> aliases_of(files); /* links, by the file they lead to */
  for (size_t i : order) {
    if (own_names.find(out.llist[i]) != NONE) continue; /* "x.png" a link beside the file x.svg */
    LinkEnd end = links.end(i);
    size_t found = end.file;
    if (found != NONE) {
      if (!usable(found)) continue;
    } else {
      if (end.real.empty() || !is_regular(end.real)) continue;
      found = links.file_at(end.real);
      if (found == NONE) {
        auto other = others.find(end.real);
        if (other != others.end()) found = other->second;
      }
    }
    if (found != NONE && !links_only) {
      if (found < files) {
        aliases_of[found].push_back(i);
      } else {
        std::vector<std::string> &aliases = out.aliases[out.entries[found].sname];
        if (std::find(aliases.begin(), aliases.end(), out.llist[i]) == aliases.end())
          aliases.push_back(out.llist[i]);
      }
      continue;
    }
    ListedIcon entry;
    entry.path = end.file != NONE ? out.entries[end.file].real : end.real;
    entry.real = entry.path;
    entry.regular = true;
    GCharPtr shown(g_filename_display_name(out.link_names[i].c_str()));
    entry.shown = shown.get();
    entry.sname = out.llist[i];
    out.entries.push_back(std::move(entry));
    if (found == NONE) others.emplace(out.entries.back().real, out.entries.size() - 1);
  }
  for (size_t file = 0; file < files; ++file) {
    if (aliases_of[file].empty()) continue;
    std::vector<std::string> &aliases = out.aliases[out.entries[file].sname];
    for (size_t link : aliases_of[file])
      if (std::find(aliases.begin(), aliases.end(), out.llist[link]) == aliases.end())
        aliases.push_back(out.llist[link]);
  }
}

UsersCopy::UsersCopy(const FolderListing &listing) : dir_(listing.users_copy_dir)
{
  if (listing.users_copy.empty() || !g_file_test(dir_.c_str(), G_FILE_TEST_IS_DIR)) return;
  root_ = real_path(listing.users_copy);
  GDirPtr dir(g_dir_open(dir_.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) names_.insert(name);
}

void UsersCopy::prefer(ListedIcon &icon) const
{
  if (names_.empty()) return;
  /* the copy holds a few of the theme's icons: only names it has are resolved */
  for (const char *suffix : {".svg", ".png", ".symbolic.png"}) {
    if (!names_.count(icon.sname + suffix)) continue;
    /* a link there (an alias) leads to a file of the copy */
    std::string real = real_path(dir_ + "/" + icon.sname + suffix);
    if (!lies_within(real, root_) || !g_file_test(real.c_str(), G_FILE_TEST_IS_REGULAR)) continue;
    icon.path = real;
    icon.real = real;
    return;
  }
}

bool list_context(const std::string &theme_dir, const std::string &context, FolderListing &out,
                  std::string &error)
{
  std::vector<IconProperties> table;
  if (!read_theme_table(table, theme_dir.c_str(), nullptr)) {
    error = "the theme's index.theme cannot be read";
    return false;
  }
  const IconProperties *found = display_folder(table, context, theme_dir.c_str());
  if (!found) {
    error = "the theme has no folder of the context " + context;
    return false;
  }
  GCharPtr folder(g_build_filename(theme_dir.c_str(), found->directory.c_str(), nullptr));
  GErrorPtr open_error;
  GDirPtr dir(g_dir_open(folder.get(), 0, out_ptr(open_error)));
  if (!dir) {
    error = open_error->message;
    return false;
  }
  dir.reset();
  list_folder(folder.get(), out);
  entries_from_links(out, theme_dir);
  return true;
}

std::string own_change_notice(const std::string &alias, const std::string &icon,
                              const std::string &used)
{
  GCharPtr alias_shown(g_filename_display_name(alias.c_str()));
  GCharPtr icon_shown(g_filename_display_name(icon.c_str()));
  GCharPtr used_shown(g_filename_display_name(used.c_str()));
  return std::string(alias_shown.get()) + ": " + icon_shown.get() + " took its own change (" +
         used_shown.get() + "), which " + alias_shown.get() + " shows too";
}
