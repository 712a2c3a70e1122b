// The overwrite question in whole runs: Yes writes, No skips the entry's data and goes on,
// Cancel ends the run with code 1 and writes nothing more; without prompting nothing is asked
// and no existence test is made.
#include <algorithm>
#include <string>
#include <vector>

#include "archive/extraction_run.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"
#include "runtime/host_posix.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"

namespace {

std::string Win(const fs::path& path) {
  std::string s = path.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

std::vector<std::string> searched;
bool RecordingFind(const char* path, bool* isFolder) {
  searched.push_back(path);
  std::string host = path;
  std::replace(host.begin(), host.end(), '\\', '/');
  std::error_code error;
  auto status = fs::status(host, error);
  if (error || !fs::exists(status))
    return false;
  if (isFolder)
    *isFolder = fs::is_directory(status);
  return true;
}

const char* const names[] = {"a.txt", "b.txt", "c.txt"};
const std::vector<uint8_t> old = {'o', 'l', 'd'};

class OverwriteTest : public EngineTest {
 protected:
  void MakeArchive(const char* zipOptions = "") {
    for (int i = 0; i < 3; ++i)
      WriteBytes(source / names[i], TextBytes(3000 + 1000 * i, i));
    ASSERT_NO_FATAL_FAILURE(Shell(std::string("cd src && zip -q ") + zipOptions + " ../a.zip a.txt b.txt c.txt"));
    for (const char* name : names)
      WriteBytes(out / name, old);
  }
  bool IsNew(const char* name) { return ReadBytes(out / name) == ReadBytes(source / name); }
  bool IsOld(const char* name) { return ReadBytes(out / name) == old; }
  void ExpectQuestion(int i, const char* name) {
    EXPECT_EQ(ShownText(i), Message(MsgOverwriteQuestion, Win(out / name).c_str()));
    EXPECT_EQ(ShownStyle(i), RunUi::YesNoCancel);
  }
};

TEST_F(OverwriteTest, YesWritesEveryFile) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  EXPECT_EQ(Extract(work / "a.zip"), 0);
  ASSERT_EQ(Shown(), 3);
  for (int i = 0; i < 3; ++i) {
    ExpectQuestion(i, names[i]);
    EXPECT_TRUE(IsNew(names[i])) << names[i];
  }
  EXPECT_EQ(extractionRun.FilesUnzipped, 3u);
}

TEST_F(OverwriteTest, NoSkipsTheEntryAndTheWalkGoesOn) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  runUiRecorder.Answer(RunUi::AnswerYes);
  runUiRecorder.Answer(RunUi::AnswerNo);
  runUiRecorder.Answer(RunUi::AnswerYes);
  EXPECT_EQ(Extract(work / "a.zip"), 0);
  EXPECT_EQ(Shown(), 3);
  EXPECT_TRUE(IsNew("a.txt"));
  EXPECT_TRUE(IsOld("b.txt"));
  EXPECT_TRUE(IsNew("c.txt"));
  EXPECT_EQ(extractionRun.FilesUnzipped, 2u);
}

TEST_F(OverwriteTest, CancelEndsTheRunWithCode1AndWritesNothingMore) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  runUiRecorder.Answer(RunUi::AnswerYes);
  runUiRecorder.Answer(RunUi::AnswerCancel);
  EXPECT_EQ(Extract(work / "a.zip"), 1);
  ASSERT_EQ(Shown(), 2);
  ExpectQuestion(1, "b.txt");
  EXPECT_TRUE(IsNew("a.txt"));
  EXPECT_TRUE(IsOld("b.txt"));
  EXPECT_TRUE(IsOld("c.txt"));
}

TEST_F(OverwriteTest, WithoutPromptNothingIsAskedAndNoFileIsLookedFor) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  searched.clear();
  ScopedHook recordingFind(HostPosix::FindHook, RecordingFind);
  process.OverwriteWithoutPrompt = true;
  EXPECT_EQ(Extract(work / "a.zip"), 0);
  process.OverwriteWithoutPrompt = false;
  EXPECT_EQ(Shown(), 0);
  for (const char* name : names) {
    EXPECT_TRUE(IsNew(name)) << name;
    EXPECT_EQ(std::count(searched.begin(), searched.end(), Win(out / name)), 0) << name;
  }
}

// Declining an encrypted entry skips its data, encryption header included, without testing
// any password (none is held here).
TEST_F(OverwriteTest, DecliningEncryptedEntriesTestsNoPassword) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive("-P secret"));
  runUiRecorder.defaultAnswer = RunUi::AnswerNo;
  EXPECT_EQ(Extract(work / "a.zip"), 0) << runUiRecorder.LastText();
  EXPECT_EQ(Shown(), 3);
  for (const char* name : names)
    EXPECT_TRUE(IsOld(name)) << name;
}

// With the meter shown, the question first brings the meter up to date, whatever the pace of the
// repaints (here a clock that stands still: no other repaint is ever due).
TEST_F(OverwriteTest, QuestionUpdatesTheShownMeterFirst) {
  WriteBytes(source / "big.bin", NoiseBytes(200000, 1));
  WriteBytes(source / "z.txt", TextBytes(10, 1));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip big.bin z.txt"));
  WriteBytes(out / "z.txt", old);
  SetTotal(200010);
  process.MeterShown = true;
  ScopedHook stillClock(HostPosix::TickCountHook, [] { return 5u; });
  EXPECT_EQ(Extract(work / "a.zip"), 0);
  process.MeterShown = false;
  EXPECT_EQ(runUiRecorder.meterPositions, 1);
  EXPECT_EQ(runUiRecorder.lastPercent, 97u * 2048 * 100 / 200010);  // 97 full pieces done
  EXPECT_EQ(runUiRecorder.statusCount, 0) << "the meter shows the status itself";
}

// The policies that answer the question before it is asked: nothing is shown, and the files
// are written or kept as the policy says. A silent run with no policy keeps them.
struct PolicyCase {
  const char* name;
  bool overwrite, skip, silent;
  bool replaced;
};

class PolicyTest : public OverwriteTest, public testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTest, AnswersWithoutAQuestion) {
  const PolicyCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  process.OverwriteWithoutPrompt = c.overwrite;
  process.SkipExisting = c.skip;
  process.Silent = c.silent;
  EXPECT_EQ(Extract(work / "a.zip"), 0);
  EXPECT_EQ(Shown(), 0);
  for (const char* name : names)
    EXPECT_EQ(IsNew(name), c.replaced) << name;
  EXPECT_EQ(extractionRun.FilesUnzipped, c.replaced ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Policies, PolicyTest,
                         testing::Values(PolicyCase{"SkipExisting", false, true, false, false},
                                         PolicyCase{"SilentWithoutPolicyKeeps", false, false, true, false},
                                         PolicyCase{"SilentSkip", false, true, true, false},
                                         PolicyCase{"SilentOverwrite", true, false, true, true}),
                         [](const testing::TestParamInfo<PolicyCase>& i) { return std::string(i.param.name); });

// A silent run that fails shows no box; the failure's code is what the process ends with, and
// a declined question of a run that completes is no failure.
TEST_F(OverwriteTest, SilentFailureShowsNothingAndSetsItsExitCode) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive("-0 -X"));  // stored, no extra fields
  std::vector<uint8_t> zip = ReadBytes(work / "a.zip");
  zip[30 + 5 + 10] ^= 0xFF;  // a byte of a.txt's stored data, behind its 30-byte header and name
  WriteBytes(work / "a.zip", zip);
  process.Silent = true;
  process.OverwriteWithoutPrompt = true;
  EXPECT_EQ(Extract(work / "a.zip"), 2);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(Failure::ExitCode, Win32Error::InvalidData);
}

TEST_F(OverwriteTest, CancelSetsTheCancelledExitCode) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  Failure::ExitCode = Win32Error::Success;
  runUiRecorder.Answer(RunUi::AnswerCancel);
  EXPECT_EQ(Extract(work / "a.zip"), 1);
  EXPECT_EQ(Failure::ExitCode, Win32Error::Cancelled);
}

// What lies at a file's name decides the question. A free name is taken by making the file,
// without a look for it first; an encrypted entry's file is made only once its password fits,
// so its name is looked for, as is one that is taken; a folder that has the name is asked about
// like a file, and the file then cannot be made.
struct NameCase {
  const char* name;
  const char* zipOptions;
  enum There { Nothing, File, Folder } there;
  int lookups;      // of a.txt's path
  bool asked;       // the overwrite question
  bool written;     // a.txt holds the archive's bytes afterwards
};

class WhatIsThereTest : public OverwriteTest, public testing::WithParamInterface<NameCase> {};

TEST_P(WhatIsThereTest, DecidesTheQuestion) {
  const NameCase& c = GetParam();
  WriteBytes(source / "a.txt", TextBytes(3000, 1));
  ASSERT_NO_FATAL_FAILURE(Shell(std::string("cd src && zip -q ") + c.zipOptions + " ../a.zip a.txt"));
  if (c.there == NameCase::File)
    WriteBytes(out / "a.txt", old);
  if (c.there == NameCase::Folder)
    fs::create_directories(out / "a.txt");
  searched.clear();
  ScopedHook recordingFind(HostPosix::FindHook, RecordingFind);
  const int code = Extract(work / "a.zip", "right");
  EXPECT_EQ(std::count(searched.begin(), searched.end(), Win(out / "a.txt")), c.lookups);
  ASSERT_GE(Shown(), c.asked ? 1 : 0);
  if (c.asked)
    ExpectQuestion(0, "a.txt");
  if (c.there == NameCase::Folder) {
    EXPECT_EQ(code, 2);
    ASSERT_EQ(Shown(), 2);
    EXPECT_EQ(ShownText(1), Message(MsgCannotCreate, Win(out / "a.txt").c_str()));
    EXPECT_TRUE(fs::is_directory(out / "a.txt"));
  } else {
    EXPECT_EQ(code, 0) << runUiRecorder.LastText();
    EXPECT_EQ(Shown(), c.asked ? 1 : 0);
  }
  EXPECT_EQ(c.there != NameCase::Folder && IsNew("a.txt"), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    AtTheName, WhatIsThereTest,
    testing::Values(NameCase{"FreeName", "", NameCase::Nothing, 0, false, true},
                    NameCase{"FreeNameEncrypted", "-P right", NameCase::Nothing, 1, false, true},
                    NameCase{"File", "", NameCase::File, 1, true, true},
                    NameCase{"FileEncrypted", "-P right", NameCase::File, 1, true, true},
                    NameCase{"Folder", "", NameCase::Folder, 1, true, false}),
    [](const testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

}  // namespace
