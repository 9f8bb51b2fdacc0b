/* The main window: built from its definition, registered and connected. */
#include <gdk/gdkkeysyms.h>

#include <algorithm>

#include "app/callbacks.h"
#include "app/recent.h"
#include "app/settings.h"
#include "icons/view_zoom.h"
#include "ui/definitions/ikonel_ui.h"
#include "ui/dialog_keys.h"
#include "ui/screen_scale.h"
#include "util/glib_holders.h"

namespace {

// Builds the one main window from its definition and wires it to handlers that mostly live
// elsewhere. create_main_window takes the widgets from the builder, files them by name as object
// data on the window, connects the signals, and only then calls the setup functions, which find
// their widgets under those names. The helpers before it keep the window's size between runs, fit
// the item width to the font, and hide icon tooltips while another window stands on top. State
// that must last as long as the window is attached to it and freed with it.
const int DEFAULT_WIDTH = 900, DEFAULT_HEIGHT = 650;
const int ICON_ITEM_WIDTH = 140;
/* names of this many characters fit an item whatever the font size */
const int ICON_ITEM_CHARS = 18;
const char WIDTH_KEY[] = "window_width", HEIGHT_KEY[] = "window_height";
/* a resize is remembered once the user has stopped for this long */
const guint REMEMBER_SIZE_DELAY_MS = 500;

// The id names the menu item in the interface definition; an item may appear in several rows, as
// each row adds one more key to it.
struct MenuAccelerator {
  const char *id;
  guint key;
  GdkModifierType modifiers;
};

/* Ctrl+S stays on the Save tool button, as the definition binds it. */
const MenuAccelerator menu_accelerators[] = {
    {"menunew", GDK_KEY_n, GDK_CONTROL_MASK},
    {"menuopen", GDK_KEY_o, GDK_CONTROL_MASK},
    {"menuclose", GDK_KEY_w, GDK_CONTROL_MASK},
    {"menuquit", GDK_KEY_q, GDK_CONTROL_MASK},
    {"menufind", GDK_KEY_f, GDK_CONTROL_MASK},
    {"menuundo", GDK_KEY_z, GDK_CONTROL_MASK},
    {"menuredo", GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
    {"menuselectall", GDK_KEY_a, GDK_CONTROL_MASK},
    {"menuselectnone", GDK_KEY_a, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
    {"menureplace", GDK_KEY_r, GDK_CONTROL_MASK},
    {"menurevert", GDK_KEY_r, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
    {"menurecolour", GDK_KEY_c, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
    {"menuhelp", GDK_KEY_F1, GdkModifierType(0)},
    {"menuzoomin", GDK_KEY_plus, GDK_CONTROL_MASK},
    {"menuzoomout", GDK_KEY_minus, GDK_CONTROL_MASK},
    {"menuzoomnormal", GDK_KEY_0, GDK_CONTROL_MASK},
};

/* The same zoom by the keys that type them without Shift and on the keypad. */
const MenuAccelerator hidden_accelerators[] = {
    {"menuzoomin", GDK_KEY_equal, GDK_CONTROL_MASK},
    {"menuzoomin", GDK_KEY_KP_Add, GDK_CONTROL_MASK},
    {"menuzoomout", GDK_KEY_KP_Subtract, GDK_CONTROL_MASK},
    {"menuzoomnormal", GDK_KEY_KP_0, GDK_CONTROL_MASK},
};

/* The builder made the window's one accelerator group for Ctrl+S; the menu
   items join it.  A menu item's accelerator acts only while it is sensitive. */
void add_menu_accelerators(GtkBuilder *builder, GtkWidget *toolsave, GtkWidget *menusave)
{
  // The list belongs to GTK and must not be freed here.
  GSList *groups = gtk_accel_groups_from_object(G_OBJECT(mwindow));
  GtkAccelGroup *group = groups ? GTK_ACCEL_GROUP(groups->data) : nullptr;
  if (!group) {
    group = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(mwindow), group);
    // The window holds a reference of its own by now, so ours is given up.
    g_object_unref(group);
  }
  for (const MenuAccelerator &a : menu_accelerators)
    gtk_widget_add_accelerator(builder_widget(builder, a.id), "activate", group, a.key, a.modifiers,
                               GTK_ACCEL_VISIBLE);
  // Without GTK_ACCEL_VISIBLE the key works but is not shown, so the menu label keeps the key from
  // the first table.
  for (const MenuAccelerator &a : hidden_accelerators)
    gtk_widget_add_accelerator(builder_widget(builder, a.id), "activate", group, a.key, a.modifiers,
                               GtkAccelFlags(0));
  /* File > Save shows the tool button's Ctrl+S */
  GList *closures = gtk_widget_list_accel_closures(toolsave);
  GtkWidget *label = gtk_bin_get_child(GTK_BIN(menusave));
  if (closures && GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel_closure(GTK_ACCEL_LABEL(label),
                                      static_cast<GClosure *>(closures->data));
  // Only the list is ours; the closures stay with the widget.
  g_list_free(closures);
}

/* The window's last size, written once a resize has settled. */
struct RememberedSize {
  // The size last seen, which may not be written yet. The configure handler and the timeout share
  // this object, and the window owns it.
  int width = 0, height = 0;
  guint timeout = 0;
  ~RememberedSize()
  {
    // A timeout left running would call write_window_size with a freed pointer.
    if (timeout) g_source_remove(timeout);
  }
};

gboolean write_window_size(gpointer data)
{
  RememberedSize *size = static_cast<RememberedSize *>(data);
  // Returning FALSE ends this source, so its id is forgotten first; otherwise the next resize
  // would try to remove a source that is gone.
  size->timeout = 0;
  setting_set(WIDTH_KEY, std::to_string(size->width));
  setting_set(HEIGHT_KEY, std::to_string(size->height));
  return FALSE;
}

gboolean on_window1_configure_event(GtkWidget *widget, GdkEventConfigure *, gpointer data)
{
  RememberedSize *size = static_cast<RememberedSize *>(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  // Configure events also come when the window is only moved; with the size unchanged nothing is
  // scheduled.
  if (width == size->width && height == size->height) return FALSE;
  size->width = width;
  size->height = height;
  // Each change starts the wait afresh, so dragging an edge through fifty sizes writes the
  // settings once, 500 ms after the last of them.
  if (size->timeout) g_source_remove(size->timeout);
  size->timeout = g_timeout_add(REMEMBER_SIZE_DELAY_MS, write_window_size, size);
  return FALSE;
}

int remembered(const char *key, int fallback, int smallest)
{
  std::optional<std::string> value = setting_get(key);
  // atoi gives 0 for text that is no number, which is below the smallest size and so takes the
  // fallback, as a missing value does. A stored width of 300 with a smallest of 550 is refused the
  // same way.
  int number = value ? atoi(value->c_str()) : 0;
  return number >= smallest ? number : fallback;
}

void restore_window_size(void)
{
  auto *size = new RememberedSize;
  /* the first size grows with the text, within the screen */
  const double scale = font_scale(mwindow);
  GdkScreen *screen = gtk_widget_get_screen(mwindow);
  // With a scale of 1.5 on a screen 1920 wide, 1350 is under the limit of 1728 and is taken; with
  // a scale of 2 on one 1280 wide, 1800 is cut to 1152.
  const int width = std::min(int(DEFAULT_WIDTH * scale), gdk_screen_get_width(screen) * 9 / 10);
  const int height = std::min(int(DEFAULT_HEIGHT * scale), gdk_screen_get_height(screen) * 9 / 10);
  // The smallest values, 550 and 410, are those create_main_window requests as the window's
  // minimum; change them together.
  size->width = remembered(WIDTH_KEY, std::max(width, DEFAULT_WIDTH), 550);
  size->height = remembered(HEIGHT_KEY, std::max(height, DEFAULT_HEIGHT), 410);
  gtk_window_set_default_size(GTK_WINDOW(mwindow), size->width, size->height);
  // The window frees the size when it is destroyed, and the destructor then cancels a pending
  // write.
  g_object_set_data_full(G_OBJECT(mwindow), "remembered-size", size,
                         [](gpointer data) { delete static_cast<RememberedSize *>(data); });
  // Connected after the size is filled in, so a first configure event with just that size writes
  // nothing.
  g_signal_connect(mwindow, "configure-event", G_CALLBACK(on_window1_configure_event), size);
}

/* Items widen with the font (a large font or a high dpi) so names are not cut. */
void on_iconview1_style_set(GtkWidget *widget, GtkStyle *, gpointer)
{
  PangoContext *context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics *metrics = pango_context_get_metrics(
      context, gtk_widget_get_style(widget)->font_desc, pango_context_get_language(context));
  // Pango measures in its own units, so the width is turned into pixels. At 7 pixels a character,
  // 18 characters need 126 and the item keeps its 140; at 10 they need 180 and the item widens.
  int char_width = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics));
  pango_font_metrics_unref(metrics);
  gtk_icon_view_set_item_width(GTK_ICON_VIEW(widget),
                               std::max(ICON_ITEM_WIDTH, ICON_ITEM_CHARS * char_width));
}

/* Enter (or a double click) on an icon replaces it through the file chooser. */
void on_iconview1_item_activated(GtkIconView *, GtkTreePath *, gpointer user_data)
{
  // The user data is the Replace menu item, so this path runs the same handler as the menu and
  // does nothing while the item is insensitive.
  if (gtk_widget_is_sensitive(GTK_WIDGET(user_data))) gtk_widget_activate(GTK_WIDGET(user_data));
}

/* An icon's tooltip would stay above a dialog opened under it: the view shows
   none while a window of the program stands on the main window. */
bool dialog_on_top(GtkWidget *going)
{
  bool found = false;
  GList *windows = gtk_window_list_toplevels();
  for (GList *l = windows; l && !found; l = l->next) {
    GtkWidget *window = GTK_WIDGET(l->data);
    // The window being unmapped is left out whatever its mapped flag says at this moment, so that
    // it does not count as covering the main window.
    found = window != going && gtk_widget_get_mapped(window) &&
            gtk_window_get_transient_for(GTK_WINDOW(window)) == GTK_WINDOW(mwindow);
  }
  // The list is a copy to be freed, but its windows are not referenced by it.
  g_list_free(windows);
  return found;
}

/* A window that asks something (Open, Save, New, Recolour, Restore, a
   chooser) stands on the main window: nothing reaches the main window then. */
bool asking_window_up(void)
{
  bool found = false;
  GList *windows = gtk_window_list_toplevels();
  for (GList *l = windows; l && !found; l = l->next) {
    GtkWindow *window = GTK_WINDOW(l->data);
    // Unlike dialog_on_top, this asks for a modal window: one that is not modal hides the tooltips
    // but does not stop a drop.
    found = gtk_widget_get_mapped(GTK_WIDGET(window)) && gtk_window_get_modal(window) &&
            gtk_window_get_transient_for(window) == GTK_WINDOW(mwindow);
  }
  g_list_free(windows);
  return found;
}

// An emission hook, called for each widget in the program that is mapped or unmapped, so it first
// discards everything but windows standing on the main window. It must return TRUE on every path,
// since FALSE would remove the hook for good.
gboolean on_window_map_or_unmap(GSignalInvocationHint *hint, guint, const GValue *values, gpointer)
{
  // The first value of an emission is the object that sent the signal.
  GObject *object = static_cast<GObject *>(g_value_get_object(&values[0]));
  if (!mwindow || !GTK_IS_WINDOW(object)) return TRUE;
  GtkWindow *window = GTK_WINDOW(object);
  if (gtk_window_get_transient_for(window) != GTK_WINDOW(mwindow)) return TRUE;
  const bool mapping = hint->signal_id == g_signal_lookup("map", GTK_TYPE_WIDGET);
  // A window being mapped covers the view by itself; after an unmap, another window may still be
  // up. With two dialogs open, closing one leaves the tooltips off.
  const bool covered = mapping || dialog_on_top(GTK_WIDGET(window));
  GtkWidget *view = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(mwindow), "iconview"));
  if (!view) return TRUE;
  gtk_widget_set_has_tooltip(view, !covered);
  // Switching tooltips off does not by itself take away one already showing; a new query makes GTK
  // look again and hide it.
  if (covered) gtk_tooltip_trigger_tooltip_query(gtk_widget_get_display(view));
  return TRUE;
}

// Ties the two hooks to the main window's life. Hooks are global to the signal and not bound to an
// object, so they would go on running after the window is gone unless they were removed by these
// ids.
struct DialogWatch {
  gulong map = 0, unmap = 0;
  DialogWatch()
  {
    map = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0,
                                     on_window_map_or_unmap, nullptr, nullptr);
    unmap = g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0,
                                       on_window_map_or_unmap, nullptr, nullptr);
  }
  ~DialogWatch()
  {
    g_signal_remove_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), map);
    g_signal_remove_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), unmap);
  }
};

}  // namespace

// The last field of an entry is handed to the data handler, which can tell plain text from a list
// of URIs by it.
static GtkTargetEntry targetentries[] = {
    {const_cast<gchar *>("STRING"), 0, TARGET_STRING},
    {const_cast<gchar *>("text/plain"), 0, TARGET_STRING},
    {const_cast<gchar *>("text/uri-list"), 0, TARGET_URL},
};

/* The view shows the store through a filter, which takes no rows: the drop's
   data is asked for here and goes to add_dropped_icon, never to the model. */
static gboolean on_iconview_drag_drop(GtkWidget *widget, GdkDragContext *context, gint, gint,
                                      guint time, gpointer)
{
  // Keeps the icon view's own drag-drop handler from running, as that one would try to drop into
  // the model.
  g_signal_stop_emission_by_name(widget, "drag-drop");
  /* a drop, unlike a key, passes the grab of a modal window */
  if (asking_window_up()) {
    // The source is told that the drop failed and that it should delete nothing; without this call
    // it would go on waiting.
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
  if (target == GDK_NONE) return FALSE;
  // The data arrives later, through the drag_data_received signal connected in create_main_window.
  gtk_drag_get_data(widget, context, target, time);
  return TRUE;
}

// Order matters here: the widgets are fetched while the builder lives, filed on the window before
// the setup functions run, and shown last.
GtkWidget *create_main_window(void)
{
  follow_screen_scale();
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  GErrorPtr error;
  // The definition is compiled in, so a failure to load it is a fault of the program; g_error
  // prints the message and aborts.
  if (!gtk_builder_add_from_string(builder.get(), ikonel_ui, -1, out_ptr(error)))
    g_error("Interface Load Error:%s", error->message);
  gtk_builder_connect_signals(builder.get(), nullptr);

  /* before anything reads them, so that the first read finds what is wrong */
  std::optional<SettingsProblem> unreadable_settings = settings_problem();
  mwindow = builder_widget(builder.get(), "window1");
  GtkWidget *iconview = builder_widget(builder.get(), "iconview1");
  GtkWidget *menunew = builder_widget(builder.get(), "menunew");
  GtkWidget *menuopen = builder_widget(builder.get(), "menuopen");
  GtkWidget *menusave = builder_widget(builder.get(), "menusave");
  GtkWidget *menuquit = builder_widget(builder.get(), "menuquit");
  GtkWidget *menuclose = builder_widget(builder.get(), "menuclose");
  GtkWidget *menurevert = builder_widget(builder.get(), "menurevert");
  GtkWidget *menuhelp = builder_widget(builder.get(), "menuhelp");
  GtkWidget *menuabout = builder_widget(builder.get(), "menuabout");
  GtkWidget *statusbar = builder_widget(builder.get(), "statusbar1");
  GtkWidget *toolsave = builder_widget(builder.get(), "toolsave");
  GtkWidget *toolrevert = builder_widget(builder.get(), "toolrevert");
  GtkWidget *menureplace = builder_widget(builder.get(), "menureplace");
  // The window's object data serves as a table of widgets by name. It holds plain pointers without
  // references, valid as long as the widgets are in the window.
  GObject *registry = G_OBJECT(mwindow);
  /* widgets that only their own subsystem connects, in setup_* below */
  for (const char *id :
       {"menurestore",   "menuundo",       "menuredo",       "menureplace",    "menurecolour",
        "menufind",      "toolreplace",    "filterbar",      "filterentry",    "replacedonly",
        "hpaned1",       "previewscroll",  "previewpane",    "messagearea",    "menuquit",
        "menunew",       "menuhelp",       "menurecent",     "menusaverecipe", "menuopenrecipe",
        "menuselectall", "menuselectnone", "menuuseastheme", "menumythemes"})
    g_object_set_data(registry, id, builder_widget(builder.get(), id));
  for (const char *id : {"menuzoomin", "menuzoomout", "menuzoomnormal"})
    g_object_set_data(registry, id, builder_widget(builder.get(), id));
  g_object_set_data(registry, "menufile", builder_widget(builder.get(), "menuitem1"));
  g_object_set_data(registry, "toolbar", builder_widget(builder.get(), "toolbar1"));
  add_menu_accelerators(builder.get(), toolsave, menusave);
  // The widgets live on in the window's hierarchy; from here they are reached through the local
  // pointers or the window's table.
  builder.reset();

  for (GtkWidget *w : {menuopen, menusave, menurevert, toolsave, toolrevert})
    gtk_widget_set_sensitive(w, FALSE);

  gtk_widget_set_size_request(mwindow, 550, 410);
  gtk_window_set_title(GTK_WINDOW(mwindow), "ikonel");
  restore_window_size();

  GtkIconView *view = GTK_ICON_VIEW(iconview);
  // Only a starting width; the style-set handler replaces it once the view has its font, and again
  // whenever the style changes.
  gtk_icon_view_set_item_width(view, ICON_ITEM_WIDTH);
  g_signal_connect(iconview, "style-set", G_CALLBACK(on_iconview1_style_set), nullptr);
  gtk_icon_view_set_text_column(view, C_NAME);
  gtk_icon_view_set_pixbuf_column(view, C_PIXBUF);

  gtk_drag_dest_set(iconview, GTK_DEST_DEFAULT_ALL, targetentries, G_N_ELEMENTS(targetentries),
                    GDK_ACTION_COPY);
  gtk_icon_view_enable_model_drag_dest(view, targetentries, G_N_ELEMENTS(targetentries),
                                       GDK_ACTION_COPY);

  GtkTreeModel *model = create_model();
  gtk_icon_view_set_model(view, model);
  // The view takes its own reference to the model; the one from create_model passes to the window,
  // which releases it at its end.
  g_object_set_data_full(G_OBJECT(mwindow), "iconstore", model, g_object_unref);

  g_object_set_data(registry, "iconview", iconview);
  g_object_set_data(registry, "statusbar", statusbar);
  g_object_set_data(registry, "open", menuopen);
  g_object_set_data(registry, "save", menusave);
  g_object_set_data(registry, "revert", menurevert);
  g_object_set_data(registry, "toolsave", toolsave);
  g_object_set_data(registry, "toolrevert", toolrevert);

  g_signal_connect(menunew, "activate", G_CALLBACK(on_new_activate), nullptr);
  g_signal_connect(menuopen, "activate", G_CALLBACK(on_open_activate), nullptr);
  g_signal_connect(menusave, "activate", G_CALLBACK(on_save_activate), nullptr);
  g_signal_connect(menuquit, "activate", G_CALLBACK(on_quit_activate), nullptr);
  g_signal_connect(menuclose, "activate", G_CALLBACK(on_close_activate), nullptr);
  g_signal_connect(menurevert, "activate", G_CALLBACK(on_revert_activate), iconview);
  g_signal_connect(menuhelp, "activate", G_CALLBACK(on_help_activate), nullptr);
  g_signal_connect(menuabout, "activate", G_CALLBACK(on_about_activate), nullptr);
  // The tool buttons get their menu items as user data and activate those, so saving and reverting
  // each have a single route, whichever widget is used.
  g_signal_connect(toolsave, "clicked", G_CALLBACK(on_toolsave_clicked), menusave);
  g_signal_connect(toolrevert, "clicked", G_CALLBACK(on_toolrevert_clicked), menurevert);
  g_signal_connect(iconview, "drag_data_received", G_CALLBACK(add_dropped_icon), nullptr);
  g_signal_connect(iconview, "drag-drop", G_CALLBACK(on_iconview_drag_drop), nullptr);
  g_signal_connect(iconview, "item-activated", G_CALLBACK(on_iconview1_item_activated),
                   menureplace);
  // delete_event comes when the user asks to close and can still be refused; destroy comes when
  // the window is really going, and ends gtk_main.
  g_signal_connect(mwindow, "delete_event", G_CALLBACK(delete_event), nullptr);
  g_signal_connect(mwindow, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // These come after the table is filled, as they look up their widgets there; a widget added for
  // one of them must be filed above this point.
  setup_icon_view();
  setup_view_zoom();
  setup_unsaved_actions();
  setup_selection();
  setup_my_icon_theme();
  setup_my_themes();
  setup_find_replace();
  setup_restore();
  setup_recolour();
  setup_recent_menu();
  setup_recipe_files();
  // The hooks also look up "iconview" in the table, so they are installed once it is there.
  g_object_set_data_full(G_OBJECT(mwindow), "dialogwatch", new DialogWatch,
                         [](gpointer data) { delete static_cast<DialogWatch *>(data); });

  gtk_widget_show_all(mwindow);
  update_status();
  // The problem was noted before the window existed and is told only now, with the window on
  // screen.
  if (unreadable_settings)
    report_warning(unreadable_settings->headline, {unreadable_settings->detail});
  return mwindow;
}

/* File > Close closes the one window as the window manager's close does:
   the same question about unsaved icons, then the program ends. */
void on_close_activate(GtkMenuItem *, gpointer)
{
  close_window(mwindow);
}

void on_toolsave_clicked(GtkToolButton *, gpointer user_data)
{
  // Activating the menu item emits its "activate" signal, so on_save_activate runs just as it does
  // from the File menu.
  gtk_widget_activate(GTK_WIDGET(user_data));
}

void on_toolrevert_clicked(GtkToolButton *, gpointer user_data)
{
  // Reaches on_revert_activate through the menu item, which also supplies the icon view as that
  // handler's user data.
  gtk_widget_activate(GTK_WIDGET(user_data));
}
