/* A drag source for the drop tests: a small window that offers files (or a
   text) the way a file manager does, and moves the X pointer itself through
   XTest on the test's command.

   drag_source MODE X Y ITEM...
     MODE  uri         the files as "text/uri-list"
           uri+string  the files as "text/uri-list" and as "STRING"
           text        the ITEMs, joined by blanks, as "text/plain" only
     X Y   where the window goes on the screen

   Commands, one a line on standard input:
     move X Y   moves the pointer to the screen point
     press      presses button 1 where the pointer is
     release    handles every event that reached this program, then
                releases button 1 (so the drop goes to the last place
                that the destination answered for)
     sync       handles every event that reached this program, then
                prints "synced"
   Lines on standard output:
     ready X Y          the window is mapped; (X, Y) is the middle of the
                        place to press on
     drag-begin
     data-get TARGET TEXT   the data handed over (TEXT escaped)
     finished 1|0       an XdndFinished message: drop taken or refused
     drag-end 1|0       the drag is over: whether the drop succeeded */
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string mode;
std::vector<std::string> uris;
std::string plain_text;
GtkWidget *area;

void say(const std::string &line)
{
  fprintf(stdout, "%s\n", line.c_str());
  fflush(stdout);
}

Display *xdisplay()
{
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

void handle_pending_events()
{
  gdk_display_sync(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration();
}

GdkFilterReturn watch_finished(GdkXEvent *xevent, GdkEvent *, gpointer)
{
  XEvent *event = static_cast<XEvent *>(xevent);
  if (event->type == ClientMessage &&
      event->xclient.message_type == gdk_x11_get_xatom_by_name("XdndFinished"))
    say(event->xclient.data.l[1] ? "finished 1" : "finished 0");
  return GDK_FILTER_CONTINUE;
}

void on_drag_begin(GtkWidget *, GdkDragContext *, gpointer)
{
  say("drag-begin");
}

void on_drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *seldata, guint, guint,
                      gpointer)
{
  GdkAtom target = gtk_selection_data_get_target(seldata);
  gchar *name = gdk_atom_name(target);
  std::string list;
  for (const std::string &uri : uris) list += uri + "\r\n";
  if (mode == "text") {
    gtk_selection_data_set(seldata, target, 8, reinterpret_cast<const guchar *>(plain_text.data()),
                           plain_text.size());
  } else if (strcmp(name, "text/uri-list") == 0) {
    std::vector<gchar *> list_uris;
    for (const std::string &uri : uris) list_uris.push_back(const_cast<gchar *>(uri.c_str()));
    list_uris.push_back(nullptr);
    gtk_selection_data_set_uris(seldata, list_uris.data());
  } else {
    gtk_selection_data_set_text(seldata, list.c_str(), -1);
  }
  const guchar *data = gtk_selection_data_get_data(seldata);
  std::string sent(data ? reinterpret_cast<const char *>(data) : "",
                   std::max(gtk_selection_data_get_length(seldata), 0));
  gchar *escaped = g_strescape(sent.c_str(), nullptr);
  say(std::string("data-get ") + name + " " + escaped);
  g_free(escaped);
  g_free(name);
}

void on_drag_end(GtkWidget *, GdkDragContext *context, gpointer)
{
  say(gdk_drag_drop_succeeded(context) ? "drag-end 1" : "drag-end 0");
}

gboolean on_map_event(GtkWidget *, GdkEvent *, gpointer)
{
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(area), &x, &y);
  GtkAllocation box;
  gtk_widget_get_allocation(area, &box);
  say("ready " + std::to_string(x + box.width / 2) + " " + std::to_string(y + box.height / 2));
  return FALSE;
}

gboolean on_command(GIOChannel *channel, GIOCondition, gpointer)
{
  gchar *line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return FALSE;
  }
  int x = 0, y = 0;
  if (sscanf(line, "move %d %d", &x, &y) == 2) {
    XTestFakeMotionEvent(xdisplay(), -1, x, y, CurrentTime);
  } else if (strncmp(line, "press", 5) == 0) {
    XTestFakeButtonEvent(xdisplay(), 1, True, CurrentTime);
  } else if (strncmp(line, "release", 7) == 0) {
    handle_pending_events();
    XTestFakeButtonEvent(xdisplay(), 1, False, CurrentTime);
  } else if (strncmp(line, "sync", 4) == 0) {
    handle_pending_events();
    say("synced");
  }
  XFlush(xdisplay());
  g_free(line);
  return TRUE;
}

}  // namespace

int main(int argc, char **argv)
{
  gtk_init(&argc, &argv);
  if (argc < 5) {
    fprintf(stderr, "usage: %s uri|uri+string|text X Y ITEM...\n", argv[0]);
    return 2;
  }
  mode = argv[1];
  for (int i = 4; i < argc; i++) {
    if (mode == "text") {
      plain_text += (plain_text.empty() ? "" : " ") + std::string(argv[i]);
      continue;
    }
    gchar *uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    uris.push_back(uri);
    g_free(uri);
  }

  static GtkTargetEntry uri_list[] = {{const_cast<gchar *>("text/uri-list"), 0, 0},
                                      {const_cast<gchar *>("STRING"), 0, 1}};
  static GtkTargetEntry plain[] = {{const_cast<gchar *>("text/plain"), 0, 0}};

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  area = gtk_event_box_new();
  gtk_widget_set_size_request(area, 160, 100);
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag source"));
  gtk_container_add(GTK_CONTAINER(window), area);
  if (mode == "text")
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, plain, 1, GDK_ACTION_COPY);
  else
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, uri_list, mode == "uri" ? 1 : 2, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gdk_window_add_filter(nullptr, watch_finished, nullptr);

  GIOChannel *input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_command, nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
