/* The tests' drag source program, driven through its standard input and output. */
#include "drag_source_client.h"

#include <cstdio>

// Plays one drag by command, starting from the point in the ready line and waiting for drag-begin
// before it heads for the target; an unreadable ready line or a drag that does not begin gives an
// empty string.
std::string drag_to(DragSource &source, int x, int y)
{
  std::string ready = source.wait_for("ready ");
  int sx = 0, sy = 0;
  if (sscanf(ready.c_str(), "ready %d %d", &sx, &sy) != 2) return "";
  source.send("move " + std::to_string(sx) + " " + std::to_string(sy));
  source.send("press");
  source.send("move " + std::to_string(sx + 20) + " " + std::to_string(sy));
  if (source.wait_for("drag-begin").empty()) return "";
  g_usleep(50 * 1000);
  source.send("move " + std::to_string(x) + " " + std::to_string(y));
  source.send("move " + std::to_string(x + 1) + " " + std::to_string(y));
  g_usleep(50 * 1000);
  source.send("release");
  return source.wait_for("drag-end ");
}
