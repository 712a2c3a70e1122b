// Target paths without the disk: composition, the folder walk (against a pretend file system
// in the host's folder hooks), the name check, and the small path utilities.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/extraction_run.h"
#include "archive/target_path.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"
#include "runtime/failure.h"
#include "runtime/host_posix.h"
#include "runtime/process_state.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"

namespace {

// The pretend file system: Windows paths, drive C: only.
std::set<std::string> existing;
std::vector<std::string> created;
std::vector<std::string> searched;
std::string refusedFolder;

bool FakeFind(const char* path, bool* isFolder) {
  searched.push_back(path);
  if (isFolder)
    *isFolder = true;
  return existing.count(path) != 0;
}

bool FakeCreateFolder(const char* path) {
  if (path == refusedFolder)
    return false;
  created.push_back(path);
  existing.insert(path);
  return true;
}

unsigned FakeDriveType(const char* root) { return strcmp(root, "C:\\") == 0 ? 3 : 1; }

// Runs one step under an abort point of its own; the code it unwinds with, or 0.
int Catch(void (*step)()) {
  AbortPoint point;
  AbortPoint* outer = Failure::Current;
  Failure::Current = &point;
  int code = setjmp(point.Where);
  if (code == 0)
    step();
  Failure::Current = outer;
  return code;
}

// The walker's two steps for one stored name: compose (file entries) and create the folders.
void FileEntrySteps() {
  TargetPath::Compose();
  TargetPath::CreateFolders();
}

class TargetPathTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    existing.clear();
    created.clear();
    searched.clear();
    refusedFolder.clear();
  }
  // A made-up file system with one drive, C:.
  ScopedHook<decltype(HostPosix::FindHook)> findHook{HostPosix::FindHook, FakeFind};
  ScopedHook<decltype(HostPosix::CreateFolderHook)> createFolderHook{HostPosix::CreateFolderHook, FakeCreateFolder};
  ScopedHook<decltype(HostPosix::DriveTypeHook)> driveTypeHook{HostPosix::DriveTypeHook, FakeDriveType};
  void Name(const char* target, const std::string& name) {
    snprintf(process.TargetFolder, PathBufferSize, "%s", target);
    snprintf(extractionRun.EntryPath, PathBufferSize, "%s", name.c_str());
    snprintf(extractionRun.DisplayName, PathBufferSize, "%s", name.c_str());
  }
};

struct WalkCase {
  const char* name;
  const char* target;
  const char* entry;                     // a closing separator makes it a folder entry
  const char* path;                      // EntryPath afterwards
  std::vector<std::string> there;        // folders that exist before
  std::vector<std::string> created;      // folders the walk creates, in order
  std::vector<std::string> neverSearched;
};

const WalkCase walkCases[] = {
    {"nested_file", "C:\\Out", "a/b/c.txt", "C:\\Out\\a\\b\\c.txt", {},
     {"C:\\Out", "C:\\Out\\a", "C:\\Out\\a\\b"}, {}},
    {"nested_file_target_there", "C:\\Out", "a/b/c.txt", "C:\\Out\\a\\b\\c.txt", {"C:\\Out", "C:\\Out\\a"},
     {"C:\\Out\\a\\b"}, {}},
    {"target_closing_separator_and_leading_slash", "C:\\Out\\", "/c.txt", "C:\\Out\\c.txt", {}, {"C:\\Out"}, {}},
    {"folder_entry", "C:\\Out", "a/", "a/", {}, {"C:\\Out", "C:\\Out\\a"}, {}},
    {"nested_folder_entry_target_with_separator", "C:\\Out\\", "a\\b/", "a\\b/", {},
     {"C:\\Out", "C:\\Out\\a", "C:\\Out\\a\\b"}, {}},
    {"folder_entry_with_leading_separator", "C:\\Out", "/a/", "/a/", {"C:\\Out"}, {"C:\\Out\\a"}, {}},
    {"unc_target", "\\\\server\\share\\x", "f.txt", "\\\\server\\share\\x\\f.txt", {}, {"\\\\server\\share\\x"},
     {"\\\\server", "\\\\server\\share"}},
    {"unc_folder_entry", "\\\\server\\share", "d/", "d/", {}, {"\\\\server\\share\\d"},
     {"\\\\server", "\\\\server\\share"}},
    {"forward_slashes_in_target", "C:/Out/sub", "x\\y.txt", "C:\\Out\\sub\\x\\y.txt", {},
     {"C:\\Out", "C:\\Out\\sub", "C:\\Out\\sub\\x"}, {}},
    {"no_target", "", "a/b.txt", "a\\b.txt", {}, {"a"}, {}},
    {"relative_target", "Out", "f.txt", "Out\\f.txt", {}, {"Out"}, {}},
    {"root_of_drive", "C:\\", "f.txt", "C:\\f.txt", {}, {}, {}},
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public TargetPathTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, ComposesAndCreatesTheFoldersAlongThePath) {
  const WalkCase& c = GetParam();
  existing.insert(c.there.begin(), c.there.end());
  Name(c.target, c.entry);
  std::string entry = c.entry;
  bool folder = TargetPath::IsSeparator(entry.back());
  EXPECT_EQ(Catch(folder ? TargetPath::CreateFolders : FileEntrySteps), 0) << runUiRecorder.LastText();
  EXPECT_STREQ(extractionRun.EntryPath, c.path);
  EXPECT_EQ(created, c.created);
  for (const std::string& never : c.neverSearched)
    EXPECT_EQ(std::count(searched.begin(), searched.end(), never), 0) << never;
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkTest, ::testing::ValuesIn(walkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST_F(TargetPathTest, InvalidDriveNamesTheLetterAlone) {
  Name("Q:\\Out", "a.txt");
  EXPECT_EQ(Catch(FileEntrySteps), 2);
  ASSERT_EQ(Shown(), 1);
  EXPECT_EQ(ShownText(0), "Drive Q is not a valid drive, unzip operation cancelled.");
  EXPECT_TRUE(created.empty());
}

TEST_F(TargetPathTest, FolderThatCannotBeCreatedIsNamedInQuotes) {
  refusedFolder = "C:\\Out\\bad";
  Name("C:\\Out", "bad/f.txt");
  EXPECT_EQ(Catch(FileEntrySteps), 2);
  ASSERT_EQ(Shown(), 1);
  EXPECT_EQ(ShownText(0), "Could not create \"C:\\Out\\bad\" - unzip operation cancelled.");
}

// 260 characters fit EntryPath; one more is refused, for file and folder entries alike.
TEST_F(TargetPathTest, ComposedPathsAreRefusedPast260Characters) {
  const std::string target = "C:\\" + std::string(247, 't');  // 250 characters
  struct {
    std::string entry;
    int code;
  } cases[] = {
      {std::string(9, 'f'), 0},        // 250 + "\" + 9 = 260
      {std::string(10, 'f'), 2},       // 261
      {"/" + std::string(9, 'f'), 0},  // the leading separator is dropped
      {std::string(8, 'd') + "/", 0},  // folder entry: 250 + "\" + 9 = 260
      {std::string(9, 'd') + "/", 2},
  };
  for (const auto& c : cases) {
    runUiRecorder.Reset();
    created.clear();
    Name(target.c_str(), c.entry);
    bool folder = TargetPath::IsSeparator(c.entry.back());
    EXPECT_EQ(Catch(folder ? TargetPath::CreateFolders : FileEntrySteps), c.code) << c.entry;
    if (c.code != 0) {
      EXPECT_EQ(runUiRecorder.LastText(), Message(MsgNameTooLong)) << c.entry;
      EXPECT_TRUE(created.empty()) << c.entry;
    } else {
      EXPECT_LE(strlen(extractionRun.EntryPath), 260u);
    }
  }
}

TEST(ComposeTest, EmptyTargetKeepsTheNameAndItsLeadingSeparator) {
  process.TargetFolder[0] = 0;
  strcpy(extractionRun.EntryPath, "/c.txt");
  TargetPath::Compose();
  EXPECT_STREQ(extractionRun.EntryPath, "\\c.txt");
}

struct NameCase {
  const char* name;
  bool targetEmpty;
  bool safe;
};

const NameCase nameCases[] = {
    {"a.txt", false, true},
    {"dir/sub/file.txt", false, true},
    {"dir\\sub\\", false, true},
    {"/leading.txt", false, true},
    {"/leading.txt", true, false},      // the root of the current drive
    {"//server/share/x", false, false}, // a second leading separator
    {"a//b.txt", false, false},
    {"./a.txt", false, true},
    {".hidden", false, true},
    {"a..b/c..", false, true},
    {"..", false, false},
    {"../escape.txt", false, false},
    {"a/../../escape.txt", false, false},
    {"a\\..\\..\\escape.txt", false, false},
    {"a/..", false, false},
    {"...", false, false},
    {"a/. ./b", false, false},
    {"a/.. /b", false, false},
    {"C:evil.txt", false, false},
    {"c:/windows/evil.txt", false, false},
    {"file.txt:stream", false, false},
    {"con", false, false},
    {"CON", false, false},
    {"Con.txt", false, false},
    {"dir/nul/x.txt", false, false},
    {"dir/AUX.tar.gz", false, false},
    {"prn ", false, false},
    {"PRN .txt", false, false},
    {"com1", false, false},
    {"COM9.log", false, false},
    {"lpt1", false, false},
    {"Lpt9.txt/", false, false},
    {"com0", false, false},
    {"LPT0.txt", false, false},
    {"com\xB9", false, false},             // superscript one, two and three in code page 1252
    {"LPT\xB2.txt", false, false},
    {"dir/com\xB3/", false, false},
    {"com\xB4", false, true},              // an acute accent is no digit
    {"CONIN$", false, false},
    {"conout$.txt", false, false},
    {"dir/Clock$", false, false},
    {"CONIN$x", false, true},
    {"clock", false, true},
    {"com10", false, true},
    {"console.txt", false, true},
    {"conx", false, true},
    {"nulls/a.txt", false, true},
    {"my con.txt", false, true},
    {"", false, false},                    // a file named like the target folder itself
    {".", false, false},
    {"a/.", false, false},
    {"a\\.", false, false},
    {"/", false, true},                    // folder entries: the target folder, a folder in it
    {"./", false, true},
    {"a/./", false, true},
    {"a/./b.txt", false, true},
};

class NameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTest, RefusesNamesThatLeaveTheTargetOrNameADevice) {
  EXPECT_EQ(TargetPath::IsSafeName(GetParam().name, GetParam().targetEmpty), GetParam().safe)
      << "\"" << GetParam().name << "\"";
}

INSTANTIATE_TEST_SUITE_P(Names, NameTest, ::testing::ValuesIn(nameCases));

TEST(WalkStartTest, SkipsServerAndShareOfUncPathsAndOneLeadingSeparator) {
  struct {
    const char* w;
    const char* rest;  // what stands at the start position
  } cases[] = {
      {"C:\\Out\\a", "C:\\Out\\a"},
      {"\\a\\b", "a\\b"},
      {"/a/b", "a/b"},
      {"a\\b", "a\\b"},
      {"\\\\srv\\share\\x\\f", "x\\f"},
      {"\\\\srv/share\\x\\f", "x\\f"},   // "/" ends the server name
      {"\\\\srv\\share/x\\f", "f"},      // but not the share name
      {"\\\\srv\\share", ""},
      {"\\\\srv", ""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(c.w + TargetPath::WalkStart(c.w), c.rest) << c.w;
}

TEST(PathUtilityTest, FileNamePart) {
  struct {
    const char* text;
    const char* part;
  } cases[] = {
      {"C:\\a\\b.txt", "b.txt"}, {"a/b/c", "c"}, {"b.txt", "b.txt"}, {"\\b.txt", "\\b.txt"},
      {"a\\", ""},               {"", ""},       {"a\\/b", "b"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(TargetPath::FileNamePart(c.text), c.part) << c.text;
}

TEST(PathUtilityTest, AppendAndStripSeparator) {
  struct {
    const char* text;
    const char* appended;
    const char* stripped;
  } cases[] = {
      {"", "\\", ""},
      {"C:", "C:\\", "C:"},
      {"C:\\", "C:\\", "C:\\"},
      {"C:\\Out", "C:\\Out\\", "C:\\Out"},
      {"C:\\Out\\", "C:\\Out\\", "C:\\Out"},
      {"C:\\Out/", "C:\\Out/", "C:\\Out/"},  // a "/" is never removed
      {"a\\\\", "a\\\\", "a\\\\"},
      {"\\\\", "\\\\", "\\\\"},
      {"ab\\", "ab\\", "ab"},
  };
  for (const auto& c : cases) {
    char text[32];
    strcpy(text, c.text);
    TargetPath::AppendSeparator(text);
    EXPECT_STREQ(text, c.appended) << c.text;
    strcpy(text, c.text);
    TargetPath::StripSeparator(text);
    EXPECT_STREQ(text, c.stripped) << c.text;
  }
}

TEST_F(TargetPathTest, DriveIsValidAsksForTheRootOfTheFirstLetter) {
  EXPECT_EQ(TargetPath::DriveIsValid("C:\\Out"), 1);
  EXPECT_EQ(TargetPath::DriveIsValid("C:"), 1);
  EXPECT_EQ(TargetPath::DriveIsValid("Q:\\Out"), 0);
  ScopedHook hostDrives(HostPosix::DriveTypeHook, nullptr);
  EXPECT_EQ(TargetPath::DriveIsValid("C:\\Out"), 0) << "natively no drive letter names a drive";
}

// These two touch the disk, in the test's own folder.
TEST_F(TargetPathTest, ExistsTellsFilesAndFolders) {
  ScopedHook hostFind(HostPosix::FindHook, nullptr);
  WriteBytes(work / "file", {'x'});
  unsigned place = 0;
  EXPECT_TRUE(TargetPath::Exists((work / "file").c_str(), &place));
  EXPECT_EQ(place, 0u);
  EXPECT_TRUE(TargetPath::Exists(work.c_str(), &place));
  EXPECT_EQ(place, 0x10u);
  place = 7;
  EXPECT_FALSE(TargetPath::Exists((work / "missing").c_str(), &place));
  EXPECT_EQ(place, 7u);
  EXPECT_TRUE(TargetPath::Exists((work / "file").c_str(), nullptr));
}

TEST_F(TargetPathTest, ChangeFolderLeavesOutAClosingSeparatorForTheCall) {
  char before[1024];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  std::string path = work.string() + "\\";
  std::vector<char> text(path.begin(), path.end());
  text.push_back(0);
  EXPECT_EQ(TargetPath::ChangeFolder(text.data()), 0);
  EXPECT_STREQ(text.data(), path.c_str());
  char now[1024];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(fs::path(now), fs::canonical(work));
  std::string missing = (work / "missing").string();
  std::vector<char> other(missing.begin(), missing.end());
  other.push_back(0);
  EXPECT_EQ(TargetPath::ChangeFolder(other.data()), 1);
  ASSERT_EQ(chdir(before), 0);
}

}  // namespace
