// Names in every encoding a producer writes: flagged UTF-8 (bit 11), the Info-ZIP Unicode Path
// extra field (0x7075, while its CRC matches the stored name), or the stored bytes in the
// system's ANSI code page (1252 natively, or another one set through HostPosix::AnsiCodePage).
// Each becomes UTF-16 once and is written as it is, whatever the code page; a name that is no
// valid text of its encoding, or not safe once converted, is refused with message 32 before
// anything is created for it. Natively the host files carry the names in UTF-8.
#include <algorithm>
#include <cstring>
#include <string>

#include "archive/target_path.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"
#include "runtime/host_posix.h"
#include "runtime/run_ui_posix.h"

namespace {

struct NameCase {
  const char* label;
  const char* stored;       // the name's bytes in the headers
  bool utf8Flag;            // flag bit 11
  const char* codePage;     // the system's ANSI code page, as iconv names it
  const char* unicodePath;  // a Unicode Path field's UTF-8 name, or nullptr for none
  bool fieldCrcMatches;     // the field's CRC is the stored name's
  const char* written;      // the file's name in the target folder (UTF-8); nullptr: refused
  const char* shown;        // refused: the name message 32 shows (UTF-8)
};

const NameCase cases[] = {
    {"latin_utf8", "R\xC3\xA9sum\xC3\xA9.txt", true, "CP1252", nullptr, false, "R\u00e9sum\u00e9.txt", nullptr},
    {"folders_utf8", "sub/\xC3\x9C" "ber/\xE2\x82\xAC" "uro.txt", true, "CP1252", nullptr, false,
     "sub/\u00dcber/\u20acuro.txt", nullptr},
    {"ascii_flagged", "plain.txt", true, "CP1252", nullptr, false, "plain.txt", nullptr},  // jar flags all
    {"unflagged_read_in_1252", "R\xC3\xA9sum\xC3\xA9.txt", false, "CP1252", nullptr, false,
     "R\u00c3\u00a9sum\u00c3\u00a9.txt", nullptr},
    {"japanese_on_western_system", "\xE6\x97\xA5\xE6\x9C\xAC.txt", true, "CP1252", nullptr, false, "\u65e5\u672c.txt", nullptr},
    {"trail_5c_on_japanese_system", "\xE8\xA1\xA8\xE7\xA4\xBA.txt", true, "CP932", nullptr, false, "\u8868\u793a.txt", nullptr},
    {"emoji", "uni/emoji\xF0\x9F\x98\x80.txt", true, "CP1252", nullptr, false, "uni/emoji\U0001F600.txt", nullptr},
    {"greek", "\xCE\xB1\xCE\xB2\xCE\xB3.txt", true, "CP932", nullptr, false, "\u03b1\u03b2\u03b3.txt", nullptr},
    {"combining_marks", "e\xCC\x81" "e\xCC\x88.txt", true, "CP1252", nullptr, false, "e\u0301e\u0308.txt", nullptr},
    {"right_to_left", "\xD7\xA2\xD7\x91/\xD8\xB9\xD8\xB1.txt", true, "CP1252", nullptr, false, "\u05e2\u05d1/\u0639\u0631.txt", nullptr},
    {"fullwidth_solidus_is_a_letter", "a\xEF\xBC\x8F" "b.txt", true, "CP1252", nullptr, false, "a\uff0fb.txt", nullptr},
    {"dots_then_fullwidth_solidus", "..\xEF\xBC\x8F" "x.txt", true, "CP1252", nullptr, false, "..\uff0fx.txt", nullptr},
    // Unflagged names in a double-byte code page: their trail bytes 5C are no separators.
    {"cp932_trail_5c", "\x95\x5C\x8E\xA6.txt", false, "CP932", nullptr, false, "\u8868\u793a.txt", nullptr},
    {"cp932_folders", "\x83\x5C\x83\x74\x83\x67/\x94\x5C.txt", false, "CP932", nullptr, false,
     "\u30bd\u30d5\u30c8/\u80fd.txt", nullptr},
    {"cp932_invalid_sequence", "bad\x81.txt", false, "CP932", nullptr, false, nullptr, "bad\ufffd.txt"},
    // The Unicode Path field stands for the stored name while its CRC matches.
    {"unicode_path_field", "Ubersicht.txt", false, "CP1252", "\xC3\x9C" "bersicht \xE8\xA1\xA8.txt", true,
     "\u00dcbersicht \u8868.txt", nullptr},
    {"unicode_path_field_stale", "plain.txt", false, "CP1252", "other.txt", false, "plain.txt", nullptr},
    {"unicode_path_field_unsafe", "ok.txt", false, "CP1252", "../escape.txt", true, nullptr, "../escape.txt"},
    // Refused: no valid UTF-8, or a device once converted, in any encoding.
    {"overlong_slash", "\xC0\xAF" "escape.txt", true, "CP1252", nullptr, false, nullptr, "\ufffd\ufffdescape.txt"},
    {"overlong_dots", "\xC0\xAE\xC0\xAE/escape.txt", true, "CP1252", nullptr, false, nullptr,
     "\ufffd\ufffd\ufffd\ufffd/escape.txt"},
    {"lone_continuation", "bad\x80.txt", true, "CP1252", nullptr, false, nullptr, "bad\ufffd.txt"},
    {"cut_sequence", "bad\xC3.txt", true, "CP1252", nullptr, false, nullptr, "bad\ufffd.txt"},
    {"surrogate", "bad\xED\xA0\x80.txt", true, "CP1252", nullptr, false, nullptr, "bad\ufffd\ufffd\ufffd.txt"},
    {"device_utf8", "COM\xC2\xB9", true, "CP932", nullptr, false, nullptr, "COM\u00b9"},
    {"device_cp1252", "lpt\xB2.txt", false, "CP1252", nullptr, false, nullptr, "lpt\u00b2.txt"},
    {"device_cp949", "COM\xA9\xF6", false, "CP949", nullptr, false, nullptr, "COM\u00b9"},
    {"refused_character", "a\xEF\xBC\x9F" "b/c?d.txt", true, "CP1252", nullptr, false, nullptr, "a\uff1fb/c?d.txt"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class NameRunTest : public EngineTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameRunTest, WrittenAsItIsOrRefused) {
  const NameCase c = GetParam();
  ScopedHook codePage(HostPosix::AnsiCodePage, c.codePage);
  const std::string name = c.stored;
  const std::string field = c.unicodePath ? c.unicodePath : "";
  // A stand-in name of the same length goes in, then the bytes, the flag and the extra field
  // are put in place in the local header and in the central directory.
  ASSERT_NO_FATAL_FAILURE(Shell(
      "python3 - <<'EOF'\nimport struct, zipfile, zlib\nname = bytes.fromhex('" + Hex(name) + "')\n"
      "field = bytes.fromhex('" + Hex(field) + "')\n"
      "info = zipfile.ZipInfo('x' * len(name))\n"
      "if field:\n    crc = zlib.crc32(name) ^ " + std::string(c.fieldCrcMatches ? "0" : "1") + "\n"
      "    info.extra = struct.pack('<HHBI', 0x7075, 5 + len(field), 1, crc) + field\n"
      "z = zipfile.ZipFile('a.zip', 'w')\nz.writestr('first.txt', 'kept')\n"
      "z.writestr(info, 'data')\nz.writestr('after.txt', 'also')\nz.close()\n"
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
    EXPECT_EQ(ShownText(0), Message(MsgCannotCreateFolder, c.shown));
    EXPECT_EQ(ListTree(out), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(ListTree(work), (std::vector<std::string>{"a.zip", "out/", "out/first.txt", "src/"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, NameRunTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// A path far past MAX_PATH: a target folder of some 200 characters and a name of 300 in
// folders, then a name of 1,000 characters; every file with its bytes, nothing outside.
TEST_F(EngineTest, LongPathsAreWritten) {
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(60, 'f') + "/" +
                           std::string(60, 'g') + "/" + std::string(52, 'h') + ".txt";
  const std::string deeper = deep.substr(0, deep.rfind('/')) + "/" + std::string(120, 'i') + "/" +
                             std::string(120, 'j') + "/" + std::string(120, 'k') + "/" + std::string(120, 'l') + "/" +
                             std::string(120, 'm') + "/" + std::string(150, 'n') + ".txt";
  ASSERT_EQ(deep.size(), 300u);
  ASSERT_GE(deeper.size(), 1000u);
  ASSERT_NO_FATAL_FAILURE(Shell("python3 - <<'EOF'\nimport zipfile\nz = zipfile.ZipFile('a.zip', 'w')\n"
                                "z.writestr('" + deep + "', 'three hundred')\nz.writestr('" + deeper + "', 'a thousand')\n"
                                "z.close()\nEOF"));
  const fs::path target = work / std::string(150, 't');
  ASSERT_EQ(ExtractTo(work / "a.zip", target.string()), 0) << (Shown() ? ShownText(0) : "");
  EXPECT_EQ(ReadBytes(target / deep), std::vector<uint8_t>({'t', 'h', 'r', 'e', 'e', ' ', 'h', 'u', 'n', 'd', 'r', 'e', 'd'}));
  EXPECT_EQ(ReadBytes(target / deeper).size(), 10u);
  ExpectLocalTimes(work / "a.zip", target);
}

}  // namespace
