/* File > Open Recent. */
#include "app/recent.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "app/callbacks.h"
#include "app/settings.h"
#include "util/glib_holders.h"

namespace {

// Keeps a short, newest-first list of theme and context pairs under one settings key and offers it
// as a submenu. encode turns a pair into one string and decode reads it back; recent_add puts a
// pair in front, and recent_contexts_present also drops themes that are gone. The menu is rebuilt
// from the settings each time File opens, so the stored list is the one source and the items hold
// only copies.
const char RECENT_KEY[] = "recent";

/* "file:///usr/share/icons/Papirus#Places": the URI keeps any folder name
   (and a ';') intact in the settings file; the context is its fragment. */
std::string encode(const RecentContext &pair)
{
  GCharPtr uri(g_filename_to_uri(pair.theme.c_str(), nullptr, nullptr));
  GCharPtr context(g_uri_escape_string(pair.context.c_str(), nullptr, FALSE));
  // A folder that is not an absolute path has no URI; the empty string tells store to leave the
  // pair out.
  return uri ? std::string(uri.get()) + "#" + context.get() : std::string();
}

bool decode(const std::string &entry, RecentContext &pair)
{
  // The first '#' is the separator, because encode writes one inside a folder name or a context as
  // %23.
  size_t hash = entry.find('#');
  if (hash == std::string::npos) return false;
  GCharPtr theme(g_filename_from_uri(entry.substr(0, hash).c_str(), nullptr, nullptr));
  GCharPtr context(g_uri_unescape_string(entry.substr(hash + 1).c_str(), nullptr));
  // An entry that does not decode, or whose context is empty, is refused before pair is touched.
  if (!theme || !context || !*context.get()) return false;
  pair = {theme.get(), context.get()};
  return true;
}

void store(const std::vector<RecentContext> &pairs)
{
  std::vector<std::string> entries;
  for (const RecentContext &pair : pairs) {
    std::string entry = encode(pair);
    if (!entry.empty()) entries.push_back(entry);
  }
  setting_set_list(RECENT_KEY, entries);
}

bool theme_is_there(const std::string &theme)
{
  GCharPtr index(g_build_filename(theme.c_str(), "index.theme", nullptr));
  return g_file_test(index.get(), G_FILE_TEST_IS_REGULAR);
}

void on_recent_item_activate(GtkMenuItem *item, gpointer)
{
  const auto *pair = static_cast<const RecentContext *>(g_object_get_data(G_OBJECT(item), "pair"));
  if (pair) open_theme_context(pair->theme, pair->context);
}

/* A text shown with a mnemonic of its own in front: its underscores are doubled. */
std::string without_mnemonics(const std::string &text)
{
  std::string out;
  // "a_b" becomes "a__b", which GTK shows as "a_b". Going byte by byte is fine in UTF-8, where '_'
  // is never part of a longer character.
  for (char c : text) out += c == '_' ? std::string("__") : std::string(1, c);
  return out;
}

/* "_1 Papirus · Places", numbered for the keyboard (the tenth is 1_0); the
   folder is in the tooltip, for themes of one name. */
GtkWidget *recent_item(const RecentContext &pair, size_t number)
{
  GCharPtr theme(g_filename_display_basename(pair.theme.c_str()));
  const std::string digits = std::to_string(number);
  // The underscore goes before the last digit: 3 gives "_3" and 10 gives "1_0".
  const std::string mnemonic = digits.substr(0, digits.size() - 1) + "_" + digits.back();
  std::string label =
      mnemonic + " " + without_mnemonics(std::string(theme.get()) + " \xc2\xb7 " + pair.context);
  GtkWidget *item = gtk_menu_item_new_with_mnemonic(label.c_str());
  GCharPtr folder(g_filename_display_name(pair.theme.c_str()));
  gtk_widget_set_tooltip_text(item, folder.get());
  // The item owns this copy, which on_recent_item_activate reads, and frees it when the item is
  // destroyed.
  g_object_set_data_full(G_OBJECT(item), "pair", new RecentContext(pair),
                         [](gpointer data) { delete static_cast<RecentContext *>(data); });
  g_signal_connect(item, "activate", G_CALLBACK(on_recent_item_activate), nullptr);
  return item;
}

/* The list is read afresh as the File menu opens: another run may have
   added to it, and a theme may have gone since. */
void on_file_menu_activate(GtkMenuItem *, gpointer user_data)
{
  GtkWidget *recent = GTK_WIDGET(user_data);
  GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(recent));
  // GTK returns a new list, so destroying the children while walking it is allowed; only the list
  // itself is left to free.
  GList *old = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(old);
  std::vector<RecentContext> pairs = recent_contexts_present();
  for (size_t i = 0; i < pairs.size(); ++i)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), recent_item(pairs[i], i + 1));
  if (!pairs.empty()) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    GtkWidget *clear = gtk_menu_item_new_with_mnemonic("_Clear List");
    // This empties the stored list only; the items shown go at the next rebuild.
    g_signal_connect(clear, "activate", G_CALLBACK(+[](GtkMenuItem *, gpointer) { store({}); }),
                     nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), clear);
  }
  gtk_widget_show_all(menu);
  /* a context is opened only once the method is chosen, as File > Open */
  GtkWidget *open = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "open"));
  gtk_widget_set_sensitive(recent, !pairs.empty() && gtk_widget_get_sensitive(open));
}

}  // namespace

std::vector<RecentContext> recent_contexts(void)
{
  std::vector<RecentContext> pairs;
  for (const std::string &entry : setting_get_list(RECENT_KEY)) {
    RecentContext pair;
    // find keeps the first of equal entries, which is the newest one.
    if (decode(entry, pair) && std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
      pairs.push_back(pair);
  }
  // The limit holds on reading too, for a file that lists more than recent_add would keep.
  if (pairs.size() > RECENT_LIMIT) pairs.resize(RECENT_LIMIT);
  return pairs;
}

void recent_add(const std::string &theme, const std::string &context)
{
  if (theme.empty() || context.empty()) return;
  RecentContext pair{theme, context};
  std::vector<RecentContext> pairs = recent_contexts();
  if (!pairs.empty() && pairs.front() == pair) return; /* the settings stay as they are */
  // Taking the old place out first makes this a move to the front: adding C to A, B, C gives C, A,
  // B.
  pairs.erase(std::remove(pairs.begin(), pairs.end(), pair), pairs.end());
  pairs.insert(pairs.begin(), pair);
  if (pairs.size() > RECENT_LIMIT) pairs.resize(RECENT_LIMIT);
  store(pairs);
}

std::vector<RecentContext> recent_contexts_present(void)
{
  std::vector<RecentContext> pairs = recent_contexts();
  auto gone = std::remove_if(pairs.begin(), pairs.end(),
                             [](const RecentContext &pair) { return !theme_is_there(pair.theme); });
  // With nothing gone the settings file is not rewritten, which matters as this runs each time the
  // File menu opens.
  if (gone == pairs.end()) return pairs;
  pairs.erase(gone, pairs.end());
  store(pairs);
  return pairs;
}

void setup_recent_menu(void)
{
  GtkWidget *file = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "menufile"));
  GtkWidget *recent = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "menurecent"));
  g_signal_connect(file, "activate", G_CALLBACK(on_file_menu_activate), recent);
  // A first fill, so the submenu and its sensitivity are right before File is ever opened. The
  // handler ignores its item, hence the nullptr.
  on_file_menu_activate(nullptr, recent);
}
