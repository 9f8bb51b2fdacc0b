/* Where a writer may write. */
#include "theme/containment.h"

#include <glib/gstdio.h>

#include "app/glib_holders.h"

void write_folders(const std::string &root, const std::vector<IconProperties> &table,
                   const std::string &context, bool create, std::vector<WriteFolder> &allowed,
                   std::vector<RefusedFolder> &)
{
  for (const IconProperties &record : table) {
    if (record.context != context) continue;
    std::string path = root + "/" + record.directory;
    if (create) g_mkdir_with_parents(path.c_str(), 0775);
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) continue;
    allowed.push_back({&record, path, path});
  }
}
