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
#include "archive/name_rules.h"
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

int driveTests = 0;
unsigned FakeDriveType(const char* root) {
  ++driveTests;
  return strcmp(root, "C:\\") == 0 ? 3 : 1;
}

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
    driveTests = 0;
    extractionRun.ForgetFolders();  // as each run starts
  }
  // A made-up file system with one drive, C:.
  ScopedHook<decltype(HostPosix::FindHook)> findHook{HostPosix::FindHook, FakeFind};
  ScopedHook<decltype(HostPosix::CreateFolderHook)> createFolderHook{HostPosix::CreateFolderHook, FakeCreateFolder};
  ScopedHook<decltype(HostPosix::DriveTypeHook)> driveTypeHook{HostPosix::DriveTypeHook, FakeDriveType};
  void Name(const char* target, const std::string& name) {
    snprintf(process.TargetFolder, TargetFolderSize, "%s", target);
    const std::u16string wide = Wide(name);
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, extractionRun.EntryPath);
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
    {"folder_entry", "C:\\Out", "a/", "C:\\Out\\a\\", {}, {"C:\\Out", "C:\\Out\\a"}, {}},
    {"nested_folder_entry_target_with_separator", "C:\\Out\\", "a\\b/", "C:\\Out\\a\\b\\", {},
     {"C:\\Out", "C:\\Out\\a", "C:\\Out\\a\\b"}, {}},
    {"folder_entry_with_leading_separator", "C:\\Out", "/a/", "C:\\Out\\a\\", {"C:\\Out"}, {"C:\\Out\\a"}, {}},
    {"unc_target", "\\\\server\\share\\x", "f.txt", "\\\\server\\share\\x\\f.txt", {}, {"\\\\server\\share\\x"},
     {"\\\\server", "\\\\server\\share"}},
    {"unc_folder_entry", "\\\\server\\share", "d/", "\\\\server\\share\\d\\", {}, {"\\\\server\\share\\d"},
     {"\\\\server", "\\\\server\\share"}},
    {"forward_slashes_in_target", "C:/Out/sub", "x\\y.txt", "C:\\Out\\sub\\x\\y.txt", {},
     {"C:\\Out", "C:\\Out\\sub", "C:\\Out\\sub\\x"}, {}},
    {"no_target", "", "a/b.txt", "a\\b.txt", {}, {"a"}, {}},
    {"relative_target", "Out", "f.txt", "Out\\f.txt", {}, {"Out"}, {}},
    {"root_of_drive", "C:\\", "f.txt", "C:\\f.txt", {}, {}, {}},
    // Names in any script: a trail byte of a double-byte code page is no separator in UTF-16.
    {"japanese", "C:\\Out", "\u30bd\u30d5\u30c8/\u80fd.txt", "C:\\Out\\\u30bd\u30d5\u30c8\\\u80fd.txt", {"C:\\Out"},
     {"C:\\Out\\\u30bd\u30d5\u30c8"}, {}},
    {"emoji_folder", "C:\\Out", "\U0001F600/", "C:\\Out\\\U0001F600\\", {"C:\\Out"}, {"C:\\Out\\\U0001F600"}, {}},
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public TargetPathTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, ComposesAndCreatesTheFoldersAlongThePath) {
  const WalkCase& c = GetParam();
  existing.insert(c.there.begin(), c.there.end());
  Name(c.target, c.entry);
  EXPECT_EQ(Catch(FileEntrySteps), 0) << runUiRecorder.LastText();
  EXPECT_EQ(Utf8(extractionRun.EntryPath), c.path);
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

// Within a run, a walk asks only about the deepest folder it shares with the walk before (when
// that is there, so is every folder above it) and goes on below it; the drive is tested when a
// walk starts at it. A folder gone meanwhile makes the walk start at the drive again.
TEST_F(TargetPathTest, WalksWithinARunAskOnlyBelowWhatTheRunMadeSureOf) {
  struct Step {
    const char* entry;
    std::vector<std::string> searched;  // in order
    std::vector<std::string> created;
    int driveTests;  // so far
  } steps[] = {
      {"a/b/1.txt", {"C:\\Out", "C:\\Out\\a", "C:\\Out\\a\\b"}, {"C:\\Out", "C:\\Out\\a", "C:\\Out\\a\\b"}, 1},
      {"a/b/2.txt", {"C:\\Out\\a\\b"}, {}, 1},
      {"a/c/3.txt", {"C:\\Out\\a", "C:\\Out\\a\\c"}, {"C:\\Out\\a\\c"}, 1},
      {"a/4.txt", {"C:\\Out\\a"}, {}, 1},
      {"a/c/d/5.txt", {"C:\\Out\\a", "C:\\Out\\a\\c", "C:\\Out\\a\\c\\d"}, {"C:\\Out\\a\\c\\d"}, 1},
      {"ab/6.txt", {"C:\\Out", "C:\\Out\\ab"}, {"C:\\Out\\ab"}, 1},  // "C:\Out\a" is no folder of it
      {"A/7.txt", {"C:\\Out", "C:\\Out\\A"}, {}, 1},  // another spelling is asked about (it is there)
      {"8.txt", {"C:\\Out"}, {}, 1},
      {"a/b/", {"C:\\Out", "C:\\Out\\a", "C:\\Out\\a\\b"}, {}, 1},
      {"a/b/9.txt", {"C:\\Out\\a\\b"}, {}, 1},
      {"a/b/10.txt", {"C:\\Out\\a\\b", "C:\\Out", "C:\\Out\\a", "C:\\Out\\a\\b"}, {"C:\\Out\\a\\b"}, 2},  // gone
  };
  existing.insert("C:\\Out\\A");
  for (const Step& step : steps) {
    searched.clear();
    created.clear();
    if (strcmp(step.entry, "a/b/10.txt") == 0)
      existing.erase("C:\\Out\\a\\b");  // someone removed it
    Name("C:\\Out", step.entry);
    EXPECT_EQ(Catch(FileEntrySteps), 0) << step.entry << ": " << runUiRecorder.LastText();
    EXPECT_EQ(searched, step.searched) << step.entry;
    EXPECT_EQ(created, step.created) << step.entry;
    EXPECT_EQ(driveTests, step.driveTests) << step.entry;
  }
  // A new run walks from the drive.
  extractionRun.ForgetFolders();
  searched.clear();
  Name("C:\\Out", "a/b/11.txt");
  EXPECT_EQ(Catch(FileEntrySteps), 0);
  EXPECT_EQ(driveTests, 3);
  EXPECT_EQ(searched, (std::vector<std::string>{"C:\\Out", "C:\\Out\\a", "C:\\Out\\a\\b"}));
}

// Whole runs on the disk: a folder that someone removes while a file in it is written is made
// again for the next file that goes into it, as a walk from the drive down would make it.
fs::path removeOnceThere;  // when this file is there, at the next look at the clock ...
fs::path removedFolder;    // ... this folder is removed
uint32_t ticks;

uint32_t RemovingClock() {
  if (!removeOnceThere.empty() && fs::exists(removeOnceThere)) {
    fs::remove_all(removedFolder);
    removeOnceThere.clear();
  }
  return ticks += 1000;  // every write polls
}

class RunFolderTest : public EngineTest {
 protected:
  fs::path zip() const { return work / "a.zip"; }
};

TEST_F(RunFolderTest, AFolderRemovedDuringTheRunIsMadeAgain) {
  fs::create_directories(source / "a/b");
  for (const char* name : {"a/b/1.txt", "a/b/2.txt", "a/b/3.txt", "a/4.txt"})
    WriteBytes(source / name, TextBytes(5000, name[4]));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -D ../a.zip a/b/1.txt a/b/2.txt a/b/3.txt a/4.txt"));
  ScopedHook clockHook(HostPosix::TickCountHook, RemovingClock);
  for (const char* removed : {"a/b", "a", ""}) {
    fs::remove_all(out);
    removeOnceThere = removed[0] != 0 ? out / "a/b/1.txt" : fs::path();
    removedFolder = out / removed;
    runUiRecorder.Reset();
    EXPECT_EQ(Extract(zip()), 0) << removed << ": " << runUiRecorder.LastText();
    std::vector<std::string> tree = {"a/", "a/4.txt", "a/b/", "a/b/1.txt", "a/b/2.txt", "a/b/3.txt"};
    if (removed[0] != 0)
      tree.erase(tree.begin() + 3);  // 1.txt went with its folder
    EXPECT_EQ(ListTree(out), tree) << removed;
    EXPECT_EQ(ReadBytes(out / "a/b/2.txt"), ReadBytes(source / "a/b/2.txt")) << removed;
  }
}

// A composed path of MaxPathLength characters (far past MAX_PATH: the wide calls take it in
// the long form) fits; one more is refused with message 50, for file and folder entries alike.
TEST_F(TargetPathTest, ComposedPathsAreRefusedPastTheLongestPath) {
  const std::string target = "C:\\" + std::string(247, 't');  // 250 characters, then "\\"
  const size_t room = TargetPath::MaxPathLength - 251;
  struct {
    std::string entry;
    int code;
  } cases[] = {
      {std::string(room, 'f'), 0},
      {std::string(room + 1, 'f'), 2},
      {"/" + std::string(room, 'f'), 0},  // the leading separator is dropped
      {std::string(room - 1, 'd') + "/", 0},
      {std::string(room, 'd') + "/", 2},
      {std::string(room / 3, 'x') + "/" + std::string(room / 3, 'y') + "/" + std::string(room / 3 - 2, 'z'), 0},
  };
  for (const auto& c : cases) {
    runUiRecorder.Reset();
    created.clear();
    Name(target.c_str(), c.entry);
    EXPECT_EQ(Catch(FileEntrySteps), c.code) << c.entry.size();
    if (c.code != 0) {
      EXPECT_EQ(runUiRecorder.LastText(), Message(MsgNameTooLong)) << c.entry.size();
      EXPECT_TRUE(created.empty()) << c.entry.size();
    } else {
      EXPECT_LE(Utf8(extractionRun.EntryPath).size(), TargetPath::MaxPathLength);
      EXPECT_EQ(Utf8(extractionRun.EntryPath).size(), 251 + c.entry.size() - (c.entry[0] == '/'));
    }
  }
}

// Messages show a path of any length and script readably: UTF-8, at most 260 bytes; a path
// too long for that shows "..." and its last 85 characters, never half of one.
TEST(ShowNameTest, LongPathsShowTheirEnd) {
  struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"C:\\Out\\\u8868\u793a.txt", "C:\\Out\\\u8868\u793a.txt"},
      {std::string(260, 'a'), std::string(260, 'a')},
      {std::string(261, 'a'), "..." + std::string(85, 'a')},
      {std::string(300, 'a') + "\\\u80fd.txt", "..." + std::string(85 - 6, 'a') + "\\\u80fd.txt"},
      {std::string(300, 'a') + [] { std::string s; for (int i = 0; i < 85; ++i) s += "\u8868"; return s; }(),
       "..." + [] { std::string s; for (int i = 0; i < 85; ++i) s += "\u8868"; return s; }()},
      {std::string(200, 'a') + "\U0001F600" + std::string(84, 'b'), "..." + std::string(84, 'b')},
      {std::string(200, 'a') + "\U0001F600" + std::string(83, 'b'), "...\U0001F600" + std::string(83, 'b')},
  };
  for (const auto& c : cases) {
    const std::u16string wide = Wide(c.path);
    TargetPath::ShowName(wide.c_str());
    EXPECT_EQ(std::string(extractionRun.DisplayName), c.shown) << c.path.size();
    EXPECT_LE(strlen(extractionRun.DisplayName), 260u);
  }
}

TEST(ComposeTest, EmptyTargetKeepsTheNameAndItsLeadingSeparator) {
  process.TargetFolder[0] = 0;
  const std::u16string name = u"/c.txt";
  std::copy(name.c_str(), name.c_str() + name.size() + 1, extractionRun.EntryPath);
  TargetPath::Compose();
  EXPECT_EQ(Utf8(extractionRun.EntryPath), "\\c.txt");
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
    {"com\u00b9", false, false},           // superscript one, two and three
    {"LPT\u00b2.txt", false, false},
    {"dir/com\u00b3/", false, false},
    {"com\u00b4", false, true},            // an acute accent is no digit
    {"COM\u00b9 . .", false, false},        // trailing blanks and dots go
    {"com\u2081", false, true},            // a subscript one is none of them
    {"a?b.txt", false, false},              // characters Windows refuses
    {"a*b", false, false},
    {"dir/a<b", false, false},
    {"a>b/", false, false},
    {"a|b", false, false},
    {"a\"b", false, false},
    {"tab\there", false, false},
    {"bell\x07", false, false},
    {"\x1f", false, false},
    {"a\x7f", false, true},                // DEL is allowed
    {"a\uff0fb", false, true},             // a fullwidth solidus is no separator
    {"..\uff0fescape", false, true},       // so this is one name beginning with dots
    {"\u8868\u793a.txt", false, true},     // 0x5C trail bytes in code page 932
    {"\u30bd\u30d5\u30c8/\u80fd.txt", false, true},
    {"\U0001F600.txt", false, true},
    {"\u03b5\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", false, true},
    {"e\u0301e\u0308.txt", false, true},   // combining marks
    {"\u05e2\u05d1\u05e8\u05d9\u05ea/\u0627\u0644\u0639\u0631\u0628\u064a\u0629.txt", false, true},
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
  const std::u16string name = Wide(GetParam().name);
  ASSERT_EQ(Utf8(name.c_str()), GetParam().name);
  EXPECT_EQ(NameRules::IsSafe(name.c_str(), GetParam().targetEmpty), GetParam().safe)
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
  for (const auto& c : cases) {
    const std::u16string w = Wide(c.w);
    EXPECT_EQ(Utf8(w.c_str() + TargetPath::WalkStart(w.c_str())), c.rest) << c.w;
  }
}

TEST(PathUtilityTest, FileNamePart) {
  struct {
    const char* text;
    const char* part;
  } cases[] = {
      {"C:\\a\\b.txt", "b.txt"}, {"a/b/c", "c"}, {"b.txt", "b.txt"}, {"\\b.txt", "\\b.txt"},
      {"a\\", ""},               {"", ""},       {"a\\/b", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(TargetPath::FileNamePart(c.text), c.part) << c.text;
    const std::u16string wide = Wide(c.text);
    EXPECT_EQ(Utf8(wide.c_str() + TargetPath::FileNamePart(wide.c_str())), c.part) << c.text;
  }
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

TEST_F(TargetPathTest, CreateFolderSaysWhetherItMadeTheFolder) {
  ScopedHook hostCreate(HostPosix::CreateFolderHook, nullptr);
  EXPECT_TRUE(TargetPath::CreateFolder((work / "made").c_str()));
  EXPECT_TRUE(fs::is_directory(work / "made"));
  EXPECT_FALSE(TargetPath::CreateFolder((work / "made").c_str())) << "already there";
  EXPECT_FALSE(TargetPath::CreateFolder((work / "missing" / "below").c_str()));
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
