// Parts: the archive read through setup.exe, setup.002, setup.003, ... as one file. Part sizes
// here are tiny and odd, so that signatures, headers, names, extra fields, central entries and
// data all run from one part into the next, and skips pass whole parts.
#include <string>

#include "archive/extraction_run.h"
#include "engine_fixture.h"
#include "runtime/messages.h"
#include "runtime/part_set.h"
#include "runtime/run_ui_posix.h"
#include "runtime/sfx_config.h"

namespace {

class PartsTest : public EngineTest {
 protected:
  // Cuts work/a.zip into a.exe (the first part), a.002, ... of partSize bytes each but the
  // last, and gives the configuration that part size.
  fs::path Cut(uint32_t partSize) {
    std::vector<uint8_t> whole = ReadBytes(work / "a.zip");
    fs::path program = work / "a.exe";
    for (size_t at = 0, n = 1; at < whole.size(); at += partSize, ++n) {
      char extension[8];
      snprintf(extension, sizeof extension, ".%03zu", n);
      std::vector<uint8_t> part(whole.begin() + at, whole.begin() + std::min(whole.size(), at + partSize));
      WriteBytes(n == 1 ? program : work / ("a" + std::string(extension)), part);
    }
    for (int i = 0; i < 4; ++i)
      config[SfxLayout::PartSize + i] = uint8_t(partSize >> (8 * i));
    return program;
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i)
      config[SfxLayout::PartSize + i] = 0;
    EngineTest::TearDown();
  }
  std::string PartError(const fs::path& part) {
    return Message(MsgReadError, part.c_str()) + " <15>";
  }
};

TEST_F(PartsTest, ArchiveReadThroughItsPartsUnzipsWhole) {
  WriteBytes(source / "text.txt", TextBytes(20000, 1));
  WriteBytes(source / "noise.bin", NoiseBytes(7000, 2));
  WriteBytes(source / "sub" / "deep.txt", TextBytes(300, 3));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -r ../a.zip text.txt noise.bin sub"));
  for (uint32_t partSize : {97u, 2048u, 4099u}) {
    SCOPED_TRACE(partSize);
    fs::remove_all(out);
    const fs::path program = Cut(partSize);
    EXPECT_EQ(Extract(program), 0);
    EXPECT_EQ(Shown(), 0);
    ExpectSameTree(source, out);
    // A second run starts again in the program file.
    fs::remove_all(out);
    EXPECT_EQ(Extract(program), 0);
    ExpectSameTree(source, out);
  }
}

TEST_F(PartsTest, MissingOrShortPartIsNamed) {
  WriteBytes(source / "a.txt", NoiseBytes(9000, 4));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q ../a.zip a.txt"));
  struct Case {
    const char* name;
    const char* part;
    bool remove;  // else cut 10 bytes off
  } cases[] = {{"third part missing", "a.003", true}, {"second part short", "a.002", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    const fs::path program = Cut(4000);
    if (c.remove) {
      fs::remove(work / c.part);
    } else {
      std::vector<uint8_t> part = ReadBytes(work / c.part);
      part.resize(part.size() - 10);
      WriteBytes(work / c.part, part);
    }
    runUiRecorder.Reset();
    EXPECT_EQ(Extract(program), 2);
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(ShownText(0), PartError(work / c.part));
  }
}

}  // namespace
