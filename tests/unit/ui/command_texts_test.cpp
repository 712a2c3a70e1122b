// The command lines the main dialog starts programs with: the command split for the shell, the
// WinExec line, and the archiver's line made from its registry value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/command_texts.h"

namespace {

// One command, the folder part expected in the buffer, and the file part expected as the return
// value.
struct SplitCase {
  const char* name;
  const char* command;
  const char* directory;
  const char* file;
};

// The split is at the last backslash, never at a slash. The folder keeps that backslash only when
// it stands first or follows a colon, a dot or another backslash, as in "C:\", "..\" and "\". A
// command without any backslash gives an empty folder and is itself the file.
const SplitCase kSplits[] = {
    {"NoBackslash", "setup.exe", "", "setup.exe"},
    {"DriveRoot", "C:\\setup.exe", "C:\\", "setup.exe"},
    {"Folder", "disk1\\setup.exe", "disk1", "setup.exe"},
    {"DotFolder", ".\\setup.exe", ".\\", "setup.exe"},
    {"DoubleBackslash", "sub\\\\setup.exe", "sub\\\\", "setup.exe"},
    {"DeepFolder", "C:\\Program Files\\Demo\\setup.exe", "C:\\Program Files\\Demo", "setup.exe"},
    {"DotDotFolder", "..\\setup.exe", "..\\", "setup.exe"},
    {"RootOfTheCurrentDrive", "\\setup.exe", "\\", "setup.exe"},
    {"UncShare", "\\\\server\\share\\setup.exe", "\\\\server\\share", "setup.exe"},
    {"SlashesAreNoSeparators", "disk1/setup.exe", "", "disk1/setup.exe"},
    {"DriveWithoutBackslash", "C:setup.exe", "", "C:setup.exe"},
    {"ClosingBackslash", "disk1\\", "disk1", ""},
    {"BackslashAlone", "\\", "\\", ""},
    {"OneCharacter", "a", "", "a"},
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, AtTheLastBackslash) {
  const SplitCase& c = GetParam();
  char directory[CommandLineSize];
  // Filling with 'x' makes a folder that is left unwritten, or lacks its NUL, fail the comparison.
  memset(directory, 'x', sizeof directory);
  const char* file = SplitCommand(c.command, directory);
  EXPECT_STREQ(directory, c.directory);
  EXPECT_STREQ(file, c.file);
  // Equal end pointers show that the file part points into the command rather than into a copy.
  EXPECT_EQ(file + strlen(file), c.command + strlen(c.command)) << "the file part lies inside the command";
}

INSTANTIATE_TEST_SUITE_P(Commands, Split, testing::ValuesIn(kSplits),
                         [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

TEST(CommandLine, ParametersFollowOneBlank) {
  char line[CommandLineSize];
  ComposeCommandLine(line, "setup.exe", "");
  EXPECT_STREQ(line, "setup.exe") << "no blank behind a command without parameters";
  ComposeCommandLine(line, "setup.exe", "/q \"x y\"");
  EXPECT_STREQ(line, "setup.exe /q \"x y\"");
  // A 256-character command and 256 characters of parameters make 513 characters, so
  // CommandLineSize holds at least 514 bytes.
  std::string command(256, 'c'), parameters(256, 'p');
  ComposeCommandLine(line, command.c_str(), parameters.c_str());
  EXPECT_EQ(line, command + " " + parameters);
}

// One registry value, the program path, whether the zip is named, and the line expected.
struct ArchiverCase {
  const char* name;
  const char* value;
  const char* programPath;
  bool zipExtension;
  const char* line;  // nullptr: the value names no program
};

// An unquoted value is cut at its first blank, and a quoted one at its closing quote. Whatever
// follows, "%1" or switches, is dropped, and the program path is added in quotes after one blank.
// With zipExtension the path's last three characters become "zip", so SETUP.EXE turns into
// SETUP.zip. An empty value, a leading blank, an unclosed quote or empty quotes name no program.
const ArchiverCase kArchivers[] = {
    {"UnquotedWithQuotedArgument", "C:\\APPS\\ARCHIVER.EXE \"%1\"", "D:\\DL\\SETUP.EXE", false,
     "C:\\APPS\\ARCHIVER.EXE \"D:\\DL\\SETUP.EXE\""},
    {"SpannedSetNamesTheZip", "C:\\APPS\\ARCHIVER.EXE \"%1\"", "D:\\DL\\SETUP.EXE", true,
     "C:\\APPS\\ARCHIVER.EXE \"D:\\DL\\SETUP.zip\""},
    {"UnquotedCutAtTheFirstBlank", "C:\\Program Files\\Arc\\arc.exe \"%1\"", "D:\\DL\\SETUP.EXE", false,
     "C:\\Program \"D:\\DL\\SETUP.EXE\""},
    {"QuotedPathTakenWhole", "\"C:\\Program Files\\Arc\\arc.exe\" \"%1\"", "D:\\DL\\SETUP.EXE", false,
     "\"C:\\Program Files\\Arc\\arc.exe\" \"D:\\DL\\SETUP.EXE\""},
    {"QuotedPathWithOtherArguments", "\"C:\\Program Files\\Arc\\arc.exe\" /open /x \"%1\"",
     "C:\\My Downloads\\setup.exe", false, "\"C:\\Program Files\\Arc\\arc.exe\" \"C:\\My Downloads\\setup.exe\""},
    {"QuotedPathAlone", "\"C:\\Program Files\\Arc\\arc.exe\"", "D:\\setup.exe", true,
     "\"C:\\Program Files\\Arc\\arc.exe\" \"D:\\setup.zip\""},
    {"QuotedPathWithoutBlankBehind", "\"C:\\Arc\\arc.exe\"\"%1\"", "D:\\setup.exe", false,
     "\"C:\\Arc\\arc.exe\" \"D:\\setup.exe\""},
    {"NoBlankAtAll", "C:\\APPS\\ARCHIVER.EXE", "D:\\DL\\SETUP.EXE", false, "C:\\APPS\\ARCHIVER.EXE \"D:\\DL\\SETUP.EXE\""},
    {"NoBlankSpannedChangesOnlyThePath", "C:\\APPS\\ARCHIVER.EXE", "D:\\DL\\SETUP.EXE", true,
     "C:\\APPS\\ARCHIVER.EXE \"D:\\DL\\SETUP.zip\""},
    {"Empty", "", "D:\\setup.exe", false, nullptr},
    {"LeadingBlank", " C:\\APPS\\ARCHIVER.EXE %1", "D:\\setup.exe", false, nullptr},
    {"QuoteNeverClosed", "\"C:\\Program Files\\Arc\\arc.exe %1", "D:\\setup.exe", false, nullptr},
    {"EmptyQuotes", "\"\" %1", "D:\\setup.exe", false, nullptr},
};

class Archiver : public testing::TestWithParam<ArchiverCase> {};

TEST_P(Archiver, LineFromTheRegistryValue) {
  const ArchiverCase& c = GetParam();
  char line[ArchiverLineSize];
  // Filled with 'x' so that a value naming no program must still leave an empty string behind.
  memset(line, 'x', sizeof line);
  bool named = ArchiverCommandLine(line, c.value, c.programPath, c.zipExtension);
  EXPECT_EQ(named, c.line != nullptr);
  EXPECT_STREQ(line, c.line ? c.line : "");
}

INSTANTIATE_TEST_SUITE_P(Values, Archiver, testing::ValuesIn(kArchivers),
                         [](const testing::TestParamInfo<ArchiverCase>& i) { return std::string(i.param.name); });

// The longest value and the longest path fill the line's buffer exactly; ASan watches the edge.
// A value stored without its NUL comes back from the registry with all 261 bytes it was asked
// for, so that is the longest.
TEST(ArchiverLine, LongestValueAndPathFit) {
  // The quoted value and longestUnquoted are each ArchiverValueSize characters long, and the 'd'
  // value is one shorter.
  std::string quoted = "\"" + std::string(ArchiverValueSize - 2, 'a') + "\"";
  // A path of PathBufferSize - 1 characters, the longest that the path buffer holds.
  std::string path(PathBufferSize - 1, 'p');
  std::string longestUnquoted(ArchiverValueSize, 'b');
  std::string unquotedWithArguments(ArchiverValueSize - 3, 'c');
  unquotedWithArguments += " %1";
  // Each value is taken with the zip named, so the path's end is rewritten at full length.
  for (const std::string& v : {quoted, longestUnquoted, std::string(ArchiverValueSize - 1, 'd')}) {
    // Allocated at exactly ArchiverLineSize bytes, so any write past the end falls outside the
    // block.
    char* line = new char[ArchiverLineSize];
    ASSERT_TRUE(ArchiverCommandLine(line, v.c_str(), path.c_str(), true));
    // After the value come a blank, a quote, the path with its last three characters replaced by
    // zip, and a quote: 262 characters beyond the blank.
    EXPECT_EQ(strlen(line), v.size() + 1 + 262);
    EXPECT_EQ(std::string(line).substr(v.size()), " \"" + path.substr(0, 257) + "zip\"");
    delete[] line;
  }
  char* line = new char[ArchiverLineSize];
  // Without the zip, the unquoted value is cut at the blank before "%1", which keeps its first
  // ArchiverValueSize - 3 characters, and the whole path follows in quotes.
  ASSERT_TRUE(ArchiverCommandLine(line, unquotedWithArguments.c_str(), path.c_str(), false));
  EXPECT_EQ(std::string(line), unquotedWithArguments.substr(0, ArchiverValueSize - 3) + " \"" + path + "\"");
  delete[] line;
}

}  // namespace
