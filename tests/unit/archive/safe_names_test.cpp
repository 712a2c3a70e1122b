// Whole runs over archives whose names would lead outside the target folder or name a device:
// the run ends with message 32 naming the stored name, before anything is created for it, and
// nothing appears outside the target folder.
#include <string>

#include "archive/extraction_run.h"
#include "archive/run_ui_recorder.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"

namespace {

const char* const refusedNames[] = {
    "../escape.txt",
    "sub/../../escape.txt",
    "..\\escape.txt",
    "sub\\..\\..\\escape.txt",
    "../",
    "C:escape.txt",
    "sub/con.txt",
    "AUX",
    "sub/lpt1/",
    "//escape.txt",
};

class SafeNameRunTest : public EngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SafeNameRunTest, RefusedBeforeAnythingIsWritten) {
  const std::string name = GetParam();
  ASSERT_NO_FATAL_FAILURE(Shell("python3 - <<'EOF'\nimport zipfile\nz = zipfile.ZipFile('a.zip', 'w')\n"
                                "z.writestr('first.txt', 'kept')\nz.writestr(" "r'''" + name + "''', 'bad')\n"
                                "z.writestr('after.txt', 'never')\nz.close()\nEOF"));
  EXPECT_EQ(Extract(work / "a.zip"), 2);
  ASSERT_EQ(Shown(), 1);
  EXPECT_EQ(ShownText(0), Message(MsgCannotCreateFolder, name.c_str()));
  EXPECT_EQ(ListTree(out), std::vector<std::string>{"first.txt"});
  EXPECT_EQ(ListTree(work), (std::vector<std::string>{"a.zip", "out/", "out/first.txt", "src/"}));
}

INSTANTIATE_TEST_SUITE_P(Names, SafeNameRunTest, ::testing::ValuesIn(refusedNames));

}  // namespace
