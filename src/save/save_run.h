/* One save in flight: its inputs, its plan, its progress and its failures.
   Icons are planned and pictures rendered on workers; the files of a folder
   are written together on a worker, a few folders at once, and the folders
   written at once take each step together (staged, put on disk with their
   originals, renamed), so that their flushes share the file system's
   commits.  They are counted on the main thread folder by folder in the
   index's order, icon by icon in the model's order. */
#ifndef IKONEL_SAVE_RUN_H
#define IKONEL_SAVE_RUN_H

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "colour/recolour.h"
#include "io/file_output.h"
#include "io/originals.h"
#include "io/save_lock.h"
#include "save/plan.h"
#include "save/replacement.h"

/* The PNG bytes of the picture at path rendered to fit pixels by pixels,
   exactly as a save writes them. */
bool render_png(const std::string &path, int pixels, std::string &bytes, std::string &error);

/* An entry of a save folder made a relative link to a file written there:
   name (in folder) -> text. */
struct AliasLink {
  size_t folder = 0;        /* index into the save's folders */
  std::string name;         /* the link's icon name */
  size_t target_folder = 0; /* where the icon it leads to is */
  size_t icon = 0;          /* which replaced icon it leads to */
};

/* A name made an alias in some folders that the reference draws itself in
   another: the new theme gets the reference's own file there, or the lookup
   would scale up the alias from another size. */
struct OwnCopy {
  size_t folder = 0;
  size_t icon = 0;    /* the replaced icon the alias leads to */
  std::string file;   /* the file name written in the folder */
  std::string source; /* the reference's file, links within the theme followed */
};

/* A file or link that a save writes, as planned. */
struct PlannedFile {
  size_t icon = 0; /* the replaced icon it is for */
  std::string path;
  bool link = false;
};

class SaveRun {
 public:
  SaveRun(const SaveInputs &inputs, std::vector<ReplacedIcon> icons);
  SaveRun(const SaveRun &) = delete;
  SaveRun &operator=(const SaveRun &) = delete;

  /* Plans (on a worker, the main loop running meanwhile) and writes
     everything; TRUE when every icon was written. */
  bool execute();
  /* Reads the theme and plans the save, writing nothing; any thread may run
     it.  FALSE when nothing can be saved (every icon failed). */
  bool plan();
  /* Every file and link the planned save writes, folder by folder. */
  std::vector<PlannedFile> planned_files() const;
  /* Writes what plan() planned, on the main thread; TRUE when every icon was written. */
  bool write();
  /* Told of the files written so far. */
  void on_progress(std::function<void(int done, int total)> told) { told_ = std::move(told); }
  /* write() (which holds the save lock while it writes) waits up to wait_ms
     for another save of the same folder to end
     (calling waiting() once as it starts to wait) instead of being refused
     at once. */
  void wait_for_lock(int wait_ms, void (*waiting)())
  {
    lock_wait_ms_ = wait_ms;
    lock_waiting_ = waiting;
  }
  /* Why write() wrote nothing at all (another save held the lock); empty otherwise. */
  const std::string &refusal() const { return refusal_; }
  /* Renders on the main thread, one picture after another: the measure that
     a save on the workers is held to (the files are the same). */
  void render_on_main_thread() { on_workers_ = false; }

  /* What happened, for the one message the user sees. */
  int icons_saved() const;
  int icons_failed() const;
  int files_written() const { return files_written_; }
  const std::vector<std::string> &failures() const { return failures_; }
  /* The folders written into, as the index lists them (Method One). */
  std::vector<std::string> written_directories() const;
  /* Theme SVGs kept in place because the picture that replaces them is none. */
  int kept_files() const { return kept_; }
  const std::vector<ReplacedIcon> &icons() const { return icons_; }

 private:
  struct Output;
  struct Group;
  bool read_folders();
  void add_other_names();
  bool written_here(size_t icon, size_t folder) const;
  void plan_icons(size_t begin, size_t end);
  void finish_plan();
  void fail_icon(size_t icon, const std::string &file, const std::string &reason);
  void fail_all(const std::string &reason);
  std::string family_file(size_t icon) const;
  void find_families();
  bool make_folders();
  void write_outputs();
  void write_step(Group &group, int step) const;
  bool stage_output(Output &output, OutputBatch &batch, KeptOriginals *originals) const;
  void flush_group(Group &group) const;
  void place_group(Group &group) const;
  void note_written(const std::vector<Output *> &group);
  void write_tail();
  void make_aliases();
  void sync_link_folders(const std::map<std::string, std::vector<size_t>> &linked);
  void copy_own_files();
  void copy_icon_data();
  bool into_overlay() const { return !inputs_.method_one && inputs_.destination.has_value(); }
  void progress(int done, int total);

  SaveInputs inputs_;
  /* the icons replaced, then the other names of theirs that a folder draws
     as files of their own, each written with its icon's replacement */
  std::vector<ReplacedIcon> icons_;
  size_t replaced_ = 0;                       /* how many of icons_ the user replaced */
  std::vector<size_t> owner_;                 /* [icon]: the replaced icon it is a name of */
  std::vector<std::vector<NamesHere>> names_; /* [replaced icon][folder] */
  SaveFolders folders_;
  std::vector<std::vector<FolderOutcome>> plans_; /* [icon][folder] */
  std::vector<ColourFamily> families_;            /* of the recoloured icons */
  std::vector<AliasLink> aliases_;
  std::vector<OwnCopy> own_files_;
  std::vector<bool> icon_failed_;
  std::vector<bool> folder_written_;
  std::vector<std::string> failures_;
  int files_written_ = 0;
  int kept_ = 0;
  bool on_workers_ = true;
  bool planned_ = false;
  int lock_wait_ms_ = 0;
  void (*lock_waiting_)() = nullptr;
  std::string refusal_;
  std::function<void(int, int)> told_;
};

/* Whether the icon (an index into the icons of a save) is written as a file
   of its own in the folder (an index into its folders); none: every icon
   in every folder. */
using WrittenHere = std::function<bool(size_t icon, size_t folder)>;

/* The links of the reference's context that lead to a replaced icon in a
   folder of the context, found on disk; a link named as a replaced icon is
   one of them only where that icon is not written. */
std::vector<AliasLink> gather_aliases(const SaveFolders &folders,
                                      const std::vector<ReplacedIcon> &icons,
                                      const WrittenHere &written = nullptr);

/* The reference's own files for the names of aliases where no alias is made
   and no icon of that name is written (icons, written as above). */
std::vector<OwnCopy> gather_own_files(const SaveFolders &folders,
                                      const std::vector<AliasLink> &aliases,
                                      const std::vector<ReplacedIcon> &icons = {},
                                      const WrittenHere &written = nullptr);

/* The text of a relative link from a file in folder from_dir to the file
   to_path, both relative to one root ("16x16/places", "16x16/apps/x.png"
   gives "../apps/x.png"). */
std::string relative_link(const std::string &from_dir, const std::string &to_path);

#endif
