/* Where a writer may write. */
#include "theme/containment.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "theme/lookup.h"
#include "util/glib_holders.h"

namespace {

std::string shown(const std::string &path)
{
  GCharPtr text(g_filename_display_name(path.c_str()));
  return text.get();
}

/* The path with every link followed; empty, with errno set, when there is none. */
std::string real_path_of(const std::string &path)
{
  GCharPtr real(realpath(path.c_str(), nullptr));
  return real ? real.get() : "";
}

bool is_inside(const std::string &path, const std::string &root)
{
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

/* The components of a listed name, or a reason it names no folder inside. */
bool split_name(const std::string &name, std::vector<std::string> &parts, std::string &reason)
{
  if (name.find('\0') != std::string::npos) {
    reason = "its name holds a NUL byte";
    return false;
  }
  if (!name.empty() && name.front() == '/') {
    reason = "its name is absolute";
    return false;
  }
  GStrvPtr pieces(g_strsplit(name.c_str(), "/", -1));
  for (gchar **piece = pieces.get(); *piece; piece++) {
    if (g_str_equal(*piece, "..")) {
      reason = "its name leads out through \"..\"";
      return false;
    }
    if (**piece && !g_str_equal(*piece, ".")) parts.emplace_back(*piece);
  }
  if (parts.empty()) {
    reason = "its name names no folder";
    return false;
  }
  return true;
}

/* Where a real path outside root leads, for the message: the theme it is
   in when it is in one. */
std::string leads_into(const std::string &real, const std::string &root)
{
  for (std::string folder = real; folder.size() > 1;) {
    GCharPtr index(g_build_filename(folder.c_str(), "index.theme", nullptr));
    if (g_file_test(index.get(), G_FILE_TEST_IS_REGULAR))
      return "it points into the theme '" + shown(folder) + "' ('" + shown(real) + "')";
    GCharPtr parent(g_path_get_dirname(folder.c_str()));
    folder = parent.get();
  }
  return "it points to '" + shown(real) + "', outside '" + shown(root) + "'";
}

enum class Found { FOLDER, MISSING, REFUSED };

struct Resolved {
  Found found = Found::FOLDER;
  std::string real;          /* the real folder */
  bool through_link = false; /* a link was followed on the way */
  std::string reason;
};

/* Walks the listed name from the real root one component at a time, making
   each missing one with create; a link is followed only where it leads to
   a folder inside root. */
Resolved resolve(const std::string &root_real, const std::vector<std::string> &parts, bool create)
{
  Resolved out;
  Fd dir;
  dir.reset(open(root_real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  out.real = root_real;
  auto fail = [&](Found found, const std::string &reason) {
    out.found = found;
    out.reason = reason;
    return out;
  };
  if (dir.fd < 0)
    return fail(Found::REFUSED, std::string("it cannot be opened: ") + g_strerror(errno));

  for (const std::string &part : parts) {
    const std::string next = out.real == "/" ? "/" + part : out.real + "/" + part;
    if (create && mkdirat(dir.fd, part.c_str(), 0775) != 0 && errno != EEXIST)
      return fail(Found::REFUSED, "'" + shown(next) + "' cannot be made: " + g_strerror(errno));
    struct stat entry;
    if (fstatat(dir.fd, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && !create) return fail(Found::MISSING, "");
      return fail(Found::REFUSED, "'" + shown(next) + "' cannot be searched: " + g_strerror(errno));
    }
    if (S_ISLNK(entry.st_mode)) {
      std::string target = real_path_of(next);
      if (target.empty()) {
        if (!create) return fail(Found::MISSING, "");
        return fail(Found::REFUSED, "'" + shown(next) + "' is a link to nothing");
      }
      if (!is_inside(target, root_real)) return fail(Found::REFUSED, leads_into(target, root_real));
      dir.reset(open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      out.real = target;
      out.through_link = true;
    } else if (S_ISDIR(entry.st_mode)) {
      dir.reset(openat(dir.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      out.real = next;
    } else {
      return fail(Found::REFUSED, "'" + shown(next) + "' is not a folder");
    }
    if (dir.fd < 0)
      return fail(Found::REFUSED,
                  "'" + shown(out.real) + "' cannot be opened: " + g_strerror(errno));
  }
  /* its icons could not be looked for, which is no "the icon is not there" */
  if (access(out.real.c_str(), X_OK) != 0)
    return fail(Found::REFUSED,
                "'" + shown(out.real) + "' cannot be searched: " + g_strerror(errno));
  return out;
}

}  // namespace

void write_folders(const std::string &root, const std::vector<IconProperties> &table,
                   const std::string &context, bool create, std::vector<WriteFolder> &allowed,
                   std::vector<RefusedFolder> &refused)
{
  const std::string root_real = real_path_of(root);
  const int root_errno = errno;
  struct Candidate {
    const IconProperties *record;
    Resolved where;
  };
  std::vector<Candidate> candidates;
  for (const IconProperties &record : table) {
    if (!same_context(record.context, context)) continue;
    std::vector<std::string> parts;
    std::string reason;
    if (root_real.empty()) {
      refused.push_back(
          {&record, "'" + shown(root) + "' cannot be found: " + g_strerror(root_errno)});
      continue;
    }
    if (!split_name(record.directory, parts, reason)) {
      refused.push_back({&record, reason});
      continue;
    }
    Resolved where = resolve(root_real, parts, create);
    if (where.found == Found::REFUSED)
      refused.push_back({&record, where.reason});
    else if (where.found == Found::FOLDER)
      candidates.push_back({&record, where});
  }

  /* one real folder, several listings: the one that is no link writes it,
     else the first */
  auto writer_of = [&candidates](const std::string &real) {
    const Candidate *first = nullptr;
    for (const Candidate &other : candidates) {
      if (other.where.real != real) continue;
      if (!other.where.through_link) return &other;
      if (!first) first = &other;
    }
    return first;
  };
  for (const Candidate &c : candidates) {
    const Candidate *writer = writer_of(c.where.real);
    if (writer != &c)
      refused.push_back({c.record,
                         "it is the same folder as '" + shown(writer->record->directory) + "'",
                         writer->record});
    else
      allowed.push_back({c.record, root + "/" + c.record->directory, c.where.real});
  }
}
