// The message catalogue: every text by number, the main dialog template as entry 52, the
// password template, and the guards that keep a stream from writing past the block.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "image/message_catalog.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/run_ui_posix.h"
#include "unit/image/trap.h"

namespace {

// The texts as the program must show them, typed here independently of image/messages.txt.
// nullptr: a slot the program never fetches (its text is empty); 27 and 43 are described
// rather than quoted and are checked by their own test.
const char* const kExpected[52] = {
    /*  0 */ "This is an incomplete self-extractor;\nplease re-create the file and try again.",
    /*  1 */ "Please insert disk %d in drive %s.",
    /*  2 */ "Please insert last disk of set in drive %s.",
    /*  3 */ "Switches (in any case, - or /):\n"
             "-silent  no window; questions answered by the options below\n"
             "-overwrite  replace existing files\n"
             "-skip  keep existing files\n"
             "-password:TEXT  the password (other programs can read a command line)\n"
             "-log:FILE  append each file's outcome and the exit code to FILE\n"
             "-auto [FOLDER]  unzip at once (into FOLDER)\n"
             "-noauto  wait for the Unzip button\n"
             "-info  the builder's information\n\n"
             "The exit code is 0 when everything was unzipped, else a Windows error code.",
    /*  4 */ "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d.",
    /*  5 */ "No password specified",
    /*  6 */ "Incorrect password specified",
    /*  7 */ "NOAUTO",
    /*  8 */ "Setup",
    /*  9 */ "AUTO",
    /* 10 */ "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
    /* 11 */ "Abort unzip operation?",
    /* 12 */ "ZIP damaged: file %s: the compressed data is invalid.  Possible cause: file transfer error.",
    /* 13 */ "Unzip Aborted",
    /* 14 */ "Error %d running command %s",
    /* 15 */ "Error changing to \"Unzip To\" folder",
    /* 16 */ "File %s already exists.  Overwrite file?",
    /* 17 */ "No folder specified.",
    /* 18 */ nullptr,
    /* 19 */ nullptr,
    /* 20 */ nullptr,
    /* 21 */ "%d file(s) unzipped successfully",
    /* 22 */ "To unzip all files in %s to the specified folder press the Unzip button.",
    /* 23 */ nullptr,
    /* 24 */ nullptr,
    /* 25 */ "When &done unzipping open: ",
    /* 26 */ nullptr,
    /* 27 */ nullptr,
    /* 28 */ "Can't create output file: %s",
    /* 29 */ "Unsupported compression method",
    /* 30 */ "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error.",
    /* 31 */ "Invalid ZIP header.  Possible cause: file transfer error.",
    /* 32 */ "Could not create \"%s\" - unzip operation cancelled.",
    /* 33 */ nullptr,
    /* 34 */ "Unzipping %s",
    /* 35 */ "Error writing to %s.  Possible cause: disk full.",
    /* 36 */ "Error reading %s.  Possible cause: bad disk or file transfer error.",
    /* 37 */ "I/O error on file.  Possible cause: file transfer error.",
    /* 38 */ "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
             "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
             "exist.\n\nYou can also unzip this file with a standard zip utility like Torvex or PKUNZIP.",
    /* 39 */ "Zip file is damaged, truncated, or has been changed since it was created.   If you "
             "downloaded this file, try downloading again.",
    /* 40 */ nullptr,
    /* 41 */ nullptr,
    /* 42 */ nullptr,
    /* 43 */ nullptr,
    /* 44 */ nullptr,
    /* 45 */ "Drive %s is not a valid drive, unzip operation cancelled.",
    /* 46 */ "Cannot use command file %s\nWindows does not have a program associated to run with it.",
    /* 47 */ nullptr,
    /* 48 */ "Unzip to Folder:",
    /* 49 */ "TEMP",
    /* 50 */ "Zip contains filenames longer than are allowed by\nWindows. Torvex Self-Extractor cannot "
             "process this\nZip file.",
    /* 51 */ "this self-extractor file",
};

// Inflates a raw deflate stream (window bits -15, no zlib header) into at most 64 KiB, with zlib
// as the control. It expects the stream to end exactly at its last byte and returns only what was
// written.
std::vector<uint8_t> ZlibInflate(const uint8_t* stream, uint32_t size) {
  std::vector<uint8_t> out(1 << 16);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<uint8_t*>(stream);
  z.avail_in = size;
  z.next_out = out.data();
  z.avail_out = uint32_t(out.size());
  // A stream that inflates to more than 64 KiB would run out of output before its end, and this
  // expectation fails.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "the stream has bytes behind its end";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Compresses with zlib at level 9 as raw deflate with memory level 9. compressBound plus 64 bytes
// leaves room for the whole output, so a single deflate call with Z_FINISH is expected to reach
// Z_STREAM_END.
std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(compressBound(uLong(data.size())) + 64);
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = uint32_t(data.size());
  z.next_out = out.data();
  z.avail_out = uint32_t(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each test gets a zeroed window of WindowBlockSize that the global inflater uses as its sliding
// window, and a cleared recorder, so a failure text recorded by an earlier test can't be read by a
// later one.
class Catalogue : public testing::Test {
 protected:
  void SetUp() override {
    window_.assign(WindowBlockSize, 0);
    inflater.Window = window_.data();
    runUiRecorder.Reset();
  }
  void TearDown() override {
    // Undoes SetUp's global state: releases the catalogue the test loaded, and clears
    // inflater.Window before window_ is destroyed, so the global never points into a freed vector.
    MessageCatalog::Release();
    inflater.Window = nullptr;
  }
  std::vector<uint8_t> window_;
};

TEST_F(Catalogue, EveryTextByNumber) {
  // Trap runs Load and returns TrapNone when Load finishes without taking the failure path.
  // Entries 27 and 43 are skipped here, and a nullptr slot expects the empty string.
  ASSERT_EQ(Trap([] { MessageCatalog::Load(); }), TrapNone);
  for (unsigned n = 0; n < 52; ++n) {
    if (n == 27 || n == 43)
      continue;
    EXPECT_STREQ(MessageCatalog::Text(n), kExpected[n] ? kExpected[n] : "") << "message " << n;
  }
}

TEST_F(Catalogue, DescribedTexts) {
  ASSERT_EQ(Trap([] { MessageCatalog::Load(); }), TrapNone);
  // These two texts are checked by shape. rfind(prefix, 0) matches only at position 0, so it tests
  // that the text begins with the prefix, and the web address must follow.
  std::string archiver = MessageCatalog::Text(MsgArchiverMissing);
  EXPECT_EQ(archiver.rfind("Torvex not found on your system.\n\n", 0), 0u) << archiver;
  EXPECT_NE(archiver.find("https://www.torvex.example/"), std::string::npos);
  EXPECT_EQ(archiver.back(), '/') << "ends with the web address";

  std::string about = MessageCatalog::Text(MsgAbout);
  EXPECT_EQ(about.rfind("This self-extracting Zip file was created by\nTorvex Self-Extractor ", 0), 0u) << about;
  size_t blank = about.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  // The second newline in the text must be where the first "\n\n" begins: two lines, then an empty
  // line.
  EXPECT_EQ(about.find('\n', about.find('\n') + 1), blank) << "an empty line follows the second line";
  EXPECT_NE(about.find("https://www.torvex.example/", blank), std::string::npos);
}

// The loader agrees with zlib, used as a control, on every inflated byte; the texts end
// where the template begins, and the block behind the catalogue is zero up to the guards.
TEST_F(Catalogue, LoaderAgreesWithZlib) {
  ASSERT_EQ(Trap([] { MessageCatalog::Load(); }), TrapNone);
  std::vector<uint8_t> control = ZlibInflate(CatalogStream, CatalogStreamSize);
  // The control must inflate to exactly CatalogInflatedSize bytes, and Block must begin with those
  // same bytes.
  ASSERT_EQ(control.size(), CatalogInflatedSize);
  EXPECT_EQ(memcmp(MessageCatalog::Block, control.data(), control.size()), 0);
  const uint8_t* block = reinterpret_cast<const uint8_t*>(MessageCatalog::Block);
  // Every byte between the end of the inflated data and the last two bytes must still be zero. The
  // last two bytes hold the guard values 0xDE and 0xAD.
  for (uint32_t i = CatalogInflatedSize; i < CatalogBlockSize - 2; ++i)
    ASSERT_EQ(block[i], 0) << "offset " << i;
  EXPECT_EQ(block[CatalogBlockSize - 2], 0xDE);
  EXPECT_EQ(block[CatalogBlockSize - 1], 0xAD);

  // Each text occupies its characters plus one terminating zero, and the next offset starts right
  // after it. For example, a text of 10 characters at offset 100 puts the next entry at 111.
  // CatalogOffsets therefore has 53 entries, and the last one is where the template starts.
  for (unsigned n = 0; n < 52; ++n)
    EXPECT_EQ(CatalogOffsets[n] + strlen(MessageCatalog::Text(n)) + 1, CatalogOffsets[n + 1]) << n;
  // Start-up copies 1024 bytes beginning at the template's offset, so all of them must lie before
  // the guards.
  EXPECT_GE(CatalogBlockSize - 2, CatalogOffsets[52] + 1024u) << "start-up copies 1024 bytes of the template";
}

// The texts are the only part converted: the template behind them must not be touched. The
// native conversion is the identity, so this checks the length that Load hands over.
TEST_F(Catalogue, ConversionStopsAtTheTemplate) {
  // Entry 52 starts exactly one byte past text 51's terminator, so no gap lies between the last
  // text and the template.
  EXPECT_EQ(CatalogOffsets[MainDialogTemplateEntry], CatalogOffsets[51] + strlen(kExpected[51]) + 1);
}

// ---- dialog templates -------------------------------------------------------------------

struct Control {
  // One control item read back from a template, holding the fields that ExpectControls compares.
  uint32_t style;
  int16_t x, y, cx, cy;
  uint16_t id;
  std::string className;  // "#0080" for an ordinal
  std::string text;
};

struct Dialog {
  uint32_t style, exStyle;
  int16_t x, y, cx, cy;
  std::string title, font;
  uint16_t points;
  std::vector<Control> controls;
  // The byte position where reading stopped. It is compared with the known template length to show
  // that no bytes follow the last item.
  size_t size;
};

// Reads little-endian 16- and 32-bit values and zero-terminated UTF-16 strings, advancing at_. U16
// records a test failure when fewer than two bytes remain.
class TemplateReader {
 public:
  TemplateReader(const uint8_t* p, size_t size) : p_(p), size_(size) {}
  uint16_t U16() {
    EXPECT_LE(at_ + 2, size_);
    uint16_t v = uint16_t(p_[at_] | p_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t U32() { return U16() | uint32_t(U16()) << 16; }
  // Reads UTF-16 units up to a zero unit and keeps each one as a single char. A non-ASCII unit
  // fails the expectation.
  std::string Wide() {
    std::string s;
    for (uint16_t c; (c = U16()) != 0;) {
      EXPECT_LT(c, 0x80) << "only ASCII in these templates";
      s += char(c);
    }
    return s;
  }
  // A leading 0xFFFF unit means an ordinal follows, returned as "#" plus four hex digits (0x0080
  // gives "#0080"). Otherwise the field is a zero-terminated string, and an empty one is a single
  // zero unit.
  std::string NameOrOrdinal() {
    if (p_[at_] == 0xFF && p_[at_ + 1] == 0xFF) {
      U16();
      char b[8];
      snprintf(b, sizeof b, "#%04X", U16());
      return b;
    }
    return Wide();
  }
  // Rounds at_ up to a multiple of four: 13 becomes 16, and 16 stays 16.
  void Align4() { at_ = (at_ + 3) & ~size_t(3); }
  // Public so that ReadDialog can take the final position as the template's size.
  size_t at_ = 0;

 private:
  const uint8_t* p_;
  size_t size_;
};

// Parses a DLGTEMPLATEEX: the fixed header, the title, the font, then count control items, each
// aligned to four bytes. Constant fields are checked in place, and d.size is the position where
// the last item ended.
Dialog ReadDialog(const uint8_t* p, size_t size) {
  TemplateReader r(p, size);
  Dialog d;
  EXPECT_EQ(r.U16(), 1) << "DLGTEMPLATEEX version";
  EXPECT_EQ(r.U16(), 0xFFFF) << "DLGTEMPLATEEX signature";
  EXPECT_EQ(r.U32(), 0u) << "help id";
  d.exStyle = r.U32();
  d.style = r.U32();
  // The item count comes before the position fields in this layout, and the loop below reads
  // exactly that many items.
  uint16_t count = r.U16();
  d.x = int16_t(r.U16()), d.y = int16_t(r.U16()), d.cx = int16_t(r.U16()), d.cy = int16_t(r.U16());
  EXPECT_EQ(r.U16(), 0) << "no menu";
  EXPECT_EQ(r.U16(), 0) << "no class";
  d.title = r.Wide();
  // The font block follows the title: point size, weight, then the italic and charset bytes as one
  // 16-bit value, then the face name.
  d.points = r.U16();
  EXPECT_EQ(r.U16(), 400) << "weight FW_NORMAL";
  EXPECT_EQ(r.U16(), 0x0100) << "not italic, DEFAULT_CHARSET";
  d.font = r.Wide();
  for (uint16_t i = 0; i < count; ++i) {
    r.Align4();
    Control c;
    EXPECT_EQ(r.U32(), 0u) << "help id";
    EXPECT_EQ(r.U32(), 0u) << "extended style";
    c.style = r.U32();
    c.x = int16_t(r.U16()), c.y = int16_t(r.U16()), c.cx = int16_t(r.U16()), c.cy = int16_t(r.U16());
    // The extended layout stores the control id in 32 bits, and only the low 16 bits are kept.
    c.id = uint16_t(r.U32());
    c.className = r.NameOrOrdinal();
    c.text = r.NameOrOrdinal();
    // The creation-data size must be zero, so no extra bytes sit between this item and the next
    // aligned one.
    EXPECT_EQ(r.U16(), 0) << "no creation data";
    d.controls.push_back(c);
  }
  d.size = r.at_;
  return d;
}

// Compares the controls in order. The count is ASSERTed first so the loop never indexes past
// d.controls. SCOPED_TRACE attaches the index and id to every failing comparison.
void ExpectControls(const Dialog& d, const std::vector<Control>& expected) {
  ASSERT_EQ(d.controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Control &a = d.controls[i], &e = expected[i];
    SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(e.id));
    EXPECT_EQ(a.id, e.id);
    EXPECT_EQ(a.className, e.className);
    EXPECT_EQ(a.style, e.style);
    EXPECT_EQ(a.x, e.x);
    EXPECT_EQ(a.y, e.y);
    EXPECT_EQ(a.cx, e.cx);
    EXPECT_EQ(a.cy, e.cy);
    EXPECT_EQ(a.text, e.text);
  }
}

TEST_F(Catalogue, Entry52IsTheMainDialog) {
  ASSERT_EQ(Trap([] { MessageCatalog::Load(); }), TrapNone);
  // Text of entry 52 is where the template starts inside Block, and the readable length runs from
  // there to the end of the inflated data.
  const auto* t = reinterpret_cast<const uint8_t*>(MessageCatalog::Text(MainDialogTemplateEntry));
  Dialog d = ReadDialog(t, CatalogInflatedSize - CatalogOffsets[MainDialogTemplateEntry]);
  // A parsed size equal to that length shows that nothing follows the template.
  EXPECT_EQ(d.size, CatalogInflatedSize - CatalogOffsets[MainDialogTemplateEntry]) << "the template ends the catalogue";
  EXPECT_EQ(d.style, 0x90C800CCu) << "DS_SHELLFONT";
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.x, 94);
  EXPECT_EQ(d.y, 23);
  EXPECT_EQ(d.cx, 230);
  EXPECT_EQ(d.cy, 114);
  EXPECT_EQ(d.title, "");
  EXPECT_EQ(d.points, 8);
  EXPECT_EQ(d.font, "MS Shell Dlg");
  // In dialog templates, class ordinal 0x0080 is a button, 0x0081 an edit and 0x0082 a static;
  // "meter" is a class given by name. Items are listed in template order.
  ExpectControls(d, {
      {0x50020080, 6, 6, 162, 24, 101, "#0082", ""},
      {0x50020000, 6, 32, 74, 8, 105, "#0082", "Unzip to &folder: "},
      {0x50810080, 6, 40, 108, 12, 106, "#0081", ""},
      {0x50010000, 118, 39, 50, 14, 115, "#0080", "&Browse..."},
      {0x50010003, 6, 56, 161, 10, 102, "#0080", "&Overwrite files without prompting"},
      {0x50010003, 6, 70, 166, 10, 111, "#0080", ""},
      {0x50010001, 174, 6, 50, 14, 1, "#0080", "&Unzip"},
      {0x50010000, 174, 24, 50, 14, 113, "#0080", "Run &Torvex"},
      {0x50010000, 174, 42, 50, 14, 2, "#0080", "&Close"},
      {0x50010000, 174, 60, 50, 14, 112, "#0080", "&About"},
      {0x50010000, 174, 78, 50, 14, 104, "#0080", "&Help"},
      {0x50020080, 17, 82, 153, 8, 103, "#0082", ""},
      {0x50020081, 0, 101, 230, 8, 109, "#0082", ""},
      {0x50800000, 6, 98, 218, 12, 201, "meter", ""},
  });
}

TEST(PasswordTemplate, IsThePasswordDialog) {
  // The password template is a separate stream, not part of the catalogue, and it is read through
  // the zlib control.
  std::vector<uint8_t> t = ZlibInflate(PasswordTemplateStream, PasswordTemplateStreamSize);
  ASSERT_EQ(t.size(), PasswordTemplateSize);
  EXPECT_LE(PasswordTemplateSize, 600u) << "the prompt inflates into a 600-byte block";
  Dialog d = ReadDialog(t.data(), t.size());
  EXPECT_EQ(d.size, t.size());
  EXPECT_EQ(d.style, 0x90C800CCu) << "DS_SHELLFONT";
  EXPECT_EQ(d.x, 71);
  EXPECT_EQ(d.y, 71);
  EXPECT_EQ(d.cx, 186);
  EXPECT_EQ(d.cy, 76);
  EXPECT_EQ(d.title, "Torvex Self-Extractor - Password");
  EXPECT_EQ(d.points, 8);
  EXPECT_EQ(d.font, "MS Shell Dlg");
  ExpectControls(d, {
      {0x50020000, 6, 6, 174, 24, 401, "#0082",
       "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
      {0x508100A0, 6, 38, 174, 12, 402, "#0081", ""},
      {0x50010001, 35, 56, 50, 14, 1, "#0080", "OK"},
      {0x50010000, 101, 56, 50, 14, 2, "#0080", "Cancel"},
  });
}

// The stub's data must hold no complete record signature and no second configuration marker.
TEST(Streams, HoldNoSignatureOrMarker) {
  // Each pattern is searched for as a raw byte string anywhere in the two compressed streams as
  // stored.
  const std::string forbidden[] = {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4),
                                   std::string("PK\x05\x06", 4), std::string("PK\x07\x08", 4), "PK00",
                                   std::string("QZV\x01sfx\x02", 8)};
  std::string catalogue(reinterpret_cast<const char*>(CatalogStream), CatalogStreamSize);
  std::string password(reinterpret_cast<const char*>(PasswordTemplateStream), PasswordTemplateStreamSize);
  for (const std::string& s : forbidden) {
    EXPECT_EQ(catalogue.find(s), std::string::npos);
    EXPECT_EQ(password.find(s), std::string::npos);
  }
}

// ---- guards -----------------------------------------------------------------------------

struct GuardCase {
  const char* name;
  uint32_t inflatedSize;  // bytes the stream inflates to
  uint32_t blockSize;     // the block, guards included
  // When true, Inflate must return a block that begins with the data. When false, Trap must report
  // code 2 with the header-corrupt text.
  bool accepted;
};

// A stream may fill the block up to the guards; one byte more is a catalogue that does not
// belong here and is the header-corrupt failure, with nothing written past the block.
const GuardCase kGuardCases[] = {
    {"FillsUpToTheGuards", 998, 1000, true},
    {"OneByteIntoTheGuards", 999, 1000, false},
    {"FarBeyondTheBlock", 40000, 1000, false},
    {"BeyondAWindowOfOutput", 70000, 34000, false},
    {"SmallStreamLargeBlock", 10, 1000, true},
};

// Each case decodes into a window of its own, with a fresh recorder.
template <typename Case>
class WithWindow : public testing::TestWithParam<Case> {
 protected:
  // Same per-test setup as Catalogue, but these tests load no catalogue, so TearDown only clears
  // the window pointer.
  void SetUp() override {
    window_.assign(WindowBlockSize, 0);
    inflater.Window = window_.data();
    runUiRecorder.Reset();
  }
  void TearDown() override { inflater.Window = nullptr; }
  std::vector<uint8_t> window_;
};

class Guards : public WithWindow<GuardCase> {};

TEST_P(Guards, StopOutputAtTheBlock) {
  const GuardCase& c = GetParam();
  // Letters step by 7 modulo 26, so the data compresses without being one run: bytes 0 to 3 are
  // 'a', 'h', 'o', 'v'. With a 1000-byte block, 998 bytes fill it up to the two guards, and 999
  // reaches the first guard.
  std::vector<uint8_t> data(c.inflatedSize);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t('a' + i * 7 % 26);
  // The lambda handed to Trap captures nothing, so the stream, block size and result it uses live
  // in statics, reassigned for each case.
  static std::vector<uint8_t> stream;
  static uint32_t blockSize;
  static char* block;
  stream = ZlibDeflate(data);
  blockSize = c.blockSize;
  block = nullptr;
  int code = Trap([] { block = MessageCatalog::Inflate(stream.data(), uint32_t(stream.size()), blockSize, 0); });
  if (c.accepted) {
    ASSERT_EQ(code, TrapNone);
    EXPECT_EQ(memcmp(block, data.data(), data.size()), 0);
    // The accepted block is not held by the catalogue, so the test releases it itself.
    Host::Release(block);
  } else {
    // Code 2 is what Trap reports for the failure path. The recorder's last text shows which
    // failure was raised, and MemoryMode must be cleared on that path as well.
    EXPECT_EQ(code, 2);
    EXPECT_STREQ(runUiRecorder.LastText(), Failure::HeaderCorruptText);
    EXPECT_FALSE(outputBuffer.MemoryMode) << "memory mode is switched off again";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Guards, testing::ValuesIn(kGuardCases),
                         [](const testing::TestParamInfo<GuardCase>& i) { return std::string(i.param.name); });

// ---- streams that do not decode ---------------------------------------------------------

// The catalogue and the password template as the stub holds them, damaged. A stream that does
// not decode whole is data of the stub's own gone bad: the header-corrupt failure, whatever the
// guards say (block type 3 writes nothing, so the guards alone would pass it).
struct DamagedStream {
  const char* name;
  void (*damage)(std::vector<uint8_t>& stream);
};

// s[0] |= 0x06 sets both type bits (bits 1 and 2) of the first block header, giving the reserved
// type 3. CutInHalf keeps the first half, so the stream ends early.
const DamagedStream kDamagedStreams[] = {
    {"BlockType3", [](std::vector<uint8_t>& s) { s[0] |= 0x06; }},  // BTYPE bits of the first header
    {"CutInHalf", [](std::vector<uint8_t>& s) { s.resize(s.size() / 2); }},
};

class DamagedStreams : public WithWindow<DamagedStream> {};

TEST_P(DamagedStreams, CatalogueIsHeaderCorrupt) {
  static std::vector<uint8_t> stream;
  // Copied afresh for each case, because the damage works in place and the static keeps its
  // contents between cases.
  stream.assign(CatalogStream, CatalogStream + CatalogStreamSize);
  GetParam().damage(stream);
  int code = Trap([] {
    // Uses the real block size and template offset, so the damage is the only difference from a
    // normal load.
    MessageCatalog::Inflate(stream.data(), uint32_t(stream.size()), CatalogBlockSize,
                            CatalogOffsets[MainDialogTemplateEntry]);
  });
  EXPECT_EQ(code, 2);
  EXPECT_STREQ(runUiRecorder.LastText(), Failure::HeaderCorruptText);
  EXPECT_FALSE(outputBuffer.MemoryMode) << "memory mode is switched off again";
}

// The prompt turns a false here into the header-corrupt failure.
TEST_P(DamagedStreams, PasswordTemplateDoesNotInflate) {
  // The undamaged stream must inflate into the 600-byte block first, so the false below comes from
  // the damage alone.
  std::vector<uint8_t> block(600);
  ASSERT_TRUE(MessageCatalog::InflateInto(PasswordTemplateStream, PasswordTemplateStreamSize, block.data(), 600));
  std::vector<uint8_t> stream(PasswordTemplateStream, PasswordTemplateStream + PasswordTemplateStreamSize);
  GetParam().damage(stream);
  EXPECT_FALSE(MessageCatalog::InflateInto(stream.data(), uint32_t(stream.size()), block.data(), 600));
  // MemoryMode must be off after the failed attempt, just as after the one that passed.
  EXPECT_FALSE(outputBuffer.MemoryMode);
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedStreams, testing::ValuesIn(kDamagedStreams),
                         [](const testing::TestParamInfo<DamagedStream>& i) { return std::string(i.param.name); });

}  // namespace
