/* Where a Method One save may go: the checks made before anything is written. */
#ifndef IKONEL_SAVE_DESTINATION_H
#define IKONEL_SAVE_DESTINATION_H

#include <optional>
#include <string>

/* Where a Method One save of a theme called name from reference goes. */
struct MethodOnePlace {
  std::string root;         /* the new theme's folder */
  std::string note;         /* said before the save: the theme goes into a new sub-folder */
  bool adds_to_own = false; /* root holds a theme this program made from the same reference */
  std::string refusal;      /* why nothing may be written there; empty when it may */
};
/* Into the folder chosen (none: the user's icons folder, under the name): an
   empty folder is the root; one that holds other files gets the theme in a
   sub-folder of its name; another theme's folder, a folder inside a theme,
   and a name that the user or the system has as a theme elsewhere are
   refused.  Nothing is written. */
MethodOnePlace method_one_place(const std::optional<std::string> &chosen, const std::string &name,
                                const std::string &reference);

/* Makes root (and its missing parents) and checks a file can be made in it,
   no link followed; empty when it can, else the one sentence that says why
   not, with what it made taken back.  only_check makes nothing: the sentence
   of what making them would meet (a dry run). */
std::string writable_refusal(const std::string &root, bool only_check = false);

/* Why Method One may not save into destination from the theme reference,
   empty when it may: never into the reference or a folder of it, nor into a
   folder of the reference's own folder name (the desktop would take the two
   for one theme, and the new one would inherit from itself). */
std::string destination_refusal(const std::string &destination, const std::string &reference);

/* A folder name made of a theme's name: no "/", never "." or "..". */
std::string folder_name_for(const std::string &name);

/* Why name is not usable as the new theme's folder name, in a sentence
   (empty, a hidden folder, a control character, too long); empty when it is. */
std::string theme_name_problem(const std::string &name);

#endif
