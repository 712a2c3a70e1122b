// The target folder's default and the unsupported-characters test, over a fake environment, a
// fake file system and a double-byte code page laid out like Shift JIS.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "image/message_catalog.h"
#include "runtime/host_posix.h"
#include "runtime/scoped_hook.h"
#include "ui/target_folder.h"

namespace {

// Lead bytes of the double-byte characters, as in code page 932.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Steps like a double-byte code page. A lead byte followed by a non-NUL byte is passed over as one
// two-byte character. A lead byte right before the NUL is passed over as a single byte. The NUL
// itself is never passed.
const char* DoubleByteNext(const char* p) {
  if (*p == '\0')
    return p;
  if (IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0')
    return p + 2;
  return p + 1;
}

// The single-byte stepper moves one byte at a time and stops on the NUL.
const char* SingleByteNext(const char* p) { return *p ? p + 1 : p; }

// The fake world each test describes.
std::map<std::string, std::string> variables;
// The Windows folder that the fake hands out; empty makes the lookup fail.
std::string windowsFolder;
std::set<std::string> folders;       // paths that exist as folders
std::set<std::string> files;         // paths that exist as files
std::vector<std::string> created;    // CreateFolder calls, in order
// While set, every CreateFolder call fails, though each one is still recorded in created.
bool creationFails;

// A missing or empty variable gives 0. A value that does not fit leaves the buffer untouched and
// returns the size needed with its NUL, so a 5-character value asked with size 5 returns 6.
// Otherwise the value is copied with its NUL and its length is returned.
uint32_t FakeReadVariable(const char* name, char* buffer, uint32_t size) {
  auto found = variables.find(name);
  if (found == variables.end() || found->second.empty())
    return 0;
  uint32_t length = uint32_t(found->second.size());
  if (length >= size)
    return length + 1;
  std::memcpy(buffer, found->second.c_str(), length + 1);
  return length;
}

// The same contract over windowsFolder: 0 when empty, the needed size when too long, else the copy
// and its length.
uint32_t FakeWindowsFolder(char* buffer, uint32_t size) {
  uint32_t length = uint32_t(windowsFolder.size());
  if (length == 0)
    return 0;
  if (length >= size)
    return length + 1;
  std::memcpy(buffer, windowsFolder.c_str(), length + 1);
  return length;
}

// A path in folders is reported as a folder before files is checked.
bool FakeFind(const char* path, bool* isFolder) {
  if (folders.count(path)) {
    *isFolder = true;
    return true;
  }
  if (files.count(path)) {
    *isFolder = false;
    return true;
  }
  return false;
}

// Every call is recorded first. Creation fails when creationFails is set or when a folder or file
// already has the path; a folder that is created exists for later FakeFind calls.
bool FakeCreateFolder(const char* path) {
  created.push_back(path);
  if (creationFails || folders.count(path) || files.count(path))
    return false;
  folders.insert(path);
  return true;
}

class TargetFolderTest : public ::testing::Test {
 protected:
  // The fake world lives in globals that all tests share, so each test starts from an empty one.
  void SetUp() override {
    variables.clear();
    windowsFolder.clear();
    folders.clear();
    files.clear();
    created.clear();
    creationFails = false;
    // Message 49 is all the rules read from the catalogue.
    catalogue.assign(CatalogBlockSize, '\0');
    // Five bytes copy "TEMP" with its NUL; the rules add this name to the Windows folder.
    std::memcpy(&catalogue[CatalogOffsets[MsgTemp]], "TEMP", 5);
    // The real block is saved here and put back in TearDown.
    savedBlock = MessageCatalog::Block;
    MessageCatalog::Block = catalogue.data();
  }
  void TearDown() override { MessageCatalog::Block = savedBlock; }

  // The fake world in place of the host's, a single-byte code page unless a test says otherwise.
  ScopedHook<decltype(HostPosix::ReadVariableHook)> readVariableHook{HostPosix::ReadVariableHook, FakeReadVariable};
  ScopedHook<decltype(HostPosix::WindowsFolderHook)> windowsFolderHook{HostPosix::WindowsFolderHook, FakeWindowsFolder};
  // Tests that need double-byte stepping put their own ScopedHook over this one.
  ScopedHook<decltype(HostPosix::NextCharacterHook)> nextCharacterHook{HostPosix::NextCharacterHook, SingleByteNext};
  ScopedHook<decltype(HostPosix::FindHook)> findHook{HostPosix::FindHook, FakeFind};
  ScopedHook<decltype(HostPosix::CreateFolderHook)> createFolderHook{HostPosix::CreateFolderHook, FakeCreateFolder};

  // The default, or "<none>" when there is none (the destination is then checked untouched).
  std::string Default() {
    char destination[PathBufferSizeForTest];
    // Filled with 'x' and NUL-terminated, so an untouched destination reads back as 260 'x'
    // characters.
    std::memset(destination, 'x', sizeof destination);
    destination[sizeof destination - 1] = '\0';
    if (!DefaultTargetFolder(destination)) {
      EXPECT_EQ(std::string(destination), std::string(sizeof destination - 1, 'x'));
      return "<none>";
    }
    return destination;
  }

  // 261 bytes: 260 characters and the NUL.
  static constexpr size_t PathBufferSizeForTest = 261;
  std::vector<char> catalogue;
  char* savedBlock;
};

// One path, the code page to step it by, and the result HasUnsupportedChars must give.
struct UnsupportedCase {
  const char* name;
  const char* path;
  bool doubleByte;  // stepped as code page 932, else as a single-byte code page
  int expected;
};

// A path is refused only when a backslash or slash byte is the second byte of a double-byte
// character, as in 0x95 0x5C. Plain separators pass, and a lead byte right before the NUL has no
// second byte. Single-byte stepping reads 0x5C as a backslash of its own, so it never refuses.
const UnsupportedCase kUnsupported[] = {
    {"plain_path", "C:\\Program Files\\x", true, 0},
    {"slashes_are_separators", "C:/a/b\\c/", true, 0},
    {"empty", "", true, 0},
    {"backslash_as_trail_byte", "C:\\\x95\x5C\\x", true, 1},
    {"slash_as_trail_byte", "D:\\\x81\x2F", true, 1},
    {"no_separator_inside", "C:\\\x82\xA0\x82\xA2", true, 0},
    {"lead_byte_before_nul", "C:\\x\x95", true, 0},
    {"trail_byte_after_double_byte", "\x95\x5C\x95\x5C", true, 1},
    {"single_byte_never_refuses", "C:\\\x95\x5C\\x", false, 0},
};

class UnsupportedCharsTest : public TargetFolderTest, public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(UnsupportedCharsTest, Decides) {
  const UnsupportedCase& c = GetParam();
  // The case's stepper replaces the fixture's stepper for this test.
  ScopedHook next(HostPosix::NextCharacterHook, c.doubleByte ? DoubleByteNext : SingleByteNext);
  EXPECT_EQ(HasUnsupportedChars(c.path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, UnsupportedCharsTest, ::testing::ValuesIn(kUnsupported),
                         [](const ::testing::TestParamInfo<UnsupportedCase>& info) { return std::string(info.param.name); });

// A null path yields 0.
TEST_F(TargetFolderTest, NullPathIsAccepted) { EXPECT_EQ(HasUnsupportedChars(nullptr), 0); }

// A stepper that does not move must not hang the test.
TEST_F(TargetFolderTest, StepperThatStallsStillEnds) {
  // The stepper returns its own argument, so it never advances.
  ScopedHook next(HostPosix::NextCharacterHook, [](const char* p) { return p; });
  EXPECT_EQ(HasUnsupportedChars("C:\\x"), 0);
}

// TMP is read before TEMP, and a folder taken from a variable leads to no creation.
TEST_F(TargetFolderTest, TmpWinsOverTemp) {
  variables = {{"TMP", "C:\\TMP"}, {"TEMP", "C:\\TEMP"}};
  EXPECT_EQ(Default(), "C:\\TMP");
  EXPECT_TRUE(created.empty());
}

// An empty TMP reads as missing, since the fake returns 0, and the closing backslash of TEMP is
// dropped.
TEST_F(TargetFolderTest, EmptyTmpFallsToTempWithoutItsClosingBackslash) {
  variables = {{"TMP", ""}, {"TEMP", "D:\\TMP\\"}};
  EXPECT_EQ(Default(), "D:\\TMP");
}

// TMP holds 0x95 0x5C, a backslash as trail byte, so it is refused and TEMP is taken.
TEST_F(TargetFolderTest, TmpWithSeparatorInsideDoubleByteCharacterIsSkipped) {
  ScopedHook next(HostPosix::NextCharacterHook, DoubleByteNext);
  variables = {{"TMP", "C:\\\x95\x5C"}, {"TEMP", "C:\\TEMP"}};
  EXPECT_EQ(Default(), "C:\\TEMP");
}

// The folder that a variable names is neither looked up nor created.
TEST_F(TargetFolderTest, VariableFolderNeedNotExist) {
  variables = {{"TMP", "Q:\\nowhere"}};
  EXPECT_EQ(Default(), "Q:\\nowhere");
  EXPECT_TRUE(created.empty());
}

TEST_F(TargetFolderTest, VariableOf260CharactersFitsAnd261DoesNot) {
  // fits is 3 + 257 = 260 characters. tooLong has 261, which do not fit with their NUL, so TMP is
  // passed over for TEMP.
  std::string fits = "C:\\" + std::string(257, 'a');
  std::string tooLong = "C:\\" + std::string(258, 'b');
  variables = {{"TMP", tooLong}, {"TEMP", fits}};
  EXPECT_EQ(Default(), fits);
}

struct StripCase {
  const char* name;
  const char* tmp;
  const char* expected;
};

// At most one closing backslash is removed. It stays in "C:\", in the two-character "a\" and after
// another backslash, and a closing slash is not touched.
const StripCase kStrip[] = {
    {"closing_backslash_removed", "C:\\TEMP\\", "C:\\TEMP"},
    {"drive_root_kept", "C:\\", "C:\\"},
    {"double_backslash_kept", "C:\\TEMP\\\\", "C:\\TEMP\\\\"},
    {"closing_slash_kept", "C:\\TEMP/", "C:\\TEMP/"},
    {"short_text_kept", "a\\", "a\\"},
    {"relative_folder", "tmp\\", "tmp"},
};

class StripTest : public TargetFolderTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripTest, OneClosingBackslashAtMost) {
  variables = {{"TMP", GetParam().tmp}};
  EXPECT_EQ(Default(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Defaults, StripTest, ::testing::ValuesIn(kStrip),
                         [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

// With no variable set, the default is the Windows folder plus "\TEMP", and the missing folder is
// created once.
TEST_F(TargetFolderTest, WindowsTempIsCreatedWhenMissing) {
  windowsFolder = "C:\\WINDOWS";
  EXPECT_EQ(Default(), "C:\\WINDOWS\\TEMP");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], "C:\\WINDOWS\\TEMP");
}

// An existing TEMP folder is used without any creation call.
TEST_F(TargetFolderTest, WindowsTempThatExistsIsUsedAsItIs) {
  windowsFolder = "C:\\WINDOWS";
  folders.insert("C:\\WINDOWS\\TEMP");
  EXPECT_EQ(Default(), "C:\\WINDOWS\\TEMP");
  EXPECT_TRUE(created.empty());
}

// The Windows folder "C:\" already ends in a backslash, so TEMP is appended to it directly.
TEST_F(TargetFolderTest, WindowsFolderAtDriveRootGetsNoSecondBackslash) {
  windowsFolder = "C:\\";
  EXPECT_EQ(Default(), "C:\\TEMP");
}

// A file in TEMP's place is found as no folder, so nothing is created and there is no default.
TEST_F(TargetFolderTest, FileNamedTempGivesNoDefault) {
  windowsFolder = "C:\\WINDOWS";
  files.insert("C:\\WINDOWS\\TEMP");
  EXPECT_EQ(Default(), "<none>");
  EXPECT_TRUE(created.empty());
}

// Creation is attempted and fails, so there is no default.
TEST_F(TargetFolderTest, FailedCreationGivesNoDefault) {
  windowsFolder = "C:\\WINDOWS";
  creationFails = true;
  EXPECT_EQ(Default(), "<none>");
}

// No TMP, no TEMP and no Windows folder.
TEST_F(TargetFolderTest, NothingAtAllGivesNoDefault) { EXPECT_EQ(Default(), "<none>"); }

// GetWindowsDirectoryA is asked with 250 bytes: a path of 249 characters fits, 250 does not.
TEST_F(TargetFolderTest, WindowsFolderLimit) {
  // 3 + 246 = 249 characters fit and give a 254-character default.
  windowsFolder = "C:\\" + std::string(246, 'w');
  EXPECT_EQ(Default(), windowsFolder + "\\TEMP");
  // 250 characters do not fit, so no TEMP subfolder is even tried.
  windowsFolder = "C:\\" + std::string(247, 'w');
  // Cleared so that the check covers only the second call.
  created.clear();
  EXPECT_EQ(Default(), "<none>");
  EXPECT_TRUE(created.empty());
}

// The subfolder is created before its path is tested, so a refused path can leave it behind.
TEST_F(TargetFolderTest, RefusedWindowsTempMayStillBeCreated) {
  ScopedHook next(HostPosix::NextCharacterHook, DoubleByteNext);
  // The Windows folder itself holds a backslash as trail byte. TEMP is created under it, and then
  // the whole path is refused.
  windowsFolder = "C:\\\x95\x5C\\WIN";
  EXPECT_EQ(Default(), "<none>");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], "C:\\\x95\x5C\\WIN\\TEMP");
}

// Environment variables in the header's or the command line's folder.
struct ExpandCase {
  // One folder text, whether ExpandFolder reports that it fits, the text afterwards, and whether
  // HasUnknownVariable still finds a name.
  const char* name;
  const char* folder;
  bool fits;
  const char* expanded;
  bool unknownLeft;
};

// A %NAME% pair whose name the environment knows is replaced, looked up by its name exactly as
// written. An unknown name stays with its percents and is reported, and a lone % or %% is left as
// it is. %LONG% would give 259 + 2 = 261 characters, which is too long, so the text stays as it
// was and ExpandFolder returns false.
const ExpandCase kExpandCases[] = {
    {"Temp", "%TEMP%\\myapp", true, "C:\\Users\\u\\Temp\\myapp", false},
    {"MixedCaseName", "%LocalAppData%\\x", true, "C:\\Users\\u\\AppData\\Local\\x", false},
    {"TwoVariables", "%ProgramFiles%\\%APP%", true, "C:\\Program Files\\Tool", false},
    {"UnknownStaysAndIsRefused", "%NOSUCH%\\x", true, "%NOSUCH%\\x", true},
    {"UnknownBesideKnown", "%TEMP%\\%NOSUCH%", true, "C:\\Users\\u\\Temp\\%NOSUCH%", true},
    {"LonePercentStays", "C:\\100%", true, "C:\\100%", false},
    {"TwoPercentsTogether", "C:\\a%%b", true, "C:\\a%%b", false},
    {"NoVariables", "C:\\out", true, "C:\\out", false},
    {"LongerThan260", "%LONG%\\x", false, "%LONG%\\x", true},
};

class ExpandTest : public TargetFolderTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ExpandTest, ExpandsKnownVariablesOnly) {
  const ExpandCase& c = GetParam();
  // Set after the fixture's SetUp has cleared the variables.
  variables["TEMP"] = "C:\\Users\\u\\Temp";
  variables["LocalAppData"] = "C:\\Users\\u\\AppData\\Local";
  variables["ProgramFiles"] = "C:\\Program Files";
  variables["APP"] = "Tool";
  variables["LONG"] = std::string(259, 'l');
  // 261 bytes, the size the expansion must stay within.
  char folder[261];
  std::strcpy(folder, c.folder);
  EXPECT_EQ(ExpandFolder(folder), c.fits);
  EXPECT_STREQ(folder, c.expanded);
  EXPECT_EQ(HasUnknownVariable(folder), c.unknownLeft);
}

INSTANTIATE_TEST_SUITE_P(Folders, ExpandTest, ::testing::ValuesIn(kExpandCases),
                         [](const ::testing::TestParamInfo<ExpandCase>& i) { return std::string(i.param.name); });

// The run's private folder: drawn from random bytes, each scripted call filling all 8 bytes.
std::vector<uint8_t> randomScript;
// Counts the calls; the script is reused from its start once it is exhausted.
size_t randomUsed;

// Each call fills all the requested bytes with one scripted byte, so 0x5a gives eight bytes of
// 0x5a.
bool FakeRandom(void* out, uint32_t count) {
  std::memset(out, randomScript[randomUsed++ % randomScript.size()], count);
  return true;
}

class RunFolderTest : public TargetFolderTest {
 protected:
  // TMP ends in a backslash, which is dropped before the run folder's name is added.
  void SetUp() override {
    TargetFolderTest::SetUp();
    randomUsed = 0;
    variables["TMP"] = "C:\\Users\\u\\Temp\\";
  }
  ScopedHook<decltype(HostPosix::RandomHook)> randomHook{HostPosix::RandomHook, FakeRandom};
  // Zeroed, so a folder left unwritten reads as empty.
  char folder[261] = {};
};

TEST_F(RunFolderTest, FreshFolderUnderTheTemporaryFolder) {
  randomScript = {0x5a};
  EXPECT_EQ(MakeRunFolder(folder), 0u);
  // The name is "tvx" followed by the eight random bytes in lowercase hex; 0x5a eight times gives
  // 5a5a5a5a5a5a5a5a.
  EXPECT_STREQ(folder, "C:\\Users\\u\\Temp\\tvx5a5a5a5a5a5a5a5a");
  // Exactly one creation call, for the folder returned.
  EXPECT_EQ(created, std::vector<std::string>{folder});
}

TEST_F(RunFolderTest, ExistingNameIsNeverUsed) {
  // The 0x01 name exists as a folder and the 0xfe name as a file, so both of those creations fail.
  randomScript = {0x01, 0xfe};
  folders.insert("C:\\Users\\u\\Temp\\tvx0101010101010101");
  files.insert("C:\\Users\\u\\Temp\\tvxfefefefefefefefe");
  // Appended after the names are set up, so the script runs 0x01, 0xfe, 0x77, and the third draw
  // succeeds.
  randomScript.push_back(0x77);
  EXPECT_EQ(MakeRunFolder(folder), 0u);
  EXPECT_STREQ(folder, "C:\\Users\\u\\Temp\\tvx7777777777777777");
  EXPECT_EQ(created.size(), 3u);
}

TEST_F(RunFolderTest, GivesUpAfterItsTries) {
  randomScript = {0x10};
  creationFails = true;
  // When every creation fails, the result is a nonzero code, an empty folder and exactly
  // RunFolderTries attempts.
  EXPECT_NE(MakeRunFolder(folder), 0u);
  EXPECT_STREQ(folder, "");
  EXPECT_EQ(created.size(), size_t(RunFolderTries));
}

TEST_F(RunFolderTest, NoTemporaryFolderNoRunFolder) {
  // With no TMP, no TEMP and no Windows folder there is no temporary folder, so no creation is
  // tried.
  variables.clear();
  randomScript = {0x10};
  EXPECT_EQ(MakeRunFolder(folder), 3u);  // ERROR_PATH_NOT_FOUND
  EXPECT_TRUE(created.empty());
}

}  // namespace
