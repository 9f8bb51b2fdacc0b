/* The two writers as File > Save and the Save window run them. */
#ifndef IKONEL_SAVE_WRITERS_H
#define IKONEL_SAVE_WRITERS_H

#include <functional>
#include <string>

#include "save/save_run.h"

/* Method Two: TRUE when every replaced icon was written. */
bool save_method_two(void);

/* Method One into savedir from current_theme, as a theme called name. */
bool save_method_one(const std::string &name);

/* Tells the desktop that the theme folder where changed, and gives the one
   bar that says how the save went; TRUE when it counts as saved. */
bool report_save(const SaveRun &run, const std::string &where, const std::string &note);

/* path with the home folder shown as "~". */
std::string home_relative(const std::string &path);

/* Why Method One may not save into destination from the theme reference,
   empty when it may: never into the reference or a folder of it, nor into a
   folder of the reference's own folder name (the desktop would take the two
   for one theme, and the new one would inherit from itself). */
std::string destination_refusal(const std::string &destination, const std::string &reference);

/* A folder name made of a theme's name: no "/", never "." or "..". */
std::string folder_name_for(const std::string &name);

#endif
