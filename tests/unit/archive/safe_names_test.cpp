// Whole runs over archives whose names would lead outside the target folder or name a device:
// the run ends with message 32 naming the stored name, before anything is created for it, and
// nothing appears outside the target folder.
#include <string>

#include "archive/extraction_run.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"
#include "runtime/host.h"
#include "runtime/run_ui_posix.h"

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
    "",           // a file named like the target folder itself
    ".",
    "sub/.",
    "CONIN$",
    "sub/conout$.txt",
    "CLOCK$",
    "COM0",
    "lpt0.txt",
    "COM\xB9",   // superscript one, two and three in code page 1252
    "lpt\xB2.txt",
    "sub/Com\xB3/",
    "what?.txt",  // characters Windows refuses
    "sub/a*b",
    "a<b>",
    "pipe|",
    "quote\"",
    "tab\t.txt",
};

class SafeNameRunTest : public EngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SafeNameRunTest, RefusedBeforeAnythingIsWritten) {
  const std::string name = GetParam();
  // The name is written under a stand-in of its length and then put in byte for byte, in the
  // local header and in the central directory, so that zipfile neither encodes nor changes it.
  ASSERT_NO_FATAL_FAILURE(Shell("python3 - <<'EOF'\nimport zipfile\nname = bytes.fromhex('" + Hex(name) +
                                "')\nz = zipfile.ZipFile('a.zip', 'w')\n"
                                "z.writestr('first.txt', 'kept')\nz.writestr(zipfile.ZipInfo('x' * len(name)), 'bad')\n"
                                "z.writestr('after.txt', 'never')\nz.close()\n"
                                "z = zipfile.ZipFile('a.zip')\nlocal = z.infolist()[1].header_offset + 30\n"
                                "central = z.start_dir + 46 + len('first.txt') + 46\n"
                                "data = bytearray(open('a.zip', 'rb').read())\n"
                                "data[local:local + len(name)] = name\ndata[central:central + len(name)] = name\n"
                                "open('a.zip', 'wb').write(data)\nEOF"));
  EXPECT_EQ(Extract(work / "a.zip"), 2);
  ASSERT_EQ(Shown(), 1);
  // The message shows the name as the system reads it (code page 1252 natively), in UTF-8.
  char16_t wide[64];
  Host::ToWide(Host::CodePageAnsi, name.c_str(), wide, 64, true);
  EXPECT_EQ(ShownText(0), Message(MsgCannotCreateFolder, Utf8(wide).c_str()));
  EXPECT_EQ(ListTree(out), std::vector<std::string>{"first.txt"});
  EXPECT_EQ(ListTree(work), (std::vector<std::string>{"a.zip", "out/", "out/first.txt", "src/"}));
}

INSTANTIATE_TEST_SUITE_P(Names, SafeNameRunTest, ::testing::ValuesIn(refusedNames));

}  // namespace
