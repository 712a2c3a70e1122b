// Start-up decisions that need no window.
#include <gtest/gtest.h>

#include <string>

#include "app/startup_choices.h"
#include "runtime/process_state.h"
#include "runtime/sfx_config.h"

namespace {

// The neighbouring pages 933 and 951 are false, so only these five exact values match; a range
// would not pass.
TEST(AltFont, OnlyForTheFiveCodePages) {
  for (unsigned cp : {874u, 932u, 936u, 949u, 950u})
    EXPECT_TRUE(UsesAltFont(cp)) << cp;
  for (unsigned cp : {0u, 437u, 850u, 1250u, 1252u, 65001u, 933u, 951u})
    EXPECT_FALSE(UsesAltFont(cp)) << cp;
}

// Worked example for 0x04213303: low byte 0x03 gives major 3, next byte 0x33 gives minor 51, top
// bit clear. The case expects NoBrowse, while major 4 with the top bit clear (0x05650004) gives
// Browse.
struct VersionCase {
  const char* name;
  uint32_t version;
  WindowsSupport support;
};

// GetVersion: major version in the low byte, minor in the next, top bit set on the 95 family.
const VersionCase kVersions[] = {
    {"Win32s", 0x80000003, WindowsSupport::Refused},
    {"Windows95", 0xC0000004, WindowsSupport::Browse},
    {"Windows98", 0xC0000A04, WindowsSupport::Browse},
    {"NT351", 0x04213303, WindowsSupport::NoBrowse},
    {"NT4", 0x05650004, WindowsSupport::Browse},
    {"Windows10", 0x4A640006, WindowsSupport::Browse},
};

class Version : public testing::TestWithParam<VersionCase> {};

TEST_P(Version, Classified) { EXPECT_EQ(ClassifyVersion(GetParam().version), GetParam().support); }

INSTANTIATE_TEST_SUITE_P(Systems, Version, testing::ValuesIn(kVersions),
                         [](const testing::TestParamInfo<VersionCase>& i) { return std::string(i.param.name); });

// MB_OK 0, MB_OKCANCEL 1, MB_YESNO 4, MB_TASKMODAL 0x2000, no icon bits.
TEST(StartupMessage, ButtonSets) {
  // MB_TASKMODAL (0x2000) is always set. SFX_ASK adds MB_YESNO (0x2000 + 4 = 0x2004), and SFX_ASK
  // with SFX_ASK_OKCANCEL gives MB_OKCANCEL instead. Every other bit, or OKCANCEL alone, adds
  // nothing.
  EXPECT_EQ(StartupMessageStyle(0), 0x2000u);
  EXPECT_EQ(StartupMessageStyle(SFX_ASK), 0x2004u);
  EXPECT_EQ(StartupMessageStyle(SFX_ASK | SFX_ASK_OKCANCEL), 0x2001u);
  EXPECT_EQ(StartupMessageStyle(SFX_ASK_OKCANCEL), 0x2000u) << "OK/Cancel needs SFX_ASK";
  EXPECT_EQ(StartupMessageStyle(0xFFFFFFFF & ~(SFX_ASK | SFX_ASK_OKCANCEL)), 0x2000u);
}

TEST(StartupMessage, Caption) {
  // The header's caption is used only when SFX_CAPTION is set and the caption is not empty;
  // otherwise the fixed default caption is used.
  EXPECT_STREQ(StartupMessageCaption(SFX_CAPTION, "My Setup"), "My Setup");
  EXPECT_STREQ(StartupMessageCaption(SFX_CAPTION, ""), "Torvex Self-Extractor");
  EXPECT_STREQ(StartupMessageCaption(0, "My Setup"), "Torvex Self-Extractor");
}

// ApplyLongName replaces the text after the last separator, '\\' or '/', whichever comes later.
// With no separator, the long name replaces the whole path.
struct LongNameCase {
  const char* name;
  const char* path;
  const char* longName;
  const char* result;
};

const LongNameCase kLongNames[] = {
    {"Backslash", "C:\\DOWNLO~1\\SETUP~1.EXE", "setup program.exe", "C:\\DOWNLO~1\\setup program.exe"},
    {"Slash", "C:/dl/SETUP~1.EXE", "setup program.exe", "C:/dl/setup program.exe"},
    {"MixedTakesTheLast", "C:\\a/b\\X~1.EXE", "xylophone.exe", "C:\\a/b\\xylophone.exe"},
    {"NoSeparator", "SETUP~1.EXE", "setup program.exe", "setup program.exe"},
};

class LongName : public testing::TestWithParam<LongNameCase> {};

TEST_P(LongName, ReplacesTheFileNamePart) {
  char path[PathBufferSize] = {};
  strcpy(path, GetParam().path);
  ApplyLongName(path, GetParam().longName);
  EXPECT_STREQ(path, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Paths, LongName, testing::ValuesIn(kLongNames),
                         [](const testing::TestParamInfo<LongNameCase>& i) { return std::string(i.param.name); });

TEST(LongNameBound, ResultThatWouldNotFitLeavesThePath) {
  char path[PathBufferSize] = {};
  std::string folder = "C:\\" + std::string(200, 'd') + "\\";
  strcpy(path, (folder + "SETUP~1.EXE").c_str());
  // The folder is 3 + 200 + 1 = 204 characters, so fits has 259 - 204 + 1 = 56, making 260 in all.
  // The second call's 261 characters leave the short name in place.
  std::string fits(259 - folder.size() + 1, 'n');  // 260 characters in all
  ApplyLongName(path, fits.c_str());
  EXPECT_EQ(std::string(path), folder + fits);

  strcpy(path, (folder + "SETUP~1.EXE").c_str());
  ApplyLongName(path, (fits + "n").c_str());
  EXPECT_EQ(std::string(path), folder + "SETUP~1.EXE");
}

}  // namespace
