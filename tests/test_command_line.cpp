/* The real program's command line: what it prints, and that only the window
   needs a display. */
#include "support.h"

#include "program.h"

#include <string>
#include <vector>

namespace {

struct LineCase {
  const char *name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> out; /* texts standard output holds */
  std::vector<std::string> err; /* texts standard error holds; none: it stays empty */
};

TEST(CommandLine, AnswersWithoutADisplay)
{
  const std::string version = std::string("ikonel ") + IKONEL_VERSION + "\n";
  const LineCase cases[] = {
      {"version", {"--version"}, 0, {version, "\nCopyright (C) ", "\nLicense GPLv2+: "}, {}},
      {"help", {"--help"}, 0, {"Usage:", "ikonel [OPTION", "--version", "--help-gtk"}, {}},
      /* the toolkit's own options are read without opening the display */
      {"the toolkit's help", {"--help-gtk"}, 0, {"--g-fatal-warnings", "--display"}, {}},
      {"the toolkit's options before", {"--g-fatal-warnings", "--version"}, 0, {version}, {}},
      {"an unknown option",
       {"--frobnicate"},
       2,
       {},
       {"ikonel: Unknown option --frobnicate\n", "ikonel --help"}},
      {"an unknown option after a known one",
       {"--version", "-z"},
       2,
       {},
       {"Unknown option -z", "ikonel --help"}},
      {"an argument", {"some-file.png"}, 2, {}, {"some-file.png", "ikonel --help"}},
      /* after "--" an option's name is an operand like any other */
      {"an operand after --",
       {"--", "--version"},
       2,
       {},
       {"ikonel: Unexpected argument --version\n", "ikonel --help"}},
      {"an operand after -- and an option", {"--dry-run", "--", "-x"}, 2, {}, {"argument -x"}},
      {"the window", {}, 1, {}, {"ikonel: cannot open display: DISPLAY is not set\n"}},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.name);
    Program::Options o;
    o.env = {"DISPLAY", "LANG=C", "LC_ALL=C"};
    o.args = c.args;
    Program ikonel(o);
    EXPECT_EQ(ikonel.wait_exit(10000), c.status) << ikonel.err();
    const std::string out = ikonel.out(), err = ikonel.err();
    for (const std::string &text : c.out)
      EXPECT_NE(out.find(text), std::string::npos) << text << " in:\n" << out;
    for (const std::string &text : c.err)
      EXPECT_NE(err.find(text), std::string::npos) << text << " in:\n" << err;
    EXPECT_EQ(out.empty(), c.out.empty()) << out;
    EXPECT_EQ(err.empty(), c.err.empty()) << err;
  }
}

/* What cannot be written is an error, as in every GNU program: the help and
   the version printed into a full device fail and say why. */
TEST(CommandLine, OutputThatCannotBeWrittenIsAnError)
{
  for (const char *option : {"--help", "--version", "--help-all"}) {
    SCOPED_TRACE(option);
    Program::Options o;
    o.env = {"DISPLAY", "LANG=C", "LC_ALL=C"};
    o.args = {option};
    o.stdout_file = "/dev/full";
    Program ikonel(o);
    EXPECT_EQ(ikonel.wait_exit(10000), 1);
    EXPECT_EQ(ikonel.err(), "ikonel: write error: No space left on device\n");
  }
}

}  // namespace
