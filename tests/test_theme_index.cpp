/* The theme index reader and the theme check, on small themes built on disk. */
#include <algorithm>
#include <cstdio>
#include <ostream>

#include <unistd.h>

#include "app/callbacks.h"
#include "hostile.h"
#include "support.h"
#include "theme/theme_index.h"
#include "util/glib_holders.h"

/* Beside IconProperties, where comparing and printing tables finds them. */
static bool operator==(const IconProperties &a, const IconProperties &b)
{
  // Only these four fields count. Tables that differ in scale, min_size, max_size or threshold
  // compare equal, so tests that care about those check them field by field.
  return a.size == b.size && a.context == b.context && a.type == b.type &&
         a.directory == b.directory;
}

// googletest finds this by argument lookup and uses it in failure messages. It prints the same
// four fields that the comparison looks at.
void PrintTo(const IconProperties &r, std::ostream *os)
{
  *os << "{size \"" << r.size << "\", context \"" << r.context << "\", type \"" << r.type
      << "\", directory \"" << r.directory << "\"}";
}

namespace {

using Table = std::vector<IconProperties>;

/* A literal with the NUL bytes inside it. */
template <size_t N>
std::string bytes(const char (&text)[N])
{
  // N counts the literal's closing NUL, which is dropped. Building the string from a bare pointer
  // would stop at the first NUL inside.
  return std::string(text, N - 1);
}

// [48x48/places] leaves out Type and [scalable/places] leaves out Context, so both need values
// carried from sections above. The tests make no 64x64/places folder, so that section should give
// no record.
const char worked_example[] =
    "[Icon Theme]\n"
    "Name=Sample\n"
    "Directories=48x48/apps,48x48/places,scalable/places,64x64/places\n"
    "\n"
    "[48x48/apps]\n"
    "Size=48\n"
    "Context=Applications\n"
    "Type=Fixed\n"
    "\n"
    "[48x48/places]\n"
    "Size=48\n"
    "Context=Places\n"
    "\n"
    "[64x64/places]\n"
    "Size=64\n"
    "Context=Places\n"
    "Type=Threshold\n"
    "\n"
    "[scalable/places]\n"
    "Size=48\n"
    "Type=Scalable\n"
    "MinSize=8\n"
    "MaxSize=256\n"
    "\n";

// What stands at index.theme: a file with the case's text, nothing, or a folder of that name,
// which can be found but not read as a file. The text is used for TEXT only.
enum class Index { TEXT, MISSING, FOLDER };

/* Entries of a theme folder: a name ending in "/" is a folder, any other an empty file. */
void make_entries(const ThemeDir &theme, const std::vector<std::string> &entries)
{
  // The empty check comes first because back() on an empty string is undefined.
  for (const std::string &entry : entries) {
    if (!entry.empty() && entry.back() == '/')
      theme.mkdir(entry);
    else
      theme.write_file(entry, "");
  }
}

// MISSING needs no branch: the theme folder is simply left without an index.
void make_index(const ThemeDir &theme, Index index, const std::string &text)
{
  if (index == Index::TEXT)
    theme.write_index(text);
  else if (index == Index::FOLDER)
    theme.mkdir("index.theme");
}

/* The one log record a failed read leaves, checked and taken. */
void expect_read_error(const ThemeDir &theme, const std::string &what)
{
  // Call it right after one failed read: it expects exactly one record, so an earlier one not yet
  // taken would make the count wrong. The ASSERT leaves only this helper, not the calling test,
  // but it does keep logs[0] from being read when there is none.
  std::vector<std::string> logs = take_logs();
  ASSERT_EQ(logs.size(), 1u) << what;
  // rfind with position 0 can match only at the start, so this asks whether the record begins with
  // the prefix.
  EXPECT_EQ(logs[0].rfind("ikonel: Read Error:", 0), 0u) << what << ": " << logs[0];
  EXPECT_NE(logs[0].find(theme.path("index.theme")), std::string::npos) << what << ": " << logs[0];
  EXPECT_EQ(logs[0].back(), '\n') << what;
}

class ThemeIndexTest : public LogCheckedTest {};

// 48x48/places takes Fixed from the apps section. scalable/places has its own Size and Type but
// takes Places from the sections before it.
TEST_F(ThemeIndexTest, WorkedExampleCarriesValuesAcrossSections)
{
  ThemeDir theme;
  theme.write_index(worked_example);
  make_entries(theme, {"48x48/apps/", "48x48/places/", "scalable/places/"});

  Table table;
  // Room for one record is reserved and three are added, so the table has to grow while the reader
  // fills it.
  table.reserve(1);
  ASSERT_EQ(read_icon_theme_or_report(table, theme.path().c_str()), TRUE);
  EXPECT_EQ(table, (Table{{"48", "Applications", "Fixed", "48x48/apps"},
                          {"48", "Places", "Fixed", "48x48/places"},
                          {"48", "Places", "Scalable", "scalable/places"}}));
}

// One index text with the folder entries around it. The records are those expected to be added to
// the table, and result is the reader's return value; a TRUE result with no records is a valid
// outcome.
struct ReadCase {
  const char *what;
  std::string text;
  std::vector<std::string> entries;
  int result;
  Table records;
  Index index = Index::TEXT;
};

TEST_F(ThemeIndexTest, EdgeCases)
{
  // Two cases worth tracing. Cutting 12 bytes from "XDirectories=a,b" leaves "=a,b", so the names
  // are "=a" and "b" and only [b] matches. With carriage returns the list ends in "b\r" and the
  // header lines end in "]\r"; the "b\r" folder exists on disk, so it is not a missing folder that
  // leaves the table without records.
  const ReadCase cases[] = {
      {"carriage returns stay in their lines",
       "[Icon Theme]\r\nDirectories=a,b\r\n\r\n[a]\r\nSize=48\r\n\r\n[b]\r\nSize=32\r\n",
       {"a/", "b/", "b\r/"},
       TRUE,
       {}},
      {"a section above the directory list line is never read",
       "[a]\nSize=16\nContext=Early\n\n[Icon Theme]\nDirectories=a,b\n\n[b]\nType=Fixed\n",
       {"a/", "b/"},
       TRUE,
       {{"", "", "Fixed", "b"}}},
      {"the first line with Directories= anywhere is the list, cut after 12 bytes",
       "XDirectories=a,b\nDirectories=c\n\n[a]\nSize=1\n\n[b]\nSize=2\n\n[c]\nSize=3\n",
       {"a/", "b/", "c/"},
       TRUE,
       {{"2", "", "", "b"}}},
      {"an empty directory list names nothing", "Directories=\n[]\nSize=1\n", {}, TRUE, {}},
      {"adjacent commas give an empty name: the theme folder itself",
       "Directories=a,,b\n[]\nSize=5\n",
       {},
       TRUE,
       {{"5", "", "", ""}}},
      {"a blank after a comma belongs to the next name",
       "Directories=a, b\n[b]\nSize=1\n\n[ b]\nSize=2\n",
       {"b/", " b/"},
       TRUE,
       {{"2", "", "", " b"}}},
      {"a header with a trailing blank matches nothing",
       "Directories=a\n[a] \nSize=1\n",
       {"a/"},
       TRUE,
       {}},
      {"an empty line ends a section",
       "Directories=a\n[a]\nSize=1\n\nContext=Late\n",
       {"a/"},
       TRUE,
       {{"1", "", "", "a"}}},
      {"keys count only at the very start, in their own letter case",
       "Directories=a\n[a]\n Size=1\nsize=2\nCONTEXT=x\nContext =y\nMinSize=8\nType=Fixed\n",
       {"a/"},
       TRUE,
       {{"", "", "Fixed", "a"}}},
      {"Size= with nothing after it, and a bracket line ending the section",
       "Directories=a,b\n[a]\nSize=16\n[b]\nSize=\n",
       {"a/", "b/"},
       TRUE,
       {{"16", "", "", "a"}, {"", "", "", "b"}}},
      {"a key twice in a section: the later line wins",
       "Directories=a\n[a]\nSize=1\nContext=A\nSize=2\n",
       {"a/"},
       TRUE,
       {{"2", "A", "", "a"}}},
      {"the same header twice gives two records",
       "Directories=a\n[a]\nSize=1\n\n[a]\nContext=Again\n",
       {"a/"},
       TRUE,
       {{"1", "", "", "a"}, {"1", "Again", "", "a"}}},
      {"a name listed twice gives one record per header line",
       "Directories=a,a\n[a]\nSize=1\n",
       {"a/"},
       TRUE,
       {{"1", "", "", "a"}}},
      {"a missing folder gives no record but its values carry over",
       "Directories=a,b\n[a]\nContext=Apps\nSize=1\nType=Fixed\n[b]\nSize=2\n",
       {"b/"},
       TRUE,
       {{"2", "Apps", "Fixed", "b"}}},
      {"any kind of entry counts as the folder",
       "Directories=a\n[a]\nSize=1\n",
       {"a"},
       TRUE,
       {{"1", "", "", "a"}}},
      {"no final line feed", "Directories=a\n[a]\nSize=48", {"a/"}, TRUE, {{"48", "", "", "a"}}},
      {"NUL bytes neither end the text nor cut a name",
       bytes("Name=\0x\nDirectories=a,b\0c\n[a]\nSize=1\n[b\0c]\nSize=2\n"),
       {"a/", "b/"},
       TRUE,
       {{"1", "", "", "a"}}},
      {"no directory list line", "[Icon Theme]\nName=Sample\n\n[a]\nSize=1\n", {"a/"}, FALSE, {}},
      {"an empty file", "", {}, FALSE, {}},
      {"a missing index", "", {"a/"}, FALSE, {}, Index::MISSING},
      {"an index that cannot be read", "", {"a/"}, FALSE, {}, Index::FOLDER},
  };

  // The table starts with one foreign record. It must still be first afterwards, whether the read
  // succeeds or fails, which shows that the reader adds to the table and does not clear it.
  const IconProperties sentinel{"s", "c", "t", "d"};
  for (const ReadCase &c : cases) {
    ThemeDir theme;
    make_index(theme, c.index, c.text);
    make_entries(theme, c.entries);

    Table table{sentinel};
    EXPECT_EQ(read_icon_theme_or_report(table, theme.path().c_str()), c.result) << c.what;
    Table expected{sentinel};
    expected.insert(expected.end(), c.records.begin(), c.records.end());
    EXPECT_EQ(table, expected) << c.what;
    // Only an index that is missing or unreadable must leave a log record here. Text without a
    // directory list also returns FALSE, but no record is asked for.
    if (c.index != Index::TEXT) expect_read_error(theme, c.what);
  }
}

/* One huge carried-over value copied into every record would take gigabytes. */
TEST_F(ThemeIndexTest, TableTooLargeToHoldFailsWithReadError)
{
  ThemeDir theme;
  // The file is little over 1 MiB, but its 201 [a] headers would each get a copy of the 1 MiB
  // context, about 201 MiB in all.
  std::string text = "Directories=a\n[a]\nContext=" + std::string(1 << 20, 'x') + "\n";
  for (int i = 0; i < 200; i++) text += "[a]\n";
  theme.write_index(text);
  theme.mkdir("a");

  const IconProperties sentinel{"s", "c", "t", "d"};
  Table table{sentinel};
  EXPECT_EQ(read_icon_theme_or_report(table, theme.path().c_str()), FALSE);
  // A failed read leaves no partial result: records gathered before the limit must not stay in the
  // table.
  EXPECT_EQ(table, Table{sentinel});
  expect_read_error(theme, "too large");
}

/* The lookup's own keys belong to their section: unlike Size, Context and
   Type, a section that leaves them out has none. */
TEST_F(ThemeIndexTest, LookupKeysAreReadPerSection)
{
  ThemeDir theme;
  // [gone] has no folder, so its Scale and MaxSize must not turn up in [plain], which follows it.
  // In [plain] the indented MinSize and the lower-case maxsize are no keys. The blank in
  // "Threshold= 3" is kept in the value.
  theme.write_index(
      "[Icon Theme]\nDirectories=16@2x,sym,plain,gone,after\n\n"
      "[16@2x]\nSize=16\nScale=2\nContext=Apps\nType=Fixed\nThreshold= 3\n\n"
      "[sym]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=512\nScale=\n\n"
      "[gone]\nScale=3\nMaxSize=64\n\n"
      "[plain]\nSize=32\n MinSize=4\nmaxsize=9\n\n"
      "[after]\nType=Threshold\n");
  make_entries(theme, {"16@2x/", "sym/", "plain/", "after/"});

  Table table;
  ASSERT_EQ(read_icon_theme_or_report(table, theme.path().c_str()), TRUE);
  // The loop below indexes expected by the table's size, so a wrong count has to stop the test
  // here.
  ASSERT_EQ(table.size(), 4u);
  // Context is not listed because every record carries "Apps" from the first section. Likewise
  // plain has Scalable from sym, and after has size 32 from plain.
  const struct {
    const char *directory, *size, *type, *scale, *min_size, *max_size, *threshold;
  } expected[] = {
      {"16@2x", "16", "Fixed", "2", "", "", " 3"},
      {"sym", "16", "Scalable", "", "8", "512", ""},
      {"plain", "32", "Scalable", "", "", "", ""},
      {"after", "32", "Threshold", "", "", "", ""},
  };
  for (size_t i = 0; i < table.size(); i++) {
    const IconProperties &r = table[i];
    EXPECT_EQ(r.directory, expected[i].directory);
    EXPECT_EQ(r.size, expected[i].size) << r.directory;
    EXPECT_EQ(r.context, "Apps") << r.directory;
    EXPECT_EQ(r.type, expected[i].type) << r.directory;
    EXPECT_EQ(r.scale, expected[i].scale) << r.directory;
    EXPECT_EQ(r.min_size, expected[i].min_size) << r.directory;
    EXPECT_EQ(r.max_size, expected[i].max_size) << r.directory;
    EXPECT_EQ(r.threshold, expected[i].threshold) << r.directory;
  }
}

/* The folders of a ScaledDirectories line come after the directory list's,
   each of its own section only; read_icon_theme's table leaves them out. */
TEST_F(ThemeIndexTest, ScaledFoldersAreReadBesideTheTable)
{
  // scales holds one value per entry of folders, checked on its own because comparing tables
  // ignores the scale.
  struct Case {
    const char *what;
    std::string text;
    Table read;    /* by read_icon_theme */
    Table folders; /* by read_theme_folders */
    std::vector<std::string> scales;
  };
  // No empty line ends this text, so a case can add a ScaledDirectories line that still belongs to
  // [Icon Theme].
  const std::string listed = "[Icon Theme]\nDirectories=p/16,p/22\n";
  // [p/16@2x] stands before [p/16], yet its record is expected after the listed ones. [p/22@2x]
  // has only a Scale, so its other values must come out empty and not be carried over from [p/22].
  const std::string sections =
      "[p/16@2x]\nSize=16\nScale=2\nType=Fixed\nContext=Places\n\n"
      "[p/16]\nSize=16\nContext=Places\nType=Fixed\n\n"
      "[p/22]\nSize=22\nContext=Places\nType=Fixed\n\n"
      "[p/22@2x]\nScale=2\n\n"
      "[p/gone@2x]\nSize=8\nScale=2\nContext=Places\n";
  const Table plain = {{"16", "Places", "Fixed", "p/16"}, {"22", "Places", "Fixed", "p/22"}};
  // The second list ends in a comma, which must add no folder. The third ends in a carriage
  // return, yet p/16@2x is still found, unlike the last name of a Directories line.
  const Case cases[] = {
      {"no scaled line", listed + "\n" + sections, plain, plain, {"", ""}},
      {"scaled folders, one missing on disk, one of no keys of its own",
       listed + "ScaledDirectories=p/16@2x,p/gone@2x,p/22@2x,\n\n" + sections,
       plain,
       {plain[0], plain[1], {"16", "Places", "Fixed", "p/16@2x"}, {"", "", "", "p/22@2x"}},
       {"", "", "2", "2"}},
      {"a scaled folder also listed is read once",
       listed + "ScaledDirectories=p/22,p/16@2x\r\n\n" + sections,
       plain,
       {plain[0], plain[1], {"16", "Places", "Fixed", "p/16@2x"}},
       {"", "", "2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ThemeDir theme;
    theme.write_index(c.text);
    make_entries(theme, {"p/16/", "p/22/", "p/16@2x/", "p/22@2x/"});
    Table read, folders;
    ASSERT_EQ(read_icon_theme(read, theme.path().c_str()), TRUE);
    EXPECT_EQ(read, c.read);
    ASSERT_TRUE(read_theme_folders(folders, theme.path().c_str(), nullptr));
    EXPECT_EQ(folders, c.folders);
    // The comparison above does not stop the test, so folders may be shorter or longer than
    // scales; both bounds keep the indexing in range.
    for (size_t i = 0; i < folders.size() && i < c.scales.size(); ++i)
      EXPECT_EQ(folders[i].scale, c.scales[i]) << folders[i].directory;
  }
}

TEST_F(ThemeIndexTest, ThemeInfoComesFromTheIconThemeSection)
{
  // In the second case " Name = Sample \r" gives "Sample", while the commented and the [de] names
  // are passed over, and "hicolor , ,gnome," gives two parents. An index without the section or
  // its keys still reads successfully, with an empty name and no parents.
  const struct {
    const char *what;
    std::string text;
    const char *name;
    std::vector<std::string> inherits;
  } cases[] = {
      {"elementary-xfce shape",
       "[Icon Theme]\nName=elementary Xfce\nComment=x\nInherits=elementary,Adwaita,gnome,hicolor\n"
       "\nExample=folder\nDirectories=a\n\n[a]\nSize=16\nName=not this\n",
       "elementary Xfce",
       {"elementary", "Adwaita", "gnome", "hicolor"}},
      {"blanks, carriage returns, comments, empty entries and localised names",
       "# comment\r\n[Icon Theme]\r\n# Name=Commented\r\nName[de]=Beispiel\r\n"
       " Name = Sample \r\nInherits= hicolor , ,gnome,\r\n",
       "Sample",
       {"hicolor", "gnome"}},
      {"keys of other sections are not the theme's",
       "[Other]\nName=Wrong\nInherits=wrong\n[Icon Theme]\nDirectories=a\n",
       "",
       {}},
      {"no section at all", "Name=Bare\n", "", {}},
  };
  for (const auto &c : cases) {
    ThemeDir theme;
    theme.write_index(c.text);
    // The old values must be gone even when the index sets neither key, so the reader has to reset
    // both and not merely overwrite what it finds.
    ThemeInfo info{"stale", {"stale"}};
    GErrorPtr error;
    ASSERT_TRUE(read_theme_info(theme.path().c_str(), info, out_ptr(error))) << c.what;
    EXPECT_EQ(info.name, c.name) << c.what;
    EXPECT_EQ(info.inherits, c.inherits) << c.what;
  }

  // Without an index the call fails, and its error names the path that was looked for.
  ThemeDir missing;
  ThemeInfo info;
  GErrorPtr error;
  EXPECT_FALSE(read_theme_info(missing.path().c_str(), info, out_ptr(error)));
  ASSERT_TRUE(error);
  EXPECT_NE(std::string(error->message).find(missing.path("index.theme")), std::string::npos)
      << error->message;
}

/* Indexes that once hung the reader or ran it out of memory: refused at
   once with "Read Error" and what is wrong, by both operations. */
TEST_F(ThemeIndexTest, HostileIndexesAreRefusedWithoutReadingThem)
{
  // SIGALRM ends the whole process by default, so a blocked read becomes a failure after 30
  // seconds.
  alarm(30); /* a read that blocks would otherwise hang the suite */
  // build makes the theme inside the given folder and returns the theme's path; reason is a piece
  // of the message that both operations must give.
  const struct {
    const char *what;
    std::function<std::string(const TempDir &)> build;
    const char *reason;
  } cases[] = {
      {"a FIFO",
       [](const TempDir &dir) { return hostile::theme_with_fifo(dir, hostile::FifoAt::INDEX); },
       "is a FIFO, not a file"},
      {"a link to /dev/zero", hostile::dev_zero_index, "is a device, not a file"},
      {"5 MiB of line feeds",
       [](const TempDir &dir) {
         // The directory list is well formed, so size alone is the ground for refusal: 5 << 20
         // line feeds and 14 bytes of list make 5,242,894 bytes, the 5.2 in the message.
         dir.write_file("Big/index.theme", "Directories=a\n" + std::string(5 << 20, '\n'));
         return dir.path("Big");
       },
       "is too large to read: 5.2"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    std::string theme = c.build(dir);
    const IconProperties sentinel{"s", "c", "t", "d"};
    Table table{sentinel};
    EXPECT_EQ(read_icon_theme_or_report(table, theme.c_str()), FALSE) << c.what;
    EXPECT_EQ(table, Table{sentinel}) << c.what;
    std::vector<std::string> logs = take_logs();
    ASSERT_EQ(logs.size(), 1u) << c.what;
    EXPECT_EQ(logs[0].rfind("ikonel: Read Error:", 0), 0u) << logs[0];
    EXPECT_NE(logs[0].find(c.reason), std::string::npos) << logs[0];

    // Neither 0 nor 1, so the check below also proves that the call set it.
    int is_valid = -1;
    // Unlike the reader, whose message is taken from the log, the check reports on standard
    // output. That has to be captured, and flushed before it is read back.
    testing::internal::CaptureStdout();
    GCharPtr sample(check_icon_theme(theme.c_str(), &is_valid));
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sample.get(), nullptr) << c.what;
    EXPECT_EQ(is_valid, 0) << c.what;
    EXPECT_EQ(out.rfind("File Open Error:", 0), 0u) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;

    ThemeInfo info;
    GErrorPtr error;
    EXPECT_FALSE(read_theme_info(theme.c_str(), info, out_ptr(error))) << c.what;
  }
  // Cancels the pending alarm, which would otherwise go off in a later test.
  alarm(0);
}

/* A sample icon that is no regular file is not taken: the dialog would hang
   reading it, or fail on it. */
TEST_F(ThemeIndexTest, CheckTakesOnlyARegularFileAsTheSample)
{
  TempDir dir;
  std::string theme = hostile::theme_with_fifo(dir, hostile::FifoAt::SAMPLE_ICON);
  int is_valid = -1;
  GCharPtr sample(check_icon_theme(theme.c_str(), &is_valid));
  // The path comes back even though the sample is refused, so callers must go by is_valid and not
  // by whether there is a path.
  EXPECT_STREQ(sample.get(), (theme + "/32x32/places/folder.svg").c_str());
  EXPECT_EQ(is_valid, 0);

  // With a regular picture at that path the same theme passes, so the refusal came from the kind
  // of file and not from the index.
  dir.svg("Fifo/32x32/places/folder.svg", 32, 32);
  // reset frees the first path before the holder takes the second.
  sample.reset(check_icon_theme(theme.c_str(), &is_valid));
  EXPECT_STREQ(sample.get(), (theme + "/32x32/places/folder.svg").c_str());
  EXPECT_EQ(is_valid, 1);
}

// sample and valid are separate expectations because a path can come back with valid 0: a record
// qualified, but neither picture was there.
struct CheckCase {
  const char *what;
  std::string text;
  std::vector<std::string> entries;
  const char *sample;  // relative to the theme folder, or none
  int valid;
  Index index = Index::TEXT;
};

TEST_F(ThemeIndexTest, CheckIconTheme)
{
  // [p32] takes its Places context from [p128], so both records qualify and their order decides.
  // When p128 holds no picture the answer is still its folder.svg path, not valid, although p32
  // has a folder.png: the check does not move on to the next record.
  const std::string places_128_then_32 =
      "Directories=p128,p32\n[p128]\nSize=128\nContext=Places\n[p32]\nSize=32\n";
  // In the third case d has the wrong context and p64 the wrong size, while p48 takes Places from
  // p64 and is chosen.
  const CheckCase cases[] = {
      {"worked example: the 48 Places folder, PNG first",
       worked_example,
       {"48x48/apps/", "48x48/places/folder.png", "48x48/places/folder.svg",
        "scalable/places/folder.png"},
       "48x48/places/folder.png",
       1},
      {"the first qualifying record wins, a 128 before a 32",
       places_128_then_32,
       {"p128/folder.png", "p32/folder.png"},
       "p128/folder.png",
       1},
      {"records of other contexts or sizes are passed over",
       "Directories=d,p64,p48\n[d]\nSize=48\nContext=Devices\n[p64]\nSize=64\nContext=Places\n"
       "[p48]\nSize=48\n",
       {"d/folder.png", "p64/folder.png", "p48/folder.png"},
       "p48/folder.png",
       1},
      {"no Places record of a valid size",
       "Directories=a,b\n[a]\nSize=64\nContext=Places\n[b]\nSize=256\n",
       {"a/folder.png", "b/folder.png"},
       nullptr,
       0},
      {"only folder.svg present",
       places_128_then_32,
       {"p128/folder.svg", "p32/folder.png"},
       "p128/folder.svg",
       1},
      {"neither form present: the .svg path, not valid",
       places_128_then_32,
       {"p128/", "p32/folder.png"},
       "p128/folder.svg",
       0},
      {"carriage returns: no records",
       "Directories=p\r\n[p]\r\nSize=48\r\nContext=Places\r\n",
       {"p/folder.png", "p\r/folder.png"},
       nullptr,
       0},
      {"no directory list line", "[p]\nSize=48\nContext=Places\n", {"p/folder.png"}, nullptr, 0},
      {"a missing index", "", {}, nullptr, 0, Index::MISSING},
      {"an index that cannot be read", "", {}, nullptr, 0, Index::FOLDER},
  };

  for (const CheckCase &c : cases) {
    ThemeDir theme;
    make_index(theme, c.index, c.text);
    make_entries(theme, c.entries);

    int is_valid = -1;
    testing::internal::CaptureStdout();
    GCharPtr sample(check_icon_theme(theme.path().c_str(), &is_valid));
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(is_valid, c.valid) << c.what;
    // A null sample in the case means that no path at all may be returned, which is different from
    // a path marked not valid.
    if (c.sample)
      EXPECT_STREQ(sample.get(), theme.path(c.sample).c_str()) << c.what;
    else
      EXPECT_EQ(sample.get(), nullptr) << c.what;
    // A readable index prints nothing, even when it has no directory list and the theme is not
    // valid. Output is expected only when the index cannot be opened.
    if (c.index == Index::TEXT) {
      EXPECT_EQ(out, "") << c.what;
    } else {
      EXPECT_EQ(out.rfind("File Open Error:", 0), 0u) << c.what << ": " << out;
      EXPECT_NE(out.find(theme.path("index.theme")), std::string::npos) << c.what << ": " << out;
      // One line feed in all, and it is the last character: the message is exactly one line.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.what << ": " << out;
      EXPECT_EQ(out.back(), '\n') << c.what;
    }
  }
}

}  // namespace
