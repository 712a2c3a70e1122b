// The command line: the tail behind the program name, "-info", and the first switch.
#include <gtest/gtest.h>

#include <string>

#include "app/command_switches.h"
#include "runtime/process_state.h"

namespace {

// A whole command line and the tail FindCommandTail returns. A quoted name ends at its closing
// quote, and any blank behind it stays in the tail. An unquoted name ends at its first blank, and
// only that blank is skipped. An unclosed quote gives an empty tail.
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
  std::string line = GetParam().commandLine;
  // The literal is copied so FindCommandTail gets writable text; only the returned characters are
  // compared, not where they lie.
  EXPECT_STREQ(FindCommandTail(line.data()), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandTail, testing::ValuesIn(kTailCases),
                         [](const testing::TestParamInfo<TailCase>& i) { return std::string(i.param.name); });

// "-info" is found anywhere, even inside "x-infoy", but only in lower case, after a dash, and with
// no gap after the dash.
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

// ParseOptions reads only the first dash or slash switch and upper-cases its word in place up to
// the next blank. An AUTO prefix sets auto mode and takes what follows as the folder, glued or
// after blanks. A NOAUTO prefix clears it. Three letters or fewer change nothing.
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
  // Auto mode and the folder live in the shared process state, so each case sets them before the
  // call.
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
  // One below TargetFolderSize leaves room for the terminator: the longest folder that must still
  // be accepted.
  std::string folder(TargetFolderSize - 1, 'f');
  std::string tail = "-auto " + folder;
  strcpy(process.TargetFolder, "default");
  EXPECT_TRUE(ParseOptions(tail.data(), "AUTO", "NOAUTO"));
  EXPECT_EQ(std::string(process.TargetFolder), folder);
}

TEST(OptionsFolderLength, LongerFolderIsRefused) {
  for (const char* quote : {"", "\""}) {
    // Bare and quoted folders one character too long. With quotes, " x" sits outside the folder,
    // so only its own length refuses it.
    std::string tail = "-auto " + std::string(quote) + std::string(TargetFolderSize, 'f') + quote + " x";
    strcpy(process.TargetFolder, "default");
    process.AutoMode = false;
    EXPECT_FALSE(ParseOptions(tail.data(), "AUTO", "NOAUTO"));
    EXPECT_STREQ(process.TargetFolder, "") << "quote: " << quote;
    EXPECT_TRUE(process.AutoMode);
  }
}

TEST(OptionsFolderLength, QuotedFolderIsMeasuredToItsQuote) {
  std::string tail = "-auto \"c:\\short\" " + std::string(400, 'x');
  ParseOptions(tail.data(), "AUTO", "NOAUTO");
  EXPECT_STREQ(process.TargetFolder, "c:\\short");
}

// Every line of the table above means what it meant: no switch of unattended use is found in
// it, the tail is not changed by reading it, and ParseOptions reads it from its start.
TEST_P(Options, OldLinesHaveNoUnattendedSwitch) {
  // The old table is read again through ReadSwitches. An old line must come through untouched,
  // with rest as the very pointer given, so ParseOptions later sees it whole.
  const OptionCase& c = GetParam();
  std::string tail = c.tail;
  CommandSwitches s = ReadSwitches(tail.data());
  EXPECT_EQ(tail, c.tail);
  EXPECT_EQ(s.rest, tail.data());
  EXPECT_FALSE(s.silent);
  EXPECT_FALSE(s.help);
  EXPECT_EQ(s.policy, CommandSwitches::Ask);
  EXPECT_EQ(s.password, nullptr);
  EXPECT_EQ(s.log, nullptr);
  // rfind at position 0 matches only a prefix: the two cases whose names start NoAuto expect
  // noAuto set, and every other line expects it clear.
  EXPECT_EQ(s.noAuto, std::string(c.name).rfind("NoAuto", 0) == 0);
}

// What ReadSwitches returns for a tail, then what ParseOptions makes of rest. Switches may start
// with a dash or slash, in any case, and are read from the tail's start. Of -overwrite and -skip,
// the later one wins. Values may be quoted, and rest begins behind the last switch read, its blank
// kept. An unknown switch, -info, a word without a switch sign, or a longer word such as
// "-silently" stops reading, and rest is then the whole tail.
struct SwitchCase {
  const char* name;
  const char* tail;
  bool silent;
  bool help;
  bool noAuto;
  CommandSwitches::Policy policy;
  const char* password;  // nullptr: none
  const char* log;       // nullptr: none
  const char* rest;      // what ParseOptions reads
  bool autoAfter;        // after ParseOptions of rest, auto mode starting off
  const char* folderAfter;
};

// Short names for the three policies keep the table's lines readable.
constexpr auto Ask = CommandSwitches::Ask, Overwrite = CommandSwitches::OverwriteAll,
               Keep = CommandSwitches::KeepAll;

const SwitchCase kSwitchCases[] = {
    {"Silent", "-silent", true, false, false, Ask, nullptr, nullptr, "", false, "default"},
    {"SlashSilentAnyCase", " /SiLeNt", true, false, false, Ask, nullptr, nullptr, "", false, "default"},
    {"SilentThenAuto", "-silent -auto c:\\out", true, false, false, Ask, nullptr, nullptr, " -auto c:\\out", true,
     "c:\\out"},
    {"AllBeforeAuto", "/silent -overwrite -password:secret -log:c:\\l.txt -auto \"c:\\my out\"", true, false, false,
     Overwrite, "secret", "c:\\l.txt", " -auto \"c:\\my out\"", true, "c:\\my out"},
    {"SkipThenOverwriteLastWins", "-skip -overwrite", false, false, false, Overwrite, nullptr, nullptr, "", false,
     "default"},
    {"OverwriteThenSkipLastWins", "-overwrite -skip", false, false, false, Keep, nullptr, nullptr, "", false,
     "default"},
    {"QuotedValues", "-password:\"a b\" -log:\"c:\\my logs\\x.log\"", false, false, false, Ask, "a b",
     "c:\\my logs\\x.log", "", false, "default"},
    {"EmptyPassword", "-password: -silent", true, false, false, Ask, "", nullptr, "", false, "default"},
    {"Help", "-?", false, true, false, Ask, nullptr, nullptr, "", false, "default"},
    {"SlashHelp", "/?", false, true, false, Ask, nullptr, nullptr, "", false, "default"},
    // Behind a switch that ends before the tail does.
    {"AfterQuotedAutoFolder", "-auto \"c:\\out\" -silent -skip", true, false, false, Keep, nullptr, nullptr,
     "-auto \"c:\\out\" -silent -skip", true, "c:\\out"},
    {"AfterLoneAuto", "-auto", false, false, false, Ask, nullptr, nullptr, "-auto", true, "default"},
    {"AfterNoAuto", "-noauto -overwrite", false, false, true, Overwrite, nullptr, nullptr, "-noauto -overwrite",
     false, "default"},
    // Where the old rule reads on, the words stay its own.
    {"UnquotedAutoFolderTakesTheRest", "-auto c:\\out -silent", false, false, false, Ask, nullptr, nullptr,
     "-auto c:\\out -silent", true, "c:\\out -silent"},
    {"AutoThenSilentIsAFolder", "-auto -silent", false, false, false, Ask, nullptr, nullptr, "-auto -silent", true,
     "-silent"},
    {"GluedFolderTakesTheRest", "-autoc:\\x -silent", false, false, false, Ask, nullptr, nullptr,
     "-autoc:\\x -silent", true, "C\x1a\\X -silent"},
    {"BehindUnknownSwitchIgnored", "-x -silent", false, false, false, Ask, nullptr, nullptr, "-x -silent", false,
     "default"},
    {"NotAWholeWord", "-silently -auto", false, false, false, Ask, nullptr, nullptr, "-silently -auto", false,
     "default"},
    {"WordWithoutSwitchStops", "setup -silent", false, false, false, Ask, nullptr, nullptr, "setup -silent", false,
     "default"},
    {"InfoStopsTheRun", "-info -silent", false, false, false, Ask, nullptr, nullptr, "-info -silent", false,
     "default"},
};

class Switches : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, ReadAroundTheOldSwitch) {
  const SwitchCase& c = GetParam();
  std::string tail = c.tail;
  CommandSwitches s = ReadSwitches(tail.data());
  EXPECT_EQ(tail, c.tail) << "the tail is read, not changed";
  EXPECT_EQ(s.silent, c.silent);
  EXPECT_EQ(s.help, c.help);
  EXPECT_EQ(s.noAuto, c.noAuto);
  EXPECT_EQ(s.policy, c.policy);
  // A null case value means the switch is absent. EmptyPassword shows a given but empty value is a
  // non-null pointer with length 0. Values come as pointer and length and are compared through
  // that length.
  if (c.password)
    EXPECT_EQ(std::string(s.password, s.passwordLength), c.password);
  else
    EXPECT_EQ(s.password, nullptr);
  if (c.log)
    EXPECT_EQ(std::string(s.log, s.logLength), c.log);
  else
    EXPECT_EQ(s.log, nullptr);
  EXPECT_STREQ(s.rest, c.rest);

  // Auto mode starts off and the folder starts as "default", so autoAfter and folderAfter show
  // only what ParseOptions did with rest.
  process.AutoMode = false;
  strcpy(process.TargetFolder, "default");
  ParseOptions(s.rest, "AUTO", "NOAUTO");
  EXPECT_EQ(process.AutoMode, c.autoAfter);
  EXPECT_STREQ(process.TargetFolder, c.folderAfter);
}

INSTANTIATE_TEST_SUITE_P(Tails, Switches, testing::ValuesIn(kSwitchCases),
                         [](const testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

}  // namespace
