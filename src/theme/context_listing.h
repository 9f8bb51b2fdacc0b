/* The icons of a context's shown folder as the window lists them: every
   file an icon, its links the icon's aliases (chains followed).  No widgets:
   the loader lists on a worker, the command line on its own. */
#ifndef IKONEL_THEME_CONTEXT_LISTING_H
#define IKONEL_THEME_CONTEXT_LISTING_H

#include <glib.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/* One icon of the folder. */
struct ListedIcon {
  std::string path;     /* its file (a link followed for an icon of its own) */
  std::string shown;    /* its file name, shown as UTF-8 */
  std::string sname;    /* the icon name, the file's own bytes */
  std::string real;     /* path with every link resolved; empty when it could not be */
  bool regular = false; /* known to be a regular file */
};

using IconAliases = std::unordered_map<std::string, std::vector<std::string>>;

struct FolderListing {
  std::vector<ListedIcon> entries;
  /* each link of the folder: the icon it names (flist) and its own (llist) */
  std::vector<std::string> flist, llist;
  std::vector<std::string> link_paths;
  std::vector<std::string> link_names;
  std::vector<std::string> link_targets; /* what each link holds */
  std::string folder;                    /* the folder listed */
  std::string real_folder;               /* the same, links resolved */
  IconAliases aliases;
  std::string users_copy;     /* the user's own copy of the theme, if any */
  std::string users_copy_dir; /* the folder's twin there */
};

/* The icon files and links of folder (none when it cannot be read). */
void list_folder(const char *folder, FolderListing &out);
/* list_folder in two steps: the files, and the names of the links; then
   what the links hold.  The files can be read meanwhile. */
void list_names(const char *folder, FolderListing &out);
void read_links(FolderListing &out);
/* The links of names[begin, end) of a listing, read: the names they are
   (taken from the listing), what they hold and the icons they name; a link
   removed since it was listed is left out. */
struct LinkPart {
  std::vector<std::string> flist, llist, paths, targets, names;
};
/* read_links in parts, read by several at once (each its own range), then
   added in order. */
LinkPart read_link_part(FolderListing &out, size_t begin, size_t end);
void add_links(FolderListing &out, std::vector<LinkPart> parts);

/* The links of the folder made the aliases of the icons they lead to, or
   icons of their own when they lead elsewhere (in the theme or out of it,
   as the desktop follows them). */
void entries_from_links(FolderListing &out, const std::string &theme);

/* The user's own copy of the theme, which the desktop takes an icon from
   before the theme; so does the view, where the copy has a picture for the
   name.  Read once, then asked from any thread. */
class UsersCopy {
 public:
  explicit UsersCopy(const FolderListing &listing);
  /* The icon's path (and real path) made the copy's picture, if it has one. */
  void prefer(ListedIcon &icon) const;

 private:
  std::string dir_, root_;
  std::unordered_set<std::string> names_;
};

/* The whole listing of the context's shown folder of theme_dir; FALSE with
   the reason when the theme has no such folder or it cannot be read. */
bool list_context(const std::string &theme_dir, const std::string &context, FolderListing &out,
                  std::string &error);

/* Which of the names wanted an icon takes, as Replace by names decides: its
   own name wins over its aliases; one alias is taken; two aliases or more
   are one too many and none is taken. */
struct NameChoice {
  std::string taken; /* empty: none */
  bool by_alias = false;
  std::vector<std::string> passed_over; /* aliases wanted that it did not take */
};
template <class Wanted>
NameChoice choose_by_name(const std::string &name, const std::vector<std::string> &aliases,
                          const Wanted &wanted)
{
  NameChoice choice;
  std::vector<std::string> via;
  for (const std::string &alias : aliases)
    if (wanted(alias)) via.push_back(alias);
  if (wanted(name)) {
    choice.taken = name;
    choice.passed_over = via;
  } else if (via.size() == 1) {
    choice.taken = via[0];
    choice.by_alias = true;
  } else {
    choice.passed_over = via;
  }
  return choice;
}

/* The notice for an alias whose change was set aside for the icon's own
   change, used: which picture both names now show. */
std::string own_change_notice(const std::string &alias, const std::string &icon,
                              const std::string &used);

#endif
