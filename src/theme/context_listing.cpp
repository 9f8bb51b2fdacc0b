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
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "app/glib_holders.h"
#include "theme/lookup.h"
#include "theme/theme_index.h"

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

}  // namespace

void list_names(const char *folder, FolderListing &out)
{
  out.folder = folder;
  /* the real path of a file of the folder that is no link is the folder's
     own and its name: one realpath for the folder, not one for each file */
  out.real_folder = real_path(folder);
  DIR *dir = opendir(folder);
  if (!dir) return;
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
    GCharPtr path(g_build_filename(folder, name, nullptr));
    if (type == DT_LNK) {
      out.link_names.push_back(name);
      continue;
    }
    ListedIcon entry;
    entry.path = path.get();
    entry.regular = type == DT_REG;
    if (!out.real_folder.empty()) entry.real = out.real_folder + "/" + name;
    /* names that are not UTF-8 are shown under a substitute; C_SOURCE keeps the real one */
    GCharPtr shown(g_filename_display_name(name));
    entry.shown = shown.get();
    /* the writers join C_SNAME into paths, so it keeps the file's own bytes */
    entry.sname = icon_name(name);
    out.entries.push_back(std::move(entry));
  }
  closedir(dir);
}

std::vector<std::string> read_link_targets(const std::string &folder,
                                           const std::vector<std::string> &names, size_t begin,
                                           size_t end)
{
  std::vector<std::string> targets(end - begin);
  const Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return targets;
  for (size_t i = begin; i < end; ++i) {
    char target[PATH_MAX + 1];
    const ssize_t length = readlinkat(dir.fd, names[i].c_str(), target, PATH_MAX);
    if (length > 0) targets[i - begin].assign(target, size_t(length)); /* else removed since */
  }
  return targets;
}

void add_links(FolderListing &out, std::vector<std::string> targets)
{
  std::vector<std::string> names = std::move(out.link_names);
  out.link_names.clear();
  const size_t count = std::min(names.size(), targets.size());
  for (std::vector<std::string> *list :
       {&out.flist, &out.llist, &out.link_paths, &out.link_targets, &out.link_names})
    list->reserve(list->size() + count);
  const std::string folder = out.folder.empty() || out.folder.back() == '/' ? out.folder
                                                                            : out.folder + "/";
  for (size_t i = 0; i < count; ++i) {
    std::string &target = targets[i];
    if (target.empty()) continue;
    /* a link gets no row; the writer re-creates it from these two names */
    GCharPtr target_name(g_path_get_basename(target.c_str()));
    out.flist.push_back(icon_name(target_name.get()));
    out.llist.push_back(icon_name(names[i].c_str()));
    out.link_paths.push_back(folder + names[i]);
    out.link_targets.push_back(std::move(target));
    out.link_names.push_back(std::move(names[i]));
  }
}

void read_links(FolderListing &out)
{
  add_links(out, read_link_targets(out.folder, out.link_names, 0, out.link_names.size()));
}

void list_folder(const char *folder, FolderListing &out)
{
  list_names(folder, out);
  read_links(out);
}

namespace {

/* Where the links of a folder lead, as realpath would tell: a link to a
   name of the folder (most links of a theme) is followed among the names
   listed, without a call per link; any other link is resolved by realpath. */
class LinkResolver {
 public:
  explicit LinkResolver(const FolderListing &listing) : listing_(listing)
  {
    for (size_t i = 0; i < listing.entries.size(); ++i) {
      const std::string &path = listing.entries[i].path;
      const size_t slash = path.rfind('/');
      if (!listing.entries[i].real.empty() && slash != std::string::npos)
        files_.emplace(std::string_view(path).substr(slash + 1), i);
    }
    for (size_t i = 0; i < listing.link_names.size(); ++i) links_.emplace(listing.link_names[i], i);
  }

  /* regular tells whether it leads to a regular file, when that is known
     from the listing */
  std::string real(size_t link, bool &regular) const
  {
    regular = false;
    /* the kernel's own bound on a chain of links */
    for (int hops = 0; hops < 40; ++hops) {
      const std::string &text = listing_.link_targets[link];
      if (text.find('/') != std::string::npos || text == "." || text == "..") break;
      auto file = files_.find(text);
      if (file != files_.end()) {
        regular = listing_.entries[file->second].regular;
        return listing_.entries[file->second].real;
      }
      auto next = links_.find(text);
      if (next == links_.end()) break;
      link = next->second;
    }
    return real_path(listing_.link_paths[link]);
  }

 private:
  const FolderListing &listing_;
  /* the names of the entries of the folder listed, and of its links */
  std::unordered_map<std::string_view, size_t> files_;
  std::unordered_map<std::string_view, size_t> links_;
};

}  // namespace

/* The links of the folder are the aliases of the icons they lead to, chains
   of links followed.  A link that leads to no icon of the folder but to a
   file elsewhere in the theme (another context's folder) is an icon of its
   own, under the link's name; so is every link of a folder of links only (a
   theme that takes its pictures from elsewhere). */
void entries_from_links(FolderListing &out, const std::string &theme)
{
  const bool links_only = out.entries.empty();
  const std::string theme_root = real_path(theme);
  /* the maps look into the entries' own strings, which stay where they are:
     each link adds one entry at most */
  out.entries.reserve(out.entries.size() + out.link_paths.size());
  std::unordered_map<std::string_view, size_t> by_file;
  std::unordered_set<std::string_view> own_names;
  for (size_t i = 0; i < out.entries.size(); ++i) {
    ListedIcon &entry = out.entries[i];
    if (entry.real.empty()) entry.real = real_path(entry.path);
    by_file.emplace(entry.real, i);
    own_names.insert(entry.sname);
  }
  const LinkResolver links(out);
  /* a file that many links lead to is looked at once */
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
  std::vector<bool> leads_out(order.size());
  for (size_t i : order) leads_out[i] = out.link_targets[i].find('/') != std::string::npos;
  std::stable_partition(order.begin(), order.end(), [&](size_t i) { return leads_out[i]; });
  for (size_t i : order) {
    if (own_names.count(out.llist[i])) continue; /* "x.png" a link beside the file x.svg */
    bool regular = false;
    std::string target = links.real(i, regular);
    if (!lies_within(target, theme_root) || !(regular || is_regular(target))) continue;
    auto found = by_file.find(target);
    if (found != by_file.end() && !links_only) {
      std::vector<std::string> &aliases = out.aliases[out.entries[found->second].sname];
      if (std::find(aliases.begin(), aliases.end(), out.llist[i]) == aliases.end())
        aliases.push_back(out.llist[i]);
      continue;
    }
    ListedIcon entry;
    entry.path = target;
    entry.real = target;
    entry.regular = true;
    GCharPtr shown(g_filename_display_name(out.link_names[i].c_str()));
    entry.shown = shown.get();
    entry.sname = out.llist[i];
    out.entries.push_back(std::move(entry));
    if (found == by_file.end()) by_file.emplace(out.entries.back().real, out.entries.size() - 1);
  }
}

/* The desktop takes an icon from the user's own copy of the theme before the
   theme's: so does the view, where the copy has a picture for the name. */
void prefer_users_copy(FolderListing &out, size_t from)
{
  if (out.users_copy.empty() || !g_file_test(out.users_copy_dir.c_str(), G_FILE_TEST_IS_DIR))
    return;
  const std::string copy_root = real_path(out.users_copy);
  /* the copy holds a few of the theme's icons: only names it has are resolved */
  std::unordered_set<std::string> names;
  GDirPtr dir(g_dir_open(out.users_copy_dir.c_str(), 0, nullptr));
  while (const char *name = dir ? g_dir_read_name(dir.get()) : nullptr) names.insert(name);
  for (size_t i = from; i < out.entries.size(); ++i)
    for (const char *suffix : {".svg", ".png", ".symbolic.png"}) {
      ListedIcon &entry = out.entries[i];
      if (!names.count(entry.sname + suffix)) continue;
      std::string path = out.users_copy_dir + "/" + entry.sname + suffix;
      /* a link there (an alias) leads to a file of the copy */
      std::string real = real_path(path);
      if (!lies_within(real, copy_root) || !g_file_test(real.c_str(), G_FILE_TEST_IS_REGULAR))
        continue;
      entry.path = real;
      entry.real = real;
      break;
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
