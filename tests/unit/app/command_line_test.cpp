// The command line: the tail behind the program name, "-info", and the first switch.
#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "runtime/process_state.h"

namespace {

// A whole command line and the tail FindCommandTail must return. The cases give the rule: a quoted
// name ends at its closing quote and the tail starts right after it, so a blank there stays ("
// -auto"). An unquoted name ends at its first blank, and only that one blank is stepped over, so
// "setup.exe   -auto" keeps two. A quote that never closes leaves no tail.
struct TailCase {
  const char* name;
  const char* commandLine;
  const char* tail;
};

const TailCase kTailCases[] = {
    {"QuotedNameThenSwitch", "\"C:\\Downloads\\my setup.exe\" -auto", " -auto"},
    {"UnquotedNameThenSwitch", "C:\\Downloads\\setup.exe -auto", "-auto"},
    {"QuotedNameAlone", "\"C:\\Downloads\\setup.exe\"", ""},
    {"UnquotedNameAlone", "setup.exe", ""},
    {"EmptyCommandLine", "", ""},
    {"QuotedNameWithBlanksInside", "\"a b c.exe\" x", " x"},
    {"QuotedNameGluedToTail", "\"setup.exe\"-info", "-info"},
    {"UnclosedQuoteHasNoTail", "\"setup.exe -auto", ""},
    {"OnlyOneBlankSteppedOver", "setup.exe   -auto", "  -auto"},
};

class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, CutsTheProgramName) {
  // FindCommandTail takes a char*, so the literal is copied into writable text first. EXPECT_STREQ
  // compares only the characters from the returned pointer to the terminator.
  std::string line = GetParam().commandLine;
  EXPECT_STREQ(FindCommandTail(line.data()), GetParam().tail);
}

// The lambda names each instance after its case, so a failure reads UnclosedQuoteHasNoTail rather
// than an index.
INSTANTIATE_TEST_SUITE_P(Lines, CommandTail, testing::ValuesIn(kTailCases),
                         [](const testing::TestParamInfo<TailCase>& i) { return std::string(i.param.name); });

// The values show "-info" may sit anywhere in the tail, even inside other text as in "x-infoy". It
// must be lower case, start with a dash, and have no gap after the dash.
struct InfoCase {
  const char* tail;
  bool shown;
};

class InfoSwitch : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoSwitch, MatchesExactlyAnywhere) { EXPECT_EQ(HasInfoSwitch(GetParam().tail), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(Tails, InfoSwitch,
                         testing::Values(InfoCase{"-info", true}, InfoCase{" -info", true},
                                         InfoCase{"x-infoy", true}, InfoCase{"-auto c:\\x -info", true},
                                         InfoCase{"-INFO", false}, InfoCase{"/info", false},
                                         InfoCase{"-inf", false}, InfoCase{"", false},
                                         InfoCase{"- info", false}));

// Only the first switch, after a dash or slash, is read, and its word is upper-cased in place up
// to the next blank. A word starting AUTO turns auto mode on, and whatever follows is the folder,
// so "/automatic" gives "MATIC". A word starting NOAUTO turns it off. Three letters or fewer leave
// the tail and the mode unchanged.
struct OptionCase {
  const char* name;
  const char* tail;
  bool autoBefore;
  bool autoAfter;
  const char* folderAfter;  // the folder starts as "default"
  const char* tailAfter;    // the tail after the in-place upper-casing
};

const OptionCase kOptionCases[] = {
    {"AutoBehindBlank", " -auto", false, true, "default", " -AUTO"},
    {"AutoWithFolder", "-auto c:\\temp\\out", false, true, "c:\\temp\\out", "-AUTO c:\\temp\\out"},
    {"AutoWithQuotedFolder", "-auto \"c:\\my folder\" more words", false, true, "c:\\my folder",
     "-AUTO \"c:\\my folder\" more words"},
    {"AutoWithUnquotedFolderTakesTheRest", "-auto c:\\my folder more", false, true, "c:\\my folder more",
     "-AUTO c:\\my folder more"},
    {"AutoFolderGluedToKeywordIsUpperCased", "-autoc:\\x", false, true, "C\x1a\\X", "-AUTOC\x1a\\X"},
    {"BlanksBeforeFolderSkipped", "/Auto   d:\\x", false, true, "d:\\x", "/AUTO   d:\\x"},
    {"AutomaticIsAutoWithFolderMatic", "/automatic", false, true, "MATIC", "/AUTOMATIC"},
    {"LoneQuoteGivesEmptyFolder", "-auto \"", false, true, "", "-AUTO \""},
    {"OnlyFirstSwitchCounts", "-x -auto", false, false, "default", "-X -auto"},
    {"OnlyFirstSwitchCountsWithImageAuto", "-xyzw -auto", true, true, "default", "-XYZW -auto"},
    {"NoAutoTurnsOff", "-noauto", true, false, "default", "-NOAUTO"},
    {"NoAutoIsAPrefixMatch", "-noautox", true, false, "default", "-NOAUTOX"},
    {"TooShortAfterSwitch", "-no", true, true, "default", "-no"},
    {"ThreeLettersAreTooFew", "-aut", false, false, "default", "-aut"},
    {"UnknownWord", "-help", false, false, "default", "-HELP"},
    {"NoSwitch", "c:\\folder", false, false, "default", "c:\\folder"},
    {"EmptyTail", "", true, true, "default", ""},
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, SetAutoModeAndFolder) {
  const OptionCase& c = GetParam();
  // process is shared by every test, so the mode and the folder are reset for each case; otherwise
  // one case's result would carry into the next.
  process.AutoMode = c.autoBefore;
  strcpy(process.TargetFolder, "default");
  std::string tail = c.tail;
  ParseOptions(tail.data(), "AUTO", "NOAUTO");
  EXPECT_EQ(process.AutoMode, c.autoAfter);
  EXPECT_STREQ(process.TargetFolder, c.folderAfter);
  EXPECT_EQ(tail, c.tailAfter);
}

INSTANTIATE_TEST_SUITE_P(Tails, Options, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

// The folder from the command line never runs past TargetFolder: 1023 characters fit (more
// than MAX_PATH: the run takes long paths); 1024 are refused, and the header's folder is
// dropped too, so automatic mode cannot unzip into it.
TEST(OptionsFolderLength, LongestFolderFits) {
  std::string folder(TargetFolderSize - 1, 'f');
  std::string tail = "-auto " + folder;
  strcpy(process.TargetFolder, "default");
  EXPECT_TRUE(ParseOptions(tail.data(), "AUTO", "NOAUTO"));
  EXPECT_EQ(std::string(process.TargetFolder), folder);
}

TEST(OptionsFolderLength, LongerFolderIsRefused) {
  for (const char* quote : {"", "\""}) {
    // A folder one character too long, once bare and once quoted. In the quoted pass the trailing
    // " x" lies outside the quotes, so that refusal comes from the folder's own length.
    std::string tail = "-auto " + std::string(quote) + std::string(TargetFolderSize, 'f') + quote + " x";
    strcpy(process.TargetFolder, "default");
    process.AutoMode = false;
    EXPECT_FALSE(ParseOptions(tail.data(), "AUTO", "NOAUTO"));
    EXPECT_STREQ(process.TargetFolder, "") << "quote: " << quote;
    // The refusal drops only the folder: AUTO is still taken, leaving auto mode on with an empty
    // folder.
    EXPECT_TRUE(process.AutoMode);
  }
}

TEST(OptionsFolderLength, QuotedFolderIsMeasuredToItsQuote) {
  std::string tail = "-auto \"c:\\short\" " + std::string(400, 'x');
  ParseOptions(tail.data(), "AUTO", "NOAUTO");
  EXPECT_STREQ(process.TargetFolder, "c:\\short");
}

}  // namespace
