/* Setting the desktop's icon theme: by the settings service of the desktop
   when it has one, else in the toolkits' settings files. */
#include "io/desktop_theme.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/file_output.h"
#include "io/user_dirs.h"
#include "util/glib_holders.h"

namespace {

constexpr gint XFCONF_TIMEOUT_MS = 5000;

// g_settings_schema_source_lookup hands over a reference, which this gives back; unique_ptr does
// not call it for a null schema.
struct SettingsSchemaDeleter {
  void operator()(GSettingsSchema *schema) const { g_settings_schema_unref(schema); }
};
using SettingsSchemaPtr = std::unique_ptr<GSettingsSchema, SettingsSchemaDeleter>;

/* The settings schema of this desktop that holds icon-theme, if installed
   and if its settings can be stored (not in memory only, and dconf only with
   the session's bus to reach it). */
const char *settings_schema(void)
{
  // GLib gives no source at all when no compiled schemas are found, so callers fall through to the
  // other ways.
  GSettingsSchemaSource *source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsBackend *backend = g_settings_backend_get_default();
  // The name belongs to the registered type and not to the backend object, so it stays valid after
  // the unref below.
  const char *kind = G_OBJECT_TYPE_NAME(backend);
  g_object_unref(backend);
  // These backends would accept the theme and lose it when the program ends.
  if (strstr(kind, "Memory") || strstr(kind, "Null")) return nullptr;
  if (strstr(kind, "DConf") && !g_getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
  const char *desktop = g_getenv("XDG_CURRENT_DESKTOP");
  // The list is tried from the front. GNOME's schema stays last as the fallback, and a desktop
  // with its own schema is put ahead of it, so under "X-Cinnamon" the Cinnamon id is looked up
  // first. strstr is used because the variable may hold several names joined by colons.
  std::vector<const char *> ids = {"org.gnome.desktop.interface"};
  if (desktop && strstr(desktop, "Cinnamon"))
    ids.insert(ids.begin(), "org.cinnamon.desktop.interface");
  if (desktop && strstr(desktop, "MATE")) ids.insert(ids.begin(), "org.mate.interface");
  for (const char *id : ids) {
    // g_settings_new ends the program when a schema is not installed, and so does reading a key
    // that the schema lacks. Both are checked here, so callers may use the returned id and
    // "icon-theme" without asking again. The id is a string literal, which outlives the vector.
    SettingsSchemaPtr schema(g_settings_schema_source_lookup(source, id, TRUE));
    if (schema && g_settings_schema_has_key(schema.get(), "icon-theme")) return id;
  }
  return nullptr;
}

/* A process whose environment (environ, as /proc has it) names this
   display, or none: a user may have a settings daemon for each session. */
bool same_display(const std::string &environ)
{
  const char *ours = g_getenv("DISPLAY");
  gchar *raw = nullptr;
  gsize length = 0;
  // When either side cannot be known, the process counts as a match, as it does when its
  // environment has no DISPLAY.
  if (!ours || !g_file_get_contents(environ.c_str(), &raw, &length, nullptr)) return true;
  GCharPtr held(raw);
  // The entries are separated by NUL bytes, so each step goes past one string and its terminator.
  // The prefix is tested at the start of an entry, which keeps WAYLAND_DISPLAY from matching; the
  // value begins 8 bytes in, after "DISPLAY=".
  for (gsize at = 0; at < length; at += strlen(raw + at) + 1)
    if (g_str_has_prefix(raw + at, "DISPLAY=")) return g_str_equal(raw + at + 8, ours);
  return true;
}

/* The process of this user named name (as /proc/<pid>/comm has it); 0 when none runs. */
pid_t user_process(const char *name)
{
  GDirPtr proc(g_dir_open("/proc", 0, nullptr));
  while (const char *pid = proc ? g_dir_read_name(proc.get()) : nullptr) {
    std::string base = std::string("/proc/") + pid;
    GCharPtr comm;
    // Names in /proc that do not start with a digit are not processes. A process may also end
    // between the listing and the read, and is then passed over like them.
    if (!g_ascii_isdigit(pid[0]) ||
        !g_file_get_contents((base + "/comm").c_str(), out_ptr(comm), nullptr, nullptr))
      continue;
    GStatBuf st;
    // comm ends with a newline, hence the strip. The owner of the /proc/<pid> folder tells whose
    // process it is, so another user's daemon of the same name is skipped.
    if (g_str_equal(g_strstrip(comm.get()), name) && g_stat(base.c_str(), &st) == 0 &&
        st.st_uid == getuid() && same_display(base + "/environ"))
      return pid_t(atol(pid));
  }
  return 0;
}

/* Xfce's settings daemon of this user is running, and its tool is there. */
bool xfce_settings(void)
{
  GCharPtr tool(g_find_program_in_path("xfconf-query"));
  return tool && user_process("xfsettingsd") != 0;
}

/* The settings file of a running xsettingsd: its -c or --config, else ~/.xsettingsd. */
std::string xsettingsd_file(pid_t pid)
{
  gchar *raw = nullptr;
  gsize length = 0;
  std::string path = home_folder() + "/.xsettingsd";
  if (!g_file_get_contents(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), &raw, &length,
                           nullptr))
    return path;
  GCharPtr held(raw);
  std::vector<std::string> args;
  // cmdline holds the arguments each ended by a NUL, so an argument with spaces in it stays whole.
  for (gsize at = 0; at < length; at += strlen(raw + at) + 1) args.push_back(raw + at);
  // Starts at 1 to skip the program's own name. The first option found wins, and a "-c" with
  // nothing after it is ignored.
  for (size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "-c" || args[i] == "--config") && i + 1 < args.size()) return args[i + 1];
    if (g_str_has_prefix(args[i].c_str(), "--config=")) return args[i].substr(9);
  }
  return path;
}

// Runs xfconf-query on the icon theme property with args added, and waits for it to end. With no
// args it prints the value, which goes to out, stripped, when out is given. FALSE when the tool
// cannot be started or exits with a failure; out is then left untouched.
gboolean run_xfconf(const std::vector<std::string> &args, std::string *out, GError **error)
{
  std::vector<std::string> held = {"xfconf-query", "-c", "xsettings", "-p", "/Net/IconThemeName"};
  held.insert(held.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // argv points into the strings of held, so held must not change from here until the spawn
  // returns.
  for (std::string &arg : held) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  GCharPtr text, err;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    out_ptr(text), out_ptr(err), &status, error))
    return FALSE;
  if (!g_spawn_check_wait_status(status, error)) {
    // Puts what the tool wrote to its standard error in front of the bare exit status, since that
    // is where the reason is.
    g_prefix_error(error, "xfconf-query: %s", err ? err.get() : "");
    return FALSE;
  }
  if (out) *out = g_strstrip(text.get());
  return TRUE;
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks.
std::string config_folder(void)
{
  const char *set = g_getenv("XDG_CONFIG_HOME");
  return set && g_path_is_absolute(set) ? set : home_folder() + "/.config";
}

std::string gtk3_settings(void)
{
  return config_folder() + "/gtk-3.0/settings.ini";
}

std::string gtk2_settings(void)
{
  return home_folder() + "/.gtkrc-2.0";
}

// The lines without their newlines; none when the file cannot be read, so the setters below start
// a missing file from nothing.
std::vector<std::string> read_lines(const std::string &path)
{
  std::vector<std::string> lines;
  GCharPtr text;
  if (!g_file_get_contents(path.c_str(), out_ptr(text), nullptr, nullptr)) return lines;
  GStrvPtr split(g_strsplit(text.get(), "\n", -1));
  for (gchar **line = split.get(); *line; ++line) lines.push_back(*line);
  // Text that ends in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b" and
  // "". Only that last piece is dropped, so that rewriting does not add a blank line each time.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

/* The key of a line "key = value" or "key=value", whitespace around it dropped. */
std::string line_key(const std::string &line)
{
  size_t eq = line.find('=');
  if (eq == std::string::npos) return std::string();
  GCharPtr key(g_strstrip(g_strndup(line.c_str(), eq)));
  return key.get();
}

// What follows the first '=', stripped and without one pair of double quotes, so that both files'
// styles read alike: name = "Adwaita" and name=Adwaita both give Adwaita. Meant for lines in which
// line_key has found a key.
std::string line_value(const std::string &line)
{
  GCharPtr value(g_strstrip(g_strdup(line.c_str() + line.find('=') + 1)));
  std::string text = value.get();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text;
}

// Both GTK files use this same key; only the quoting of the value differs.
const char ICON_KEY[] = "gtk-icon-theme-name";

// Writes the lines back, each ended by a newline, making the folder first if need be. KeepExisting
// keeps the permission bits of the user's file and refuses one that the user may not write.
gboolean write_lines(const std::string &path, const std::vector<std::string> &lines, GError **error)
{
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(dir.get(), 0700) != 0) {
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "cannot make %s: %s",
                dir.get(), g_strerror(errno));
    return FALSE;
  }
  return write_data_file(path.c_str(), text.data(), text.size(), FileMode::KeepExisting, error);
}

/* settings.ini: the key in [Settings], every other line as it was. */
gboolean set_gtk3_file(const std::string &theme, GError **error)
{
  std::vector<std::string> lines = read_lines(gtk3_settings()), out;
  bool in_settings = false, placed = false, has_section = false;
  const std::string setting = std::string(ICON_KEY) + "=" + theme;
  for (const std::string &line : lines) {
    GCharPtr stripped(g_strstrip(g_strdup(line.c_str())));
    if (stripped.get()[0] == '[') {
      // The next section begins and the key has not been seen, so the setting goes in just before
      // this header, while still inside [Settings].
      if (in_settings && !placed && !theme.empty()) out.push_back(setting), placed = true;
      in_settings = g_str_equal(stripped.get(), "[Settings]");
      has_section = has_section || in_settings;
    } else if (in_settings && line_key(line) == ICON_KEY) {
      // The new setting takes the place of the first old one, and later duplicates are dropped.
      // With an empty theme nothing is put in, which is how the setting is removed.
      if (!placed && !theme.empty()) out.push_back(setting);
      placed = true;
      continue;
    }
    out.push_back(line);
  }
  if (!placed && !theme.empty()) {
    if (!has_section) out.push_back("[Settings]");
    // Either the file ended inside [Settings] or the header was just added, so the end of the file
    // is the right place.
    if (in_settings || !has_section) {
      out.push_back(setting);
    } else {
      /* the section is there, but not last */
      for (size_t i = 0; i < out.size(); ++i) {
        GCharPtr stripped(g_strstrip(g_strdup(out[i].c_str())));
        if (g_str_equal(stripped.get(), "[Settings]")) {
          out.insert(out.begin() + i + 1, setting);
          break;
        }
      }
    }
  }
  return write_lines(gtk3_settings(), out, error);
}

/* .gtkrc-2.0: one line of the setting, every other line as it was. */
gboolean set_gtk2_file(const std::string &theme, GError **error)
{
  std::vector<std::string> lines = read_lines(gtk2_settings()), out;
  bool placed = false;
  const std::string setting = std::string(ICON_KEY) + "=\"" + theme + "\"";
  for (const std::string &line : lines) {
    // A commented line has "# gtk-icon-theme-name" as its key, so it does not match and is kept.
    if (line_key(line) == ICON_KEY) {
      if (!placed && !theme.empty()) out.push_back(setting);
      placed = true;
      continue;
    }
    out.push_back(line);
  }
  if (!placed && !theme.empty()) out.push_back(setting);
  return write_lines(gtk2_settings(), out, error);
}

// The first line with the key decides; empty when the file or the key is missing.
std::string file_theme(const std::string &path)
{
  for (const std::string &line : read_lines(path))
    if (line_key(line) == ICON_KEY) return line_value(line);
  return std::string();
}

const char XSETTINGS_ICON_KEY[] = "Net/IconThemeName";

/* An xsettingsd line: the setting's name, then its value. */
bool xsettings_line(const std::string &line)
{
  GCharPtr stripped(g_strstrip(g_strdup(line.c_str())));
  // The name must be followed by whitespace, so a longer name that begins the same is not taken
  // for it. A line that ends right after the name has the terminating NUL there, which is no
  // whitespace.
  return g_str_has_prefix(stripped.get(), XSETTINGS_ICON_KEY) &&
         g_ascii_isspace(stripped.get()[strlen(XSETTINGS_ICON_KEY)]);
}

std::string xsettingsd_theme(const std::string &path)
{
  for (const std::string &line : read_lines(path))
    if (xsettings_line(line)) {
      size_t first = line.find('"'), last = line.rfind('"');
      // In Net/IconThemeName "Adwaita" the quotes are at 18 and 26, so 7 characters from 19 are
      // taken. With one quote the two positions are equal, and with none both are npos; either way
      // the result is empty.
      return first < last ? line.substr(first + 1, last - first - 1) : std::string();
    }
  return std::string();
}

/* The running xsettingsd tells every program once it reads its file again. */
gboolean set_xsettingsd(pid_t pid, const std::string &theme, GError **error)
{
  const std::string path = xsettingsd_file(pid);
  std::vector<std::string> lines = read_lines(path), out;
  bool placed = false;
  const std::string setting = std::string(XSETTINGS_ICON_KEY) + " \"" + theme + "\"";
  for (const std::string &line : lines) {
    if (xsettings_line(line)) {
      if (!placed && !theme.empty()) out.push_back(setting);
      placed = true;
      continue;
    }
    out.push_back(line);
  }
  if (!placed && !theme.empty()) out.push_back(setting);
  if (!write_lines(path, out, error)) return FALSE;
  // Only after the new file is in place, since the signal makes xsettingsd read it.
  kill(pid, SIGHUP);
  return TRUE;
}

/* GTK 2 programs read their settings files again when told so. */
void tell_gtk2_programs(void)
{
  GdkDisplay *display = gdk_display_get_default();
  // Without an open display there is nobody to send the message to.
  if (!display) return;
  GdkEventClient event = {};
  event.type = GDK_CLIENT_EVENT;
  event.send_event = TRUE;
  event.message_type = gdk_atom_intern_static_string("_GTK_READ_RCFILES");
  event.data_format = 8;
  gdk_event_send_clientmessage_toall(reinterpret_cast<GdkEvent *>(&event));
  /* at once: it also wakes a settings daemon that waits on the display */
  gdk_display_flush(display);
}

}  // namespace

// Tests the desktops in the same order as set_desktop_icon_theme; keep the two in step, or
// messages will name another place than the one written.
std::string desktop_theme_place(void)
{
  if (const char *schema = settings_schema())
    return g_str_has_prefix(schema, "org.cinnamon") ? "the Cinnamon settings"
           : g_str_has_prefix(schema, "org.mate")   ? "the MATE settings"
                                                    : "the GNOME settings";
  if (xfce_settings()) return "Xfce's settings";
  return "~/.config/gtk-3.0/settings.ini and ~/.gtkrc-2.0";
}

// Asks the places in the order in which running programs would be served: the settings service,
// Xfce, a running xsettingsd, then the GTK 3 file before the GTK 2 one. From Xfce on, a place that
// gives no answer passes the question to the next.
std::string desktop_icon_theme(void)
{
  if (const char *schema = settings_schema()) {
    GObjectPtr<GSettings> settings(g_settings_new(schema));
    // This is the value in effect, so a key the user never set gives the schema's default.
    GCharPtr theme(g_settings_get_string(settings.get(), "icon-theme"));
    return theme.get();
  }
  std::string theme;
  if (xfce_settings() && run_xfconf({}, &theme, nullptr)) return theme;
  if (pid_t xsettingsd = user_process("xsettingsd")) {
    theme = xsettingsd_theme(xsettingsd_file(xsettingsd));
    if (!theme.empty()) return theme;
  }
  theme = file_theme(gtk3_settings());
  return theme.empty() ? file_theme(gtk2_settings()) : theme;
}

// The first service found takes the theme alone; the files are written only when there is none.
// They are written one after another, so an error at a later file leaves the earlier ones changed.
gboolean set_desktop_icon_theme(const std::string &theme, GError **error)
{
  if (const char *schema = settings_schema()) {
    GObjectPtr<GSettings> settings(g_settings_new(schema));
    gboolean set = theme.empty()
                       ? (g_settings_reset(settings.get(), "icon-theme"), TRUE)
                       : g_settings_set_string(settings.get(), "icon-theme", theme.c_str());
    // GSettings stores changes asynchronously; this waits until they are written, so that they are
    // not lost if the program ends soon after.
    g_settings_sync();
    if (!set)
      g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s does not take the theme", schema);
    return set;
  }
  if (xfce_settings())
    return run_xfconf(theme.empty() ? std::vector<std::string>{"-r"}
                                    : std::vector<std::string>{"-n", "-t", "string", "-s", theme},
                      nullptr, error);
  if (!set_gtk3_file(theme, error) || !set_gtk2_file(theme, error)) return FALSE;
  /* a session without a desktop may have xsettingsd tell the running programs */
  if (pid_t xsettingsd = user_process("xsettingsd"))
    if (!set_xsettingsd(xsettingsd, theme, error)) return FALSE;
  // Comes last, because programs read the files again as soon as they get the message.
  tell_gtk2_programs();
  return TRUE;
}
