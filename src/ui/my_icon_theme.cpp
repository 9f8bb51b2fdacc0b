/* File > Use as My Icon Theme, and the button of the save's bar: a theme
   the user made becomes the desktop's icon theme, and Undo sets back the one
   before. */
#include <string>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "io/desktop_theme.h"
#include "theme/index_writer.h"
#include "util/glib_holders.h"

namespace {

const char STEP_NAME[] = "Use as My Icon Theme";

/* The theme the menu item acts on: the one saved last, or else the theme on
   view when this program made it. */
std::string my_theme(void)
{
  const char *saved = static_cast<const char *>(g_object_get_data(G_OBJECT(mwindow), "mytheme"));
  if (saved) return saved;
  const LoadedContext &loaded = loaded_context();
  const std::string &theme = loaded.own_theme.empty() ? loaded.theme : loaded.own_theme;
  return !theme.empty() && theme_written_from(theme) ? theme : std::string();
}

void follow_my_theme(void)
{
  set_widget_state("menuuseastheme", !my_theme().empty());
}

std::string shown(const std::string &theme)
{
  return "\u201c" + theme_display_name(theme) + "\u201d";
}

/* The desktop's theme set to name (empty: none of ours); FALSE with a bar. */
bool set_theme(const std::string &name, const std::string &said)
{
  GErrorPtr error;
  if (set_desktop_icon_theme(name, out_ptr(error))) {
    report_done(said);
    return true;
  }
  report_failure("The desktop's icon theme could not be set", {error->message});
  return false;
}

void on_useastheme_activate(GtkMenuItem *, gpointer)
{
  std::string theme = my_theme();
  if (!theme.empty()) use_as_my_icon_theme(theme);
}

void on_menufile_activate(GtkMenuItem *, gpointer)
{
  follow_my_theme();
}

}  // namespace

void use_as_my_icon_theme(const std::string &folder)
{
  GCharPtr base(g_path_get_basename(folder.c_str()));
  const std::string name = base.get();
  const std::string before = desktop_icon_theme();
  if (before == name) {
    report_done(shown(folder) + " is your icon theme already");
    return;
  }
  const std::string place = desktop_theme_place();
  const std::string now =
      "Your desktop shows the icons of " + shown(folder) + " (in " + place + ")";
  if (!set_theme(name, now)) return;
  const std::string back = before.empty()
                               ? "Your desktop shows its own icon theme again"
                               : "Your desktop shows the icons of \u201c" + before + "\u201d again";
  record_step(
      STEP_NAME, [before, back] { return set_theme(before, back); },
      [name, now] { return set_theme(name, now); });
}

void remember_my_theme(const std::string &folder)
{
  g_object_set_data_full(G_OBJECT(mwindow), "mytheme", g_strdup(folder.c_str()), g_free);
  follow_my_theme();
}

BarChoice my_theme_choice(const std::string &folder)
{
  return {"_Use as My Icon Theme", [folder] { use_as_my_icon_theme(folder); }};
}

void setup_my_icon_theme(void)
{
  GObject *registry = G_OBJECT(mwindow);
  g_signal_connect(g_object_get_data(registry, "menuuseastheme"), "activate",
                   G_CALLBACK(on_useastheme_activate), nullptr);
  g_signal_connect(g_object_get_data(registry, "menufile"), "activate",
                   G_CALLBACK(on_menufile_activate), nullptr);
  follow_my_theme();
}
