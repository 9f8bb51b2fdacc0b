/* The icons of a context's shown folder and their aliases. */
#include "theme/context_listing.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <numeric>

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

void list_folder(GDir *dir, const char *folder, FolderListing &out)
{
  while (const char *name = g_dir_read_name(dir)) {
    if (!is_icon_file_name(name)) continue;
    GCharPtr path(g_build_filename(folder, name, nullptr));
    if (g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK)) {
      /* a link gets no row; the writer re-creates it from these two names */
      GCharPtr target(g_file_read_link(path.get(), nullptr));
      if (!target) continue; /* removed since it was listed */
      GCharPtr target_name(g_path_get_basename(target.get()));
      out.flist.push_back(icon_name(target_name.get()));
      out.llist.push_back(icon_name(name));
      out.link_paths.push_back(path.get());
      out.link_names.push_back(name);
      continue;
    }
    ListedIcon entry;
    entry.path = path.get();
    /* names that are not UTF-8 are shown under a substitute; C_SOURCE keeps the real one */
    GCharPtr shown(g_filename_display_name(name));
    entry.shown = shown.get();
    /* the writers join C_SNAME into paths, so it keeps the file's own bytes */
    entry.sname = icon_name(name);
    out.entries.push_back(std::move(entry));
  }
}

/* The links of the folder are the aliases of the icons they lead to, chains
   of links followed.  A link that leads to no icon of the folder but to a
   file elsewhere in the theme (another context's folder) is an icon of its
   own, under the link's name; so is every link of a folder of links only (a
   theme that takes its pictures from elsewhere). */
void entries_from_links(FolderListing &out, const std::string &theme)
{
  const bool links_only = out.entries.empty();
  const std::string theme_root = real_path(theme);
  std::unordered_map<std::string, size_t> by_file;
  std::unordered_map<std::string, bool> own_names;
  for (size_t i = 0; i < out.entries.size(); ++i) {
    by_file.emplace(real_path(out.entries[i].path), i);
    own_names[out.entries[i].sname] = true;
  }
  /* the links that lead out of the folder first: a link to one of them is its alias */
  std::vector<size_t> order(out.link_paths.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::vector<bool> leads_out(order.size());
  for (size_t i : order) {
    GCharPtr text(g_file_read_link(out.link_paths[i].c_str(), nullptr));
    leads_out[i] = text && strchr(text.get(), '/');
  }
  std::stable_partition(order.begin(), order.end(), [&](size_t i) { return leads_out[i]; });
  for (size_t i : order) {
    if (own_names.count(out.llist[i])) continue; /* "x.png" a link beside the file x.svg */
    std::string target = real_path(out.link_paths[i]);
    if (!lies_within(target, theme_root) || !g_file_test(target.c_str(), G_FILE_TEST_IS_REGULAR))
      continue;
    auto found = by_file.find(target);
    if (found != by_file.end() && !links_only) {
      std::vector<std::string> &aliases = out.aliases[out.entries[found->second].sname];
      if (std::find(aliases.begin(), aliases.end(), out.llist[i]) == aliases.end())
        aliases.push_back(out.llist[i]);
      continue;
    }
    if (found == by_file.end()) by_file.emplace(target, out.entries.size());
    ListedIcon entry;
    entry.path = target;
    GCharPtr shown(g_filename_display_name(out.link_names[i].c_str()));
    entry.shown = shown.get();
    entry.sname = out.llist[i];
    out.entries.push_back(std::move(entry));
  }
}

/* The desktop takes an icon from the user's own copy of the theme before the
   theme's: so does the view, where the copy has a picture for the name. */
void prefer_users_copy(FolderListing &out)
{
  if (out.users_copy.empty() || !g_file_test(out.users_copy_dir.c_str(), G_FILE_TEST_IS_DIR))
    return;
  const std::string copy_root = real_path(out.users_copy);
  for (ListedIcon &entry : out.entries)
    for (const char *suffix : {".svg", ".png", ".symbolic.png"}) {
      std::string path = out.users_copy_dir + "/" + entry.sname + suffix;
      /* a link there (an alias) leads to a file of the copy */
      std::string real = real_path(path);
      if (!lies_within(real, copy_root) || !g_file_test(real.c_str(), G_FILE_TEST_IS_REGULAR))
        continue;
      entry.path = real;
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
  list_folder(dir.get(), folder.get(), out);
  entries_from_links(out, theme_dir);
  return true;
}
