/* File > Open Recent: the theme and context pairs opened last, kept in the
   settings file. */
#ifndef IKONEL_APP_RECENT_H
#define IKONEL_APP_RECENT_H

#include <cstddef>
#include <string>
#include <vector>

struct RecentContext {
  std::string theme;   /* the theme's folder */
  std::string context; /* as its index.theme names it */
  bool operator==(const RecentContext &other) const
  {
    return theme == other.theme && context == other.context;
  }
};

constexpr size_t RECENT_LIMIT = 10;

/* The pairs as stored, newest first. */
std::vector<RecentContext> recent_contexts(void);
/* Puts the pair first (once), keeping at most RECENT_LIMIT. */
void recent_add(const std::string &theme, const std::string &context);
/* recent_contexts without the pairs whose theme folder has no index.theme any
   more; those are forgotten. */
std::vector<RecentContext> recent_contexts_present(void);

/* Fills File > Open Recent each time the File menu opens. */
void setup_recent_menu(void);

#endif
