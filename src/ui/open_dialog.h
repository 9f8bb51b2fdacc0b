/* Where the Open dialog looks for themes.  The program always uses the real
   account and "/usr/share/icons"; only the tests point these at fixture folders. */
#ifndef IKONEL_OPEN_DIALOG_H
#define IKONEL_OPEN_DIALOG_H

/* The login name and the account's home folder of the user database;
   nullptr restores the real account. */
void set_account_for_tests(const char *login_name, const char *home_folder);
/* The system icon folder; nullptr restores "/usr/share/icons". */
void set_system_icons_for_tests(const char *folder);

#endif
