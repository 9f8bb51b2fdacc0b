/* Method Two: the replaced icons written over the theme's own files. */
#include <cstdio>
#include <string>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "io/originals.h"
#include "recipe/records.h"
#include "save/save_record.h"
#include "ui/writers.h"
#include "util/glib_holders.h"
#include "work/pool.h"

bool save_method_two(void)
{
  if (loaded_context().empty()) {
    report_refusal("no theme is open: there is nothing to save");
    return false;
  }
  if (!has_unsaved()) return true;
  std::vector<ReplacedIcon> snapshot = replaced_icons();
  if (snapshot.empty()) return true;
  SaveInputs inputs = inputs_in_use();
  /* the user's copy is written only when it is the folder ikonel made */
  std::string refusal;
  if (inputs.destination && !prepare_user_copy(inputs.theme, refusal)) {
    report_refusal(refusal);
    return false;
  }
  SaveRun run(inputs, snapshot);
  /* the record for re-apply is made ready beside the writing: for the user's
     copy, the record is of the system's theme that it follows */
  RecordDraft record(inputs.theme, recipe_of_save(inputs, snapshot));
  {
    BusyGuard busy;
    WorkBatch drafting;
    drafting.add([&record] { record.prepare(); }, [] {});
    execute_with_progress(run);
    drafting.wait();
  }
  for (int i = 0; i < run.kept_files(); ++i)
    printf("*.svg type icon needs *.svg type icon for replacement\n");
  fflush(stdout);

  std::string note;
  if (run.kept_files() > 0)
    note = run.kept_files() == 1 ? "; 1 SVG file kept: an SVG is replaced only by an SVG"
                                 : "; " + std::to_string(run.kept_files()) +
                                       " SVG files kept: an SVG is replaced only by an SVG";
  if (inputs.destination) note += " (your own copy: the theme's folder cannot be written)";
  const std::string where = inputs.destination ? *inputs.destination : inputs.theme;
  if (!report_save(run, where, note)) return false;
  /* the record takes the theme's stamp after the save: written on a worker */
  GErrorPtr problem;
  {
    BusyGuard busy;
    WorkBatch recording;
    bool recorded = true;
    recording.add([&] { recorded = record.finish(out_ptr(problem)); }, [] {});
    recording.wait();
    if (!recorded) report_not_recorded(saved_headline(run, where, note), problem->message);
  }
  /* only now is the save over: the title that says so lets the user close */
  mark_saved(snapshot);
  return true;
}

void save_icons_two(void)
{
  if (is_busy()) {
    report_busy();
    return;
  }
  save_method_two();
}
