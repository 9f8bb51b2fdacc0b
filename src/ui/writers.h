/* The two writers as File > Save and the Save window run them. */
#ifndef IKONEL_UI_WRITERS_H
#define IKONEL_UI_WRITERS_H

#include <string>

#include "app/callbacks.h"
#include "save/destination.h"
#include "save/save_run.h"

/* Method Two: TRUE when every replaced icon was written. */
bool save_method_two(void);

/* Method One into root from the theme reference, as a theme called name,
   after the checks of writable_refusal. */
bool save_method_one(const std::string &name, const std::string &reference,
                     const std::string &root);

/* Runs the save with the files written so far shown in a progress bar at
   the end of the main window's status bar; TRUE when every icon was written. */
bool execute_with_progress(SaveRun &run);

/* Gives the one bar that says how the save went, and starts telling the
   desktop that the theme folder where changed (a busy guard is held while
   its icon cache is rebuilt; a failed refresh adds a warning when it ends);
   TRUE when it counts as saved.  choice, when given, is a button of the bar. */
bool report_save(const SaveRun &run, const std::string &where, const std::string &note,
                 BarChoice choice = {});

/* The headline of the bar of a save that wrote every icon. */
std::string saved_headline(const SaveRun &run, const std::string &where, const std::string &note);

/* A save that report_save gave the bar saved for is not recorded for
   --reapply: the bar says so beneath what was saved. */
void report_not_recorded(const std::string &saved, const std::string &problem);

#endif
