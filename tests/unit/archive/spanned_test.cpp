// Spanned sets: the disk numbers that labels give, the segment names, the disk prompts and
// their answers, and whole runs over segments cut at every kind of boundary. The drive is a
// link ("drive") to one of the disk folders; a prompt's answer may swap the disk first, as a
// person does before pressing OK.
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <map>

#include "archive/extraction_run.h"
#include "inflate/archive_input.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/host_posix.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"
#include "archive/volume_set.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"

namespace {

TEST(DiskNumberTest, LabelsGiveTheirNumbers) {
  const struct {
    const char* label;
    uint16_t number;
  } cases[] = {
      {"PKBACK# 001", 1},      {"PKBACK#.12", 12},      {"PKBACK#.7", 7},
      {"PKBACK# 12", 12},      {"PKBACK# 2B", 2},       {"PKBACK# x9", 9},
      {"PKBACK# 0", 0},        {"PKBACK# 65537", 1},    {"PKBACK#  3 4", 3},
      {"PKBACK# 65535", VolumeSet::NoDisk},  // the number of no disk
      {"PKBACK#3", VolumeSet::NoDisk},       // no separator
      {"PKBACK#001", VolumeSet::NoDisk},
      {"PKBACK# ", VolumeSet::NoDisk},       // a separator and no digit
      {"PKBACK#. x", VolumeSet::NoDisk},
      {"pkback# 001", VolumeSet::NoDisk},    // case matters
      {"PKBACK", VolumeSet::NoDisk},         {"", VolumeSet::NoDisk},
      {"DISK 1", VolumeSet::NoDisk},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VolumeSet::DiskNumber(c.label), c.number) << c.label;
}

TEST(SegmentNameTest, TheProgramsNameWithTheSegmentsExtension) {
  const struct {
    const char* program;
    bool exe;
    const char* segment;
  } cases[] = {
      {"A:\\SETUP.EXE", true, "A:\\SETUP.EXE"},
      {"A:\\SETUP.EXE", false, "A:\\SETUP.ZIP"},
      {"A:\\setup.v2.exe", false, "A:\\setup.v2.ZIP"},
      {"SETUP", false, "SETUP.ZIP"},
      {"A:\\.hidden", false, "A:\\.ZIP"},
  };
  for (const auto& c : cases) {
    snprintf(process.ProgramPath, PathBufferSize, "%s", c.program);
    char name[PathBufferSize + 4];
    VolumeSet::SegmentName(name, c.exe);
    EXPECT_STREQ(name, c.segment) << c.program;
  }
  // The longest program path still has room for an extension.
  memset(process.ProgramPath, 'a', PathBufferSize - 1);
  process.ProgramPath[PathBufferSize - 1] = 0;
  char name[PathBufferSize + 4];
  VolumeSet::SegmentName(name, false);
  EXPECT_EQ(strlen(name), PathBufferSize - 1 + 4);
}

// The drive: which folder is in it and what its label reads. No entry: no disk at all.
std::map<std::string, std::string> labels;  // disk folder -> label
std::string drive;                           // the disk folder in the drive, or "" for none
std::string lastRoot;

bool ReadLabel(const char* root, char* label, uint32_t size) {
  lastRoot = root;
  auto found = labels.find(drive);
  if (drive.empty() || found == labels.end())
    return false;
  snprintf(label, size, "%s", found->second.c_str());
  return true;
}

class SpannedTest : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    labels.clear();
    drive.clear();
    swaps.clear();
    self = this;
    process.SpannedFlag = true;
    process.ExeSegmentsFlag = false;
    fs::create_directories(work / "disks");
    program = work / "drive" / "SETUP.EXE";
  }
  void TearDown() override {
    process.SpannedFlag = false;
    process.ExeSegmentsFlag = false;
    self = nullptr;
    EngineTest::TearDown();
  }

  fs::path Disk(int n) const { return work / "disks" / ("disk" + std::to_string(n)); }
  // Disk n goes into the drive (0: the drive is emptied).
  void Insert(int n) {
    fs::remove(work / "drive");
    drive.clear();
    if (n == 0)
      return;
    fs::create_directory_symlink(Disk(n), work / "drive");
    drive = Disk(n).string();
  }
  void Label(int n, const std::string& label) { labels[Disk(n).string()] = label; }
  void Segment(int n, const std::vector<uint8_t>& bytes, const char* name) {
    fs::create_directories(Disk(n));
    WriteBytes(Disk(n) / name, bytes);
    Label(n, "PKBACK# " + std::string(3 - std::to_string(n).size(), '0') + std::to_string(n));
  }

  // What the user does at each prompt, in order: the disk put in first (-1: none), then the
  // button. Prompts past the script: the next disk goes in and OK (or Retry) is pressed.
  struct Step {
    int insert;
    int answer;
  };
  std::vector<Step> swaps;
  size_t swapsUsed = 0;
  int inDrive = 1;
  static SpannedTest* self;
  // The drive's labels, and the user at the disk prompts.
  ScopedHook<decltype(HostPosix::VolumeLabelHook)> labelHook{HostPosix::VolumeLabelHook, ReadLabel};
  ScopedHook<decltype(RunUiRecorder::answerHook)> answerHook{runUiRecorder.answerHook, Answer};
  static int Answer(const char* text, unsigned style) {
    if (style & RunUi::IconError)
      return RunUi::AnswerOk;
    if (self->swapsUsed < self->swaps.size()) {
      Step s = self->swaps[self->swapsUsed++];
      if (s.insert >= 0)
        self->Insert(self->inDrive = s.insert);
      return s.answer;
    }
    if (strstr(text, "insert disk") || strstr(text, "Insert disk") || strstr(text, "last disk"))
      self->Insert(++self->inDrive);
    return (style & 0xF) == RunUi::AbortRetryIgnore ? RunUi::AnswerRetry : RunUi::AnswerOk;
  }

  // RequestDisk under an abort point of its own: 0 when it returned, else the unwind's code.
  int Request(uint16_t wanted, bool exe) {
    snprintf(process.ProgramPath, PathBufferSize, "%s", program.c_str());
    AbortPoint point;
    AbortPoint* outer = Failure::Current;
    Failure::Current = &point;
    int code = setjmp(point.Where);
    if (code == 0) {
      process.ExeSegmentsFlag = exe;
      extractionRun.RunInProgress = true;  // the run's naming; set-up always opens the program
      VolumeSet::RequestDisk(wanted);
    }
    extractionRun.RunInProgress = false;
    Failure::Current = outer;
    return code;
  }
  // The first bytes of the open segment.
  std::string OpenSegmentStart(uint32_t n) {
    std::string s(n, '\0');
    EXPECT_EQ(Host::Read(process.ArchiveFile, s.data(), n), int(n));
    return s;
  }
  void CloseSegment() {
    if (process.ArchiveFile != 0)
      Host::Close(process.ArchiveFile);
    process.ArchiveFile = 0;
  }
  std::string Drive() const { return std::string(1, program.string()[0]) + ":"; }

  fs::path program;
};
SpannedTest* SpannedTest::self = nullptr;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(SpannedTest, TheWantedDiskInTheDriveOpensItsSegment) {
  Segment(1, Bytes("one"), "SETUP.ZIP");
  Insert(1);
  extractionRun.CurrentDisk = 7;
  EXPECT_EQ(Request(1, false), 0);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(extractionRun.CurrentDisk, 1);
  EXPECT_EQ(lastRoot, Drive() + "\\");
  EXPECT_EQ(OpenSegmentStart(3), "one");
  CloseSegment();
}

TEST_F(SpannedTest, AnotherDiskOfTheSetAsksForTheWantedOneUntilItIsIn) {
  Segment(1, Bytes("one"), "SETUP.ZIP");
  Segment(2, Bytes("two"), "SETUP.ZIP");
  Segment(3, Bytes("three"), "SETUP.ZIP");
  Insert(1);
  // OK without a swap asks again; then disk 3 (the wrong one) goes in; then disk 2.
  swaps = {{-1, RunUi::AnswerOk}, {3, RunUi::AnswerOk}, {2, RunUi::AnswerOk}};
  EXPECT_EQ(Request(2, false), 0);
  ASSERT_EQ(Shown(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ShownText(i), Message(MsgInsertDisk, 2, Drive().c_str()));
    EXPECT_EQ(ShownStyle(i), RunUi::OkCancel);
  }
  EXPECT_EQ(extractionRun.CurrentDisk, 2);
  EXPECT_EQ(OpenSegmentStart(3), "two");
  CloseSegment();
}

TEST_F(SpannedTest, TheLastDiskIsAskedForByName) {
  Segment(1, Bytes("one"), "SETUP.EXE");
  Segment(2, Bytes("two"), "SETUP.EXE");
  Label(2, "PKBACK# 000");
  Insert(1);
  swaps = {{2, RunUi::AnswerOk}};
  EXPECT_EQ(Request(VolumeSet::LastDisk, true), 0);
  ASSERT_EQ(Shown(), 1);
  EXPECT_EQ(ShownText(0), Message(MsgInsertLastDisk, Drive().c_str()));
  EXPECT_EQ(extractionRun.CurrentDisk, 0);
  EXPECT_EQ(OpenSegmentStart(3), "two");
  CloseSegment();
}

TEST_F(SpannedTest, ADiskWithoutALabelIsAskedAboutThenTakenOrReadAgain) {
  Segment(2, Bytes("two"), "SETUP.ZIP");
  Label(2, "BACKUP");
  Insert(2);
  const std::string prompt = Message(MsgWrongDisk, 2);
  const unsigned style = RunUi::IconQuestion | RunUi::AbortRetryIgnore;

  // Ignore: the disk in the drive is taken as the wanted one.
  swaps = {{-1, RunUi::AnswerIgnore}};
  EXPECT_EQ(Request(2, false), 0);
  ASSERT_EQ(Shown(), 1);
  EXPECT_EQ(ShownText(0), prompt);
  EXPECT_EQ(ShownStyle(0), style);
  EXPECT_EQ(extractionRun.CurrentDisk, 2);
  EXPECT_EQ(OpenSegmentStart(3), "two");

  // Retry with the same disk asks again; Retry after labelling it takes it without Ignore.
  runUiRecorder.Reset();
  swaps = {{-1, RunUi::AnswerRetry}, {-1, RunUi::AnswerRetry}};
  swapsUsed = 0;
  {
    static SpannedTest* me;
    me = this;
    ScopedHook labelAfterFirstRetry(runUiRecorder.answerHook, [](const char* text, unsigned s) {
      if (me->swapsUsed == 1)
        me->Label(2, "PKBACK# 002");
      return Answer(text, s);
    });
    EXPECT_EQ(Request(2, false), 0);
    EXPECT_EQ(Shown(), 2);
    EXPECT_EQ(ShownText(1), prompt);
    EXPECT_NE(process.ArchiveFile, 0);
    CloseSegment();
  }

  // No disk in the drive at all reads as no label.
  runUiRecorder.Reset();
  Insert(0);
  swaps = {{2, RunUi::AnswerRetry}};
  swapsUsed = 0;
  EXPECT_EQ(Request(2, false), 0);
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(ShownText(0), prompt);
  CloseSegment();
}

TEST_F(SpannedTest, AbortAndCancelEndQuietlyWithCode2) {
  Segment(1, Bytes("one"), "SETUP.ZIP");
  Label(1, "NOLABEL");
  Insert(1);
  swaps = {{-1, RunUi::AnswerAbort}};
  process.ArchiveFile = Host::Open((Disk(1) / "SETUP.ZIP").c_str(), Host::OpenReadDenyWrite);
  EXPECT_EQ(Request(1, false), 2);
  EXPECT_EQ(Shown(), 1);  // the prompt, nothing after it
  EXPECT_EQ(process.ArchiveFile, 0) << "the old segment is closed before the prompt";

  runUiRecorder.Reset();
  Label(1, "PKBACK# 001");
  swaps = {{-1, RunUi::AnswerCancel}};
  swapsUsed = 0;
  EXPECT_EQ(Request(2, false), 2);
  ASSERT_EQ(Shown(), 1);
  EXPECT_EQ(ShownText(0), Message(MsgInsertDisk, 2, Drive().c_str()));
}

TEST_F(SpannedTest, AMissingSegmentIsTheHeaderCorruptFailure) {
  Segment(1, Bytes("one"), "SETUP.EXE");  // an .EXE where a .ZIP segment belongs
  Insert(1);
  EXPECT_EQ(Request(1, false), 2);
  ASSERT_EQ(Shown(), 1);
  EXPECT_STREQ(runUiRecorder.shown[0].text, Failure::HeaderCorruptText);
  EXPECT_EQ(ShownStyle(0), RunUi::Ok | RunUi::IconError);
}


// Whole runs: an Info-ZIP archive cut into segments at the given archive offsets.
class SpannedRunTest : public SpannedTest {
 protected:
  void MakeArchive() {
    WriteBytes(source / "text.txt", TextBytes(9000, 1));
    WriteBytes(source / "noise.bin", NoiseBytes(2 * InputChunkSize + 3000, 2));  // over two chunks
    WriteBytes(source / "small.txt", TextBytes(30, 3));
    fs::create_directories(source / "sub" / "deeper");
    WriteBytes(source / "sub" / "deeper" / "more.txt", TextBytes(3000, 4));
    ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -r -X ../a.zip text.txt noise.bin small.txt sub"));
    archive = ReadBytes(work / "a.zip");
    entries = ListZip(work / "a.zip");
    ASSERT_EQ(entries.size(), 6u);  // four files and two folders
  }
  // Writes the set: each cut ends a disk at its first offset and starts the next disk at its
  // second. A record cut short is written whole again on the next disk, as the reader rereads
  // a short signature or local header from there; elsewhere the two are the same.
  struct Cut {
    uint32_t end, next;
  };
  void MakeSet(std::vector<Cut> cuts, bool exe, uint32_t prefix) {
    cuts.insert(cuts.begin(), Cut{0, 0});
    cuts.push_back(Cut{uint32_t(archive.size()), 0});
    disks = int(cuts.size()) - 1;
    for (int k = 1; k <= disks; ++k) {
      std::vector<uint8_t> bytes(archive.begin() + cuts[k - 1].next, archive.begin() + cuts[k].end);
      if (k == 1 && exe)
        bytes.insert(bytes.begin(), prefix, 'x');
      if (k == 1 && !exe) {
        const uint8_t marker[4] = {'P', 'K', 7, 8};
        bytes.insert(bytes.begin(), marker, marker + 4);
      }
      if (!exe)  // the program beside the segments (the fixture opens it before each run)
        Segment(k, Bytes("program"), "SETUP.EXE");
      Segment(k, bytes, exe ? "SETUP.EXE" : "SETUP.ZIP");
    }
  }
  // A clean slate for one case of a table: no disks, an empty target, nothing shown or swapped.
  void StartCase() {
    fs::remove_all(work / "disks");
    fs::remove_all(out);
    fs::create_directories(out);
    runUiRecorder.Reset();
    swaps.clear();
    swapsUsed = 0;
  }
  static std::vector<Cut> At(std::initializer_list<uint32_t> offsets) {
    std::vector<Cut> cuts;
    for (uint32_t o : offsets)
      cuts.push_back(Cut{o, o});
    return cuts;
  }
  int Run(bool exe, uint32_t prefix) {
    process.ExeSegmentsFlag = exe;
    Insert(inDrive = 1);
    return ExtractTo(program, out.string(), nullptr, exe ? prefix : 0);
  }

  std::vector<uint8_t> archive;
  std::vector<ZipEntryInfo> entries;
  int disks = 0;
};

TEST_F(SpannedRunTest, EveryKindOfBoundaryJoinsWithoutAGap) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const ZipEntryInfo& text = entries[0];
  const ZipEntryInfo& noise = entries[1];
  const ZipEntryInfo& small = entries[2];
  const ZipEntryInfo& more = entries[5];
  ASSERT_EQ(noise.name, "noise.bin");
  constexpr uint32_t Chunk = InputChunkSize;  // the entry's data is read in chunks of this size
  ASSERT_GT(noise.compressedSize, 2 * Chunk);
  const struct {
    const char* name;
    std::vector<Cut> cuts;
  } cases[] = {
      {"inside data, short refill", At({text.dataOffset + 700})},
      {"at a chunk boundary", At({noise.dataOffset + Chunk, noise.dataOffset + 2 * Chunk})},
      {"between a signature and its header", At({small.localOffset + 4})},
      {"at a signature", At({small.localOffset, more.localOffset})},
      {"at the central directory", At({more.dataOffset + more.compressedSize})},
      {"inside a local header", {{small.localOffset + 4 + 11, small.localOffset + 4}}},
      {"inside signatures", {{small.localOffset + 2, small.localOffset}, {more.localOffset + 3, more.localOffset}}},
  };
  for (bool exe : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (exe ? " (.EXE)" : " (.ZIP)"));
      StartCase();
      MakeSet(c.cuts, exe, 300);
      EXPECT_EQ(Run(exe, 300), 0) << runUiRecorder.LastText();
      ExpectSameTree(source, out);
      ExpectLocalTimes(work / "a.zip", out);
      EXPECT_EQ(extractionRun.CurrentDisk, disks);
      EXPECT_EQ(Shown(), disks - 1);
      for (int i = 0; i < Shown() && i < RunUiRecorder::MaxShown; ++i)
        EXPECT_EQ(ShownText(i), Message(MsgInsertDisk, i + 2, Drive().c_str()));
    }
}

// A disk may end in front of an encryption header, or a writer may write a header cut short
// whole again on the next disk: either way the header is read there.
TEST_F(SpannedRunTest, AnEncryptionHeaderIsReadFromTheNextDisk) {
  WriteBytes(source / "secret.txt", TextBytes(5000, 5));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -X -P pw ../a.zip secret.txt"));
  archive = ReadBytes(work / "a.zip");
  entries = ListZip(work / "a.zip");
  ASSERT_EQ(entries.size(), 1u);
  const uint32_t header = entries[0].dataOffset;
  const struct {
    const char* name;
    std::vector<Cut> cuts;
  } cases[] = {
      {"in front of the header", At({header})},
      {"inside the header", {{header + 5, header}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase();
    MakeSet(c.cuts, false, 0);
    process.ExeSegmentsFlag = false;
    Insert(inDrive = 1);
    EXPECT_EQ(ExtractTo(program, out.string(), "pw"), 0) << runUiRecorder.LastText();
    ExpectSameTree(source, out);
    EXPECT_EQ(extractionRun.CurrentDisk, 2);
  }
}

TEST_F(SpannedRunTest, EachRunStartsAtDiskOne) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  MakeSet(At({entries[1].dataOffset + 100}), false, 0);
  process.OverwriteWithoutPrompt = true;
  EXPECT_EQ(Run(false, 0), 0);
  EXPECT_EQ(extractionRun.CurrentDisk, 2);
  // The second run finds disk 2 in the drive and asks for disk 1.
  runUiRecorder.Reset();
  swaps = {{1, RunUi::AnswerOk}, {2, RunUi::AnswerOk}};
  swapsUsed = 0;
  process.ExeSegmentsFlag = false;
  EXPECT_EQ(ExtractTo(program, out.string()), 0);
  ASSERT_EQ(Shown(), 2);
  EXPECT_EQ(ShownText(0), Message(MsgInsertDisk, 1, Drive().c_str()));
  ExpectSameTree(source, out);
}

TEST_F(SpannedRunTest, CancelDuringARunEndsItWithCode2AndKeepsWhatWasWritten) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  MakeSet({{entries[2].localOffset + 2, entries[2].localOffset}}, true, 64);
  swaps = {{-1, RunUi::AnswerCancel}};
  EXPECT_EQ(Run(true, 64), 2);
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(ReadBytes(out / "text.txt"), ReadBytes(source / "text.txt"));
  EXPECT_EQ(ReadBytes(out / "noise.bin"), ReadBytes(source / "noise.bin"));
  EXPECT_FALSE(fs::exists(out / "small.txt"));
}

// The data of a file not to be overwritten goes on on the next disk: it is read through there,
// and every entry behind it comes, wherever it lies in the new segment.
TEST_F(SpannedRunTest, ADeclinedFileWhoseDataGoesOnOnTheNextDiskIsFollowedThere) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const ZipEntryInfo& noise = entries[1];
  ASSERT_EQ(noise.name, "noise.bin");
  ScopedHook declineOverwrite(runUiRecorder.answerHook, [](const char* text, unsigned style) {
    return (style & 0xF) == RunUi::YesNoCancel ? RunUi::AnswerNo : Answer(text, style);
  });
  for (uint32_t into : {1u, 2u, 3u, InputChunkSize, InputChunkSize + 5001}) {
    SCOPED_TRACE("cut " + std::to_string(into) + " bytes into the data");
    StartCase();
    WriteBytes(out / "noise.bin", Bytes("kept"));
    MakeSet(At({noise.dataOffset + into}), false, 0);
    EXPECT_EQ(Run(false, 0), 0) << runUiRecorder.LastText();
    EXPECT_EQ(extractionRun.FilesUnzipped, 3u);
    EXPECT_EQ(ReadBytes(out / "noise.bin"), Bytes("kept"));
    for (const char* name : {"text.txt", "small.txt", "sub/deeper/more.txt"})
      EXPECT_EQ(ReadBytes(out / name), ReadBytes(source / name)) << name;
    ASSERT_EQ(Shown(), 2);
    EXPECT_EQ(ShownText(1), Message(MsgInsertDisk, 2, Drive().c_str()));
  }
}

// Folder entries of every producer, with the set cut at every byte from a folder's local
// header to the record behind it. Java's ZipOutputStream gives each folder the two bytes of an
// empty deflate stream and a data descriptor; cut inside those, a skip by seek would leave the
// next disk's reading out of step and the entries behind the folder would be passed over.
// Cuts inside a signature or a local header start the next disk with the whole record again,
// as the reader rereads it; no cut is made in front of or inside a name (a name is read from
// the disk of its header).
TEST_F(SpannedRunTest, FolderDataCutAtEveryByteAcrossTwoDisks) {
  const char* sourceDir = getenv("TORVEX_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  fs::create_directories(source / "top" / "sub" / "deeper");
  fs::create_directories(source / "top" / "empty");
  WriteBytes(source / "top" / "a.txt", TextBytes(3000, 11));
  WriteBytes(source / "top" / "sub" / "b.bin", NoiseBytes(1500, 12));
  WriteBytes(source / "top" / "sub" / "deeper" / "c.txt", TextBytes(40, 13));
  WriteBytes(source / "top" / "z.txt", TextBytes(100, 14));
  const struct {
    const char* producer;
    std::string command;
  } producers[] = {
      {"Info-ZIP zip", "zip -q -r -X ../a.zip top"},
      {"7-Zip", "7zz a -tzip -bso0 -bsp0 ../a.zip top"},
      {"Python zipfile", "python3 -m zipfile -c ../a.zip top"},
      {"Java ZipOutputStream", std::string("java '") + sourceDir + "/tests/tools/JavaZip.java' ../a.zip top"},
  };
  for (const auto& producer : producers) {
    SCOPED_TRACE(producer.producer);
    fs::remove(work / "a.zip");
    ASSERT_NO_FATAL_FAILURE(Shell("cd src && " + producer.command));
    FillLocalSizes(work / "a.zip");
    archive = ReadBytes(work / "a.zip");
    entries = ListZip(work / "a.zip");
    std::sort(entries.begin(), entries.end(),
              [](const ZipEntryInfo& a, const ZipEntryInfo& b) { return a.localOffset < b.localOffset; });
    int folders = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const ZipEntryInfo& e = entries[i];
      if (e.name.empty() || e.name.back() != '/')
        continue;
      ++folders;
      const uint32_t nameAt = e.localOffset + 30;
      const uint32_t next = i + 1 < entries.size() ? entries[i + 1].localOffset : uint32_t(archive.size());
      // Behind the last entry lies the central directory, where the walk ends unless its first
      // signature is cut.
      const uint32_t last = i + 1 < entries.size() ? next + 4 : next + 3;
      for (uint32_t cut = e.localOffset; cut <= last && cut < archive.size(); ++cut) {
        if (cut >= nameAt && cut < nameAt + e.name.size())
          continue;
        // Inside the signature and the fixed header every cut is read alike: three stand for all.
        if (cut > e.localOffset + 5 && cut < nameAt)
          continue;
        Cut at{cut, cut};
        if (cut > e.localOffset && cut < e.localOffset + 4)
          at.next = e.localOffset;
        else if (cut > e.localOffset + 4 && cut < nameAt)
          at.next = e.localOffset + 4;
        else if (cut > next && cut < next + 4)
          at.next = next;
        SCOPED_TRACE(e.name + " cut at archive byte " + std::to_string(cut) + " (data " +
                     std::to_string(e.dataOffset) + ".." + std::to_string(e.dataOffset + e.compressedSize) + ")");
        StartCase();
        MakeSet({at}, false, 0);
        ASSERT_EQ(Run(false, 0), 0) << runUiRecorder.LastText();
        ASSERT_NO_FATAL_FAILURE(ExpectSameTree(source, out));
        ASSERT_EQ(extractionRun.FilesUnzipped, 4u);
        ASSERT_EQ(Shown(), 1);
        ASSERT_EQ(extractionRun.CurrentDisk, 2);
      }
    }
    EXPECT_EQ(folders, 4);
  }
}

TEST_F(SpannedRunTest, ALocalHeaderShortOnTheNextDiskTooIsReadError3) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  // Disk 2 holds only the rest of a local header, 20 bytes of it.
  const uint32_t at = entries[2].localOffset + 4;
  MakeSet({{at + 6, at + 6}, {at + 26, at + 26}}, false, 0);
  EXPECT_EQ(Run(false, 0), 2);
  EXPECT_EQ(runUiRecorder.LastText(), Message(MsgReadError, program.c_str()) + " <3>");
}

// Sets made by the builder, on disks small enough that nearly every kind of record meets a
// boundary somewhere, read back by the run.
TEST_F(SpannedRunTest, BuilderSetsOfBothNamingsUnzipWhole) {
  const char* bin = getenv("TORVEX_BIN_DIR");
  if (!bin || !fs::exists(fs::path(bin) / "sfxbuild") || !fs::exists(fs::path(bin) / "sfxstub.exe"))
    GTEST_SKIP() << "sfxbuild and the stub are not built (TORVEX_BIN_DIR)";
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  // The set with the program on its first disk: whatever the stub's size, that disk has room
  // for 1,536 bytes more, and the next disks hold the rest.
  const std::string exeDisk = std::to_string(fs::file_size(fs::path(bin) / "sfxstub.exe") + 1536);
  const struct {
    const char* segments;
    const char* size;
  } sets[] = {{"zip", "700"}, {"zip", "2048"}, {"exe", exeDisk.c_str()}};
  for (const auto& set : sets) {
    SCOPED_TRACE(std::string(set.segments) + " segments on disks of " + set.size);
    fs::remove_all(work / "disks");
    fs::remove_all(out);
    fs::create_directories(out);
    runUiRecorder.Reset();
    labels.clear();
    ASSERT_NO_FATAL_FAILURE(Shell(std::string("'") + bin + "/sfxbuild' create SETUP.EXE src/ --stub '" + bin +
                                  "/sfxstub.exe' --span " + set.size + " --disks disks --segments " +
                                  set.segments + " > /dev/null"));
    disks = 0;
    while (fs::exists(Disk(disks + 1))) {
      ++disks;
      std::vector<uint8_t> label = ReadBytes(Disk(disks) / ".windows-label");
      Label(disks, std::string(label.begin(), label.end()));
    }
    ASSERT_GE(disks, 2);
    const bool exe = set.segments[0] == 'e';
    uint32_t start = 0;
    if (exe) {
      std::vector<uint8_t> program = ReadBytes(Disk(1) / "SETUP.EXE");
      const uint8_t marker[8] = {'Q', 'Z', 'V', 1, 's', 'f', 'x', 2};
      auto at = std::search(program.begin(), program.end(), marker, marker + 8);
      ASSERT_NE(at, program.end());
      size_t block = size_t(at - program.begin());
      start = uint32_t(program[block + 12] | program[block + 13] << 8 | program[block + 14] << 16 |
                       uint32_t(program[block + 15]) << 24);
    } else {
      for (int k = 2; k <= disks; ++k)  // the program stays on disk 1; the fixture opens it first
        fs::copy_file(Disk(1) / "SETUP.EXE", Disk(k) / "SETUP.EXE");
    }
    process.ExeSegmentsFlag = exe;
    Insert(inDrive = 1);
    EXPECT_EQ(ExtractTo(program, out.string(), nullptr, start), 0) << runUiRecorder.LastText();
    ExpectSameTree(source, out);
    // The walk ends at the first central header: disks holding only the rest of the central
    // directory are never asked for.
    EXPECT_LE(extractionRun.CurrentDisk, disks);
    EXPECT_GE(extractionRun.CurrentDisk, disks - 1);
    EXPECT_EQ(Shown(), extractionRun.CurrentDisk - 1);
  }
}

}  // namespace
