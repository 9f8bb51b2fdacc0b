/* Reading a theme's index.theme into its directory table. */
#include "theme_index.h"

int read_icon_theme(std::vector<IconProperties> &, const char *) { return 0; }
char *check_icon_theme(const char *, int *is_valid) { *is_valid = 0; return nullptr; }
