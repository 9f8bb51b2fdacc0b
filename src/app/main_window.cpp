/* The main window: built from its definition, registered and connected. */
#include "app/callbacks.h"
#include "app/glib_holders.h"
#include "ui/definitions/ikonel_ui.h"

// Builds the main window from the embedded interface text and shows it. Widgets are looked up by
// id while the builder lives, and those needed later are filed on the window as named object data,
// a registry that callbacks in other files read through mwindow. Filing and connecting come before
// the setup_* calls, so those find the registry filled, and the window is shown last. The two
// toolbar handlers only activate the menu item they are given, so button and menu share one path.
static GtkTargetEntry targetentries[] = {
    {const_cast<gchar *>("STRING"), 0, TARGET_STRING},
    {const_cast<gchar *>("text/plain"), 0, TARGET_STRING},
    {const_cast<gchar *>("text/uri-list"), 0, TARGET_URL},
};

GtkWidget *create_main_window(void)
{
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  GErrorPtr error;
  // g_error ends the program, so a definition that does not parse never reaches the lookups below.
  if (!gtk_builder_add_from_string(builder.get(), ikonel_ui, -1, out_ptr(error)))
    g_error("Interface Load Error:%s", error->message);
  gtk_builder_connect_signals(builder.get(), nullptr);

  mwindow = builder_widget(builder.get(), "window1");
  GtkWidget *iconview = builder_widget(builder.get(), "iconview1");
  GtkWidget *menunew = builder_widget(builder.get(), "menunew");
  GtkWidget *menuopen = builder_widget(builder.get(), "menuopen");
  GtkWidget *menusave = builder_widget(builder.get(), "menusave");
  GtkWidget *menuquit = builder_widget(builder.get(), "menuquit");
  GtkWidget *menurevert = builder_widget(builder.get(), "menurevert");
  GtkWidget *menuhelp = builder_widget(builder.get(), "menuhelp");
  GtkWidget *menuabout = builder_widget(builder.get(), "menuabout");
  GtkWidget *statusbar = builder_widget(builder.get(), "statusbar1");
  GtkWidget *toolsave = builder_widget(builder.get(), "toolsave");
  GtkWidget *toolrevert = builder_widget(builder.get(), "toolrevert");
  GObject *registry = G_OBJECT(mwindow);
  /* widgets that only their own subsystem connects, in setup_* below */
  for (const char *id :
       {"menurestore", "menuundo", "menuredo", "menureplace", "menufind", "toolreplace",
        "filterbar", "filterentry", "replacedonly", "hpaned1", "previewscroll", "previewpane",
        "messagearea", "menuquit", "menunew", "menuhelp"})
    g_object_set_data(registry, id, builder_widget(builder.get(), id));
  // All lookups must be done by now. The widgets outlive the builder: their containers hold them,
  // and GTK itself holds the toplevel window until it is destroyed.
  builder.reset();

  // Nothing is open yet. The state of menuopen also matters elsewhere: Open Recent reads it
  // through the "open" entry and stays insensitive along with it.
  for (GtkWidget *w : {menuopen, menusave, menurevert, toolsave, toolrevert})
    gtk_widget_set_sensitive(w, FALSE);

  gtk_widget_set_size_request(mwindow, 550, 410);
  gtk_window_set_title(GTK_WINDOW(mwindow), "ikonel");

  GtkIconView *view = GTK_ICON_VIEW(iconview);
  gtk_icon_view_set_item_width(view, 140);
  gtk_icon_view_set_text_column(view, C_NAME);
  gtk_icon_view_set_pixbuf_column(view, C_PIXBUF);

  gtk_drag_dest_set(iconview, GTK_DEST_DEFAULT_ALL, targetentries, G_N_ELEMENTS(targetentries),
                    GDK_ACTION_COPY);
  gtk_icon_view_enable_model_drag_dest(view, targetentries, G_N_ELEMENTS(targetentries),
                                       GDK_ACTION_COPY);

  GtkTreeModel *model = create_model();
  gtk_icon_view_set_model(view, model);
  // The view took a reference of its own, so the one from create_model passes to the window, which
  // drops it when destroyed.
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
  g_signal_connect(menurevert, "activate", G_CALLBACK(on_revert_activate), iconview);
  g_signal_connect(menuhelp, "activate", G_CALLBACK(on_help_activate), nullptr);
  g_signal_connect(menuabout, "activate", G_CALLBACK(on_about_activate), nullptr);
  // The menu item travels as user data: it is what on_toolsave_clicked activates.
  g_signal_connect(toolsave, "clicked", G_CALLBACK(on_toolsave_clicked), menusave);
  g_signal_connect(toolrevert, "clicked", G_CALLBACK(on_toolrevert_clicked), menurevert);
  g_signal_connect(iconview, "drag_data_received", G_CALLBACK(add_dropped_icon), nullptr);
  // A TRUE from delete_event keeps the window open. FALSE lets GTK destroy it, which emits
  // "destroy" and so ends the main loop through the next connection.
  g_signal_connect(mwindow, "delete_event", G_CALLBACK(delete_event), nullptr);
  g_signal_connect(mwindow, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  setup_icon_view();
  setup_unsaved_actions();
  setup_find_replace();
  setup_restore();

  gtk_widget_show_all(mwindow);
  return mwindow;
}

void on_toolsave_clicked(GtkToolButton *, gpointer user_data)
{
  gtk_widget_activate(GTK_WIDGET(user_data));
}

void on_toolrevert_clicked(GtkToolButton *, gpointer user_data)
{
  gtk_widget_activate(GTK_WIDGET(user_data));
}
