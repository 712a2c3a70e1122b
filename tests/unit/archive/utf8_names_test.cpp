// Names stored in UTF-8 (flag bit 11) are written in the ANSI code page (1252 in the native
// build); a name that is no valid UTF-8, or has a character without an exact form there, is
// refused with message 32 before anything is created for it. Names without the flag are used
// byte for byte, whatever they hold.
#include <algorithm>
#include <cstring>
#include <string>

#include "archive/target_path.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"
#include "runtime/run_ui_posix.h"

namespace {

struct NameCase {
  const char* stored;   // the name's bytes in the archive
  bool utf8Flag;        // flag bit 11
  const char* written;  // the file's name in the target folder; nullptr: refused with message 32
};

const NameCase cases[] = {
    {"R\xC3\xA9sum\xC3\xA9.txt", true, "R\xE9sum\xE9.txt"},
    {"sub/\xC3\x9C" "ber/\xE2\x82\xAC" "uro.txt", true, "sub/\xDC" "ber/\x80" "uro.txt"},  // the euro sign is 80
    {"plain.txt", true, "plain.txt"},                             // ASCII with the flag (jar sets it on all)
    {"R\xC3\xA9sum\xC3\xA9.txt", false, "R\xC3\xA9sum\xC3\xA9.txt"},  // no flag: the bytes as stored
    {"\xE6\x97\xA5\xE6\x9C\xAC.txt", true, nullptr},              // no form in 1252
    {"a\xEF\xBC\x8F" "b.txt", true, nullptr},                     // fullwidth solidus, never "/"
    {"..\xEF\xBC\x8F" "escape.txt", true, nullptr},
    {"a\xE2\x88\x95" "b.txt", true, nullptr},                     // division slash
    {"\xC0\xAF" "escape.txt", true, nullptr},                     // overlong "/"
    {"\xC0\xAE\xC0\xAE/escape.txt", true, nullptr},               // overlong ".."
    {"bad\x80.txt", true, nullptr},                               // a lone continuation byte
    {"bad\xC3.txt", true, nullptr},                               // a cut sequence
    {"bad\xED\xA0\x80.txt", true, nullptr},                       // a surrogate
    {"COM\xC2\xB9", true, nullptr},                               // COM with superscript one: a device once converted
};

class Utf8NameRunTest : public EngineTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Utf8NameRunTest, WrittenInTheAnsiCodePageOrRefused) {
  const NameCase c = GetParam();
  const std::string name = c.stored;
  // A stand-in name of the same length goes in, then the bytes and the flag are put in place
  // in the local header and in the central directory.
  ASSERT_NO_FATAL_FAILURE(Shell(
      "python3 - <<'EOF'\nimport zipfile\nname = bytes.fromhex('" + Hex(name) + "')\n"
      "z = zipfile.ZipFile('a.zip', 'w')\nz.writestr('first.txt', 'kept')\n"
      "z.writestr('x' * len(name), 'data')\nz.writestr('after.txt', 'also')\nz.close()\n"
      "z = zipfile.ZipFile('a.zip')\nlocal = z.infolist()[1].header_offset\n"
      "central = z.start_dir + 46 + len('first.txt')\n"
      "data = bytearray(open('a.zip', 'rb').read())\n"
      "data[local + 30:local + 30 + len(name)] = name\ndata[central + 46:central + 46 + len(name)] = name\n"
      "flag = " + std::string(c.utf8Flag ? "0x800" : "0") + "\n"
      "data[local + 6] = 0; data[local + 7] = flag >> 8; data[central + 8] = 0; data[central + 9] = flag >> 8\n"
      "open('a.zip', 'wb').write(data)\nEOF"));
  if (c.written) {
    ASSERT_EQ(Extract(work / "a.zip"), 0) << (Shown() ? ShownText(0) : "");
    std::vector<std::string> tree = ListTree(out);
    EXPECT_NE(std::find(tree.begin(), tree.end(), std::string(c.written)), tree.end()) << ::testing::PrintToString(tree);
    EXPECT_EQ(tree.size(), 2 + std::count(c.written, c.written + strlen(c.written), '/') + 1);
  } else {
    EXPECT_EQ(Extract(work / "a.zip"), 2);
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(ShownText(0), Message(MsgCannotCreateFolder, name.c_str()));
    EXPECT_EQ(ListTree(out), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(ListTree(work), (std::vector<std::string>{"a.zip", "out/", "out/first.txt", "src/"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, Utf8NameRunTest, ::testing::ValuesIn(cases));

// The longest name: 200 bytes of two-byte characters become 100 bytes.
TEST(Utf8ToAnsi, LongestNameFitsAndPlainAsciiIsLeftAlone) {
  char text[261];
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xC3\xA9";
  strcpy(text, name.c_str());
  ASSERT_TRUE(TargetPath::FromUtf8(text));
  EXPECT_EQ(std::string(text), std::string(100, '\xE9'));
  strcpy(text, "a/b\\c.txt");
  ASSERT_TRUE(TargetPath::FromUtf8(text));
  EXPECT_STREQ(text, "a/b\\c.txt");
}

}  // namespace
