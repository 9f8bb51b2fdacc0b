/* Hostile theme shapes built on disk for the tests. */
#include "hostile.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program.h"
#include "util/glib_holders.h"

namespace hostile {

namespace {

// The second %s follows the last folder name directly, so what fills it brings its own leading
// comma.
const char PLACES_INDEX[] =
    "[Icon Theme]\nName=%s\nDirectories=32x32/places,48x48/places%s\n\n"
    "[32x32/places]\nSize=32\nContext=Places\nType=Fixed\n\n"
    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n%s";

std::string places_index(const std::string &name, const std::string &dirs,
                         const std::string &sections)
{
  GCharPtr text(g_strdup_printf(PLACES_INDEX, name.c_str(), dirs.c_str(), sections.c_str()));
  return text.get();
}

// The CRC that PNG puts after each chunk, worked out bit by bit without a table: the register
// starts as all ones and is inverted at the end, so empty input gives 0.
guint32 crc32(const std::string &bytes)
{
  guint32 crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in only for a set bit.
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string be32(guint32 value)
{
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length counts data alone, while the CRC covers the type as well.
std::string png_chunk(const std::string &type, const std::string &data)
{
  return be32(data.size()) + type + data + be32(crc32(type + data));
}

}  // namespace

std::string plain_theme(const TempDir &parent, const std::string &name,
                        const std::string &extra_dirs, const std::string &extra_sections,
                        guint32 rgba)
{
  // name may hold folders: ".icons/Victim" is written under that path but shown as "Victim".
  GCharPtr shown(g_path_get_basename(name.c_str()));
  parent.write_file(name + "/index.theme", places_index(shown.get(), extra_dirs, extra_sections));
  for (int size : {32, 48}) {
    std::string folder =
        name + "/" + std::to_string(size) + "x" + std::to_string(size) + "/places/";
    parent.png(folder + "folder.png", size, size, rgba);
    parent.png(folder + "user-home.png", size, size, rgba);
  }
  return parent.path(name);
}

Escaping escaping_directories(const TempDir &home)
{
  Escaping out;
  plain_theme(home, ".icons/Victim", "", "", 0x0000ffff);
  home.png("Pictures/folder.png", 64, 64, 0x0000ffff);
  home.png("Absolute/folder.png", 64, 64, 0x0000ffff);
  const std::string absolute = home.path("Absolute");
  // The relative names start from home/.icons/Evil, so two steps up reach home.
  out.theme = plain_theme(home, ".icons/Evil", ",../Victim/48x48/places,../../Pictures," + absolute,
                          "[../Victim/48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
                          "[../../Pictures]\nSize=64\nContext=Places\nType=Fixed\n\n"
                          "[" +
                              absolute + "]\nSize=64\nContext=Places\nType=Fixed\n");
  out.outside = {home.path(".icons/Victim/48x48/places/folder.png"),
                 home.path("Pictures/folder.png"), home.path("Absolute/folder.png")};
  return out;
}

Escaping folder_link_into_sibling(const TempDir &home)
{
  plain_theme(home, ".icons/Parent", "", "", 0x0000ffff);
  // Only the index is written here: plain_theme would make a real 48x48/places, where the link has
  // to stand.
  home.write_file(".icons/Child/index.theme", places_index("Child", "", ""));
  home.png(".icons/Child/32x32/places/folder.png", 32, 32);
  home.symlink(".icons/Child/48x48/places", "../../Parent/48x48/places");
  return {home.path(".icons/Child"), {home.path(".icons/Parent/48x48/places/folder.png")}};
}

std::string twin_folders(const TempDir &parent)
{
  parent.write_file("Twins/index.theme",
                    "[Icon Theme]\nName=Twins\nDirectories=48x48/places,32x32/places\n\n"
                    "[48x48/places]\nSize=48\nContext=Places\nType=Fixed\n\n"
                    "[32x32/places]\nSize=32\nContext=Places\nType=Fixed\n");
  parent.png("Twins/32x32/places/folder.png", 32, 32);
  // The target is read from inside Twins, so 48x48/places/folder.png opens the 32 pixel picture.
  parent.symlink("Twins/48x48", "32x32");
  return parent.path("Twins");
}

void make_fifo(const std::string &path)
{
  // mkfifo fails on a name that exists. Nothing need be there, as with folder.icon, so the result
  // of unlink is not looked at.
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0644) != 0)
    ADD_FAILURE() << "cannot make a FIFO at " << path << ": " << g_strerror(errno);
}

std::string theme_with_fifo(const TempDir &parent, FifoAt where, const std::string &name)
{
  std::string theme = plain_theme(parent, name);
  switch (where) {
    case FifoAt::INDEX:
      make_fifo(theme + "/index.theme");
      break;
    case FifoAt::SAMPLE_ICON:
      make_fifo(theme + "/48x48/places/folder.png");
      make_fifo(theme + "/32x32/places/folder.png");
      break;
    case FifoAt::CONTEXT_ICON:
      make_fifo(theme + "/48x48/places/user-home.png");
      break;
    case FifoAt::ICON_DATA:
      make_fifo(theme + "/48x48/places/folder.icon");
      break;
  }
  return theme;
}

std::string dev_zero_index(const TempDir &parent)
{
  std::string theme = plain_theme(parent, "Zero");
  unlink((theme + "/index.theme").c_str());
  parent.symlink("Zero/index.theme", "/dev/zero");
  return theme;
}

void declared_huge_png(const std::string &path, int width, int height)
{
  /* 8-bit RGB; the data is one stored zlib block of a single zero byte */
  std::string header = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  // The lengths 5 and 12 are given because the literals hold zero bytes, where a plain C string
  // would end.
  std::string data("\x78\x01\x01\x01\x00\xfe\xff\x00\x00\x01\x00\x01", 12);
  // 8 bytes of signature, 25 of IHDR, 24 of IDAT and 12 of IEND make 69 bytes, whatever size is
  // declared.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
                    png_chunk("IDAT", data) + png_chunk("IEND", "");
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(folder.get(), 0755);
  GErrorPtr error;
  if (!g_file_set_contents(path.c_str(), png.data(), png.size(), out_ptr(error)))
    ADD_FAILURE() << "cannot write " << path << ": " << error->message;
}

std::string unsearchable_folder(const TempDir &parent, mode_t mode)
{
  std::string theme = plain_theme(parent, "Unsearchable");
  chmod(parent.path().c_str(), 0755);
  give_to_ordinary_user(parent.path());
  // Last, once the tree has been handed over. Without the execute bit nothing inside can be opened
  // by name; 0644 still lets the names be listed, 0 does not.
  chmod((theme + "/32x32/places").c_str(), mode);
  return theme;
}

std::string protected_icons(const TempDir &parent)
{
  std::string theme = plain_theme(parent, "Protected");
  chmod(parent.path().c_str(), 0755);
  give_to_ordinary_user(parent.path());
  chmod((theme + "/48x48/places/folder.png").c_str(), 0444);
  // After the hand-over, which would otherwise give this icon away too. Only root can do this; for
  // others the icon keeps its owner.
  if (geteuid() == 0 && lchown((theme + "/32x32/places/folder.png").c_str(), 0, 0) != 0)
    ADD_FAILURE() << "cannot hand the icon to root: " << g_strerror(errno);
  return theme;
}

int run_as_ordinary_user(const std::function<int()> &fn)
{
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Groups go first: after setuid the process no longer has the right to change them.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(ordinary_uid) != 0 || setuid(ordinary_uid) != 0))
      _exit(126);
    // _exit skips the exit handlers inherited from the test. Only the low 8 bits of fn's result
    // come back, so 256 reads as 0 and -1 as 255; failures recorded inside fn stay in the child.
    _exit(fn());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace hostile
