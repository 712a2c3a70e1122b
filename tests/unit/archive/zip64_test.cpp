// ZIP64 records in a run: 64-bit sizes in the local ZIP64 field, 24-byte descriptors behind
// them, the walk ending at the ZIP64 end record; and hostile values met with the
// messages of any damaged archive, never with an allocation of their size. The archives are
// written here record by record, each held against `unzip -t` and `7zz t` first, so that the
// run reads what other tools take as ZIP64.
#include <zlib.h>

#include <cstring>
#include <functional>

#include "archive/extraction_run.h"
#include "engine_fixture.h"
#include "runtime/messages.h"
#include "runtime/run_ui.h"
#include "runtime/run_ui_posix.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Add16(Bytes& d, uint16_t v) {
  d.push_back(uint8_t(v));
  d.push_back(uint8_t(v >> 8));
}
void Add32(Bytes& d, uint32_t v) {
  Add16(d, uint16_t(v));
  Add16(d, uint16_t(v >> 16));
}
void Add64(Bytes& d, uint64_t v) {
  Add32(d, uint32_t(v));
  Add32(d, uint32_t(v >> 32));
}
void AddBytes(Bytes& d, const Bytes& more) { d.insert(d.end(), more.begin(), more.end()); }

Bytes RawDeflate(const Bytes& plain) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(plain.size())));
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = uInt(plain.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// How one entry is written.
struct EntryForm {
  bool deflate = false;
  bool zip64 = false;             // local sizes 0xFFFFFFFF, the 64-bit sizes in the ZIP64 field
  bool descriptor = false;        // flag bit 3 and a descriptor (24 bytes behind ZIP64 sizes)
  bool otherBlockFirst = false;   // an extended-timestamp block in front of the ZIP64 field
};

struct Entry {
  std::string name;
  Bytes plain;
  EntryForm form;
};

// The ZIP64 field with the values given.
Bytes Zip64Field(std::initializer_list<uint64_t> values) {
  Bytes f;
  Add16(f, 0x0001);
  Add16(f, uint16_t(8 * values.size()));
  for (uint64_t v : values)
    Add64(f, v);
  return f;
}

// An archive of the entries; with zip64End the ZIP64 end record and its locator stand in
// front of the end record (whose values then stay in 32 bits or are markers, as tools write
// them).
Bytes MakeArchive(const std::vector<Entry>& entries, bool zip64End) {
  Bytes zip, directory;
  for (const Entry& e : entries) {
    const uint32_t offset = uint32_t(zip.size());
    const Bytes data = e.form.deflate ? RawDeflate(e.plain) : e.plain;
    const uint32_t crc = uint32_t(crc32(0, e.plain.data(), uInt(e.plain.size())));
    Bytes extra;
    if (e.form.otherBlockFirst) {
      Add16(extra, 0x5455);  // extended timestamp: flags, modification time
      Add16(extra, 5);
      extra.push_back(1);
      Add32(extra, 1700000000);
    }
    if (e.form.zip64)
      AddBytes(extra, Zip64Field({e.plain.size(), data.size()}));
    const uint16_t flags = e.form.descriptor ? 0x0008 : 0;
    const uint16_t method = e.form.deflate ? 8 : 0;
    const uint16_t version = e.form.zip64 ? 45 : 20;
    Add32(zip, 0x04034b50);
    Add16(zip, version);
    Add16(zip, flags);
    Add16(zip, method);
    Add16(zip, 0x6000);  // 12:00
    Add16(zip, 0x5a21);  // 2025-01-01
    Add32(zip, crc);
    Add32(zip, e.form.zip64 ? 0xFFFFFFFF : uint32_t(data.size()));
    Add32(zip, e.form.zip64 ? 0xFFFFFFFF : uint32_t(e.plain.size()));
    Add16(zip, uint16_t(e.name.size()));
    Add16(zip, uint16_t(extra.size()));
    zip.insert(zip.end(), e.name.begin(), e.name.end());
    AddBytes(zip, extra);
    AddBytes(zip, data);
    if (e.form.descriptor) {
      Add32(zip, 0x08074b50);
      Add32(zip, crc);
      if (e.form.zip64) {
        Add64(zip, data.size());
        Add64(zip, e.plain.size());
      } else {
        Add32(zip, uint32_t(data.size()));
        Add32(zip, uint32_t(e.plain.size()));
      }
    }
    // The central entry marks the sizes and the offset when its local header did, as the
    // writers that force ZIP64 do.
    Bytes centralExtra;
    if (e.form.zip64)
      centralExtra = Zip64Field({e.plain.size(), data.size(), offset});
    Add32(directory, 0x02014b50);
    Add16(directory, 0x0300 | version);
    Add16(directory, version);
    Add16(directory, flags);
    Add16(directory, method);
    Add16(directory, 0x6000);
    Add16(directory, 0x5a21);
    Add32(directory, crc);
    Add32(directory, e.form.zip64 ? 0xFFFFFFFF : uint32_t(data.size()));
    Add32(directory, e.form.zip64 ? 0xFFFFFFFF : uint32_t(e.plain.size()));
    Add16(directory, uint16_t(e.name.size()));
    Add16(directory, uint16_t(centralExtra.size()));
    Add16(directory, 0);
    Add16(directory, 0);
    Add16(directory, 0);
    Add32(directory, 0100644u << 16);
    Add32(directory, e.form.zip64 ? 0xFFFFFFFF : offset);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
    AddBytes(directory, centralExtra);
  }
  const uint64_t directoryOffset = zip.size();
  AddBytes(zip, directory);
  if (zip64End) {
    const uint64_t zip64EndOffset = zip.size();
    Add32(zip, 0x06064b50);
    Add64(zip, 44);
    Add16(zip, 0x032d);
    Add16(zip, 45);
    Add32(zip, 0);
    Add32(zip, 0);
    Add64(zip, entries.size());
    Add64(zip, entries.size());
    Add64(zip, directory.size());
    Add64(zip, directoryOffset);
    Add32(zip, 0x07064b50);
    Add32(zip, 0);
    Add64(zip, zip64EndOffset);
    Add32(zip, 1);
  }
  Add32(zip, 0x06054b50);
  Add16(zip, 0);
  Add16(zip, 0);
  Add16(zip, zip64End ? 0xFFFF : uint16_t(entries.size()));
  Add16(zip, zip64End ? 0xFFFF : uint16_t(entries.size()));
  Add32(zip, zip64End ? 0xFFFFFFFF : uint32_t(directory.size()));
  Add32(zip, zip64End ? 0xFFFFFFFF : uint32_t(directoryOffset));
  Add16(zip, 0);
  return zip;
}

class Zip64Test : public EngineTest {
 protected:
  fs::path zip() const { return work / "a.zip"; }

  // Writes the archive, has the oracles test it, and writes its entries into source.
  void Make(const std::vector<Entry>& entries, bool zip64End) {
    WriteBytes(zip(), MakeArchive(entries, zip64End));
    ASSERT_NO_FATAL_FAILURE(Shell("unzip -tqq a.zip"));
    ASSERT_NO_FATAL_FAILURE(Shell("7zz t a.zip > /dev/null"));
    for (const Entry& e : entries)
      WriteBytes(source / e.name, e.plain);
  }

  // The run failed with exactly this one error box.
  void ExpectFatal(int code, const std::string& text) {
    EXPECT_EQ(code, 2);
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(ShownText(0), text);
  }
  std::string ReadError(int code) {
    return Message(MsgReadError, zip().c_str()) + " <" + std::to_string(code) + ">";
  }
};

TEST_F(Zip64Test, EntriesWithZip64RecordsUnzipByteForByte) {
  struct Case {
    const char* name;
    std::vector<EntryForm> forms;  // one entry each, behind a plain one
    bool zip64End;
  } cases[] = {
      {"stored, sizes in the local ZIP64 field", {{false, true, false, false}}, false},
      {"deflated, sizes in the local ZIP64 field", {{true, true, false, false}}, false},
      {"deflated with a 24-byte descriptor", {{true, true, true, false}}, false},
      {"another extra block before the ZIP64 field", {{true, true, false, true}}, false},
      {"plain entries behind a ZIP64 end record", {{true, false, false, false}, {false, false, true, false}}, true},
      {"every form together",
       {{true, true, true, true}, {false, true, true, false}, {true, false, true, false}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source);
    fs::remove_all(out);
    fs::create_directories(source);
    std::vector<Entry> entries = {{"first.txt", TextBytes(3000, 1), {}}};
    uint32_t seed = 2;
    for (const EntryForm& form : c.forms) {
      entries.push_back({"e" + std::to_string(seed) + ".bin", form.deflate ? TextBytes(70000, seed) : NoiseBytes(5000, seed), form});
      ++seed;
    }
    entries.push_back({"last.txt", TextBytes(100, 9), {}});
    ASSERT_NO_FATAL_FAILURE(Make(entries, c.zip64End));
    runUiRecorder.Reset();
    EXPECT_EQ(Extract(zip()), 0);
    EXPECT_EQ(Shown(), 0);
    ExpectSameTree(source, out);
  }
}

// Positions beyond 4 GiB through the stand-in of Host::Seek, on a sparse file: a stored entry of
// 4 GiB and 16 MiB of zeros (a hole), declined at the overwrite question, is passed over with one
// skip of that size, and the entry behind it, whose local header stands beyond 4 GiB, unzips
// whole; the central directory beyond 4 GiB is walked to the ZIP64 end record.
TEST_F(Zip64Test, AnEntryBeyond4GiBUnzipsBehindAHole) {
  const uint64_t big = (4ull << 30) + (16 << 20);
  const Bytes zeros(1 << 20, 0);
  uLong zerosCrc = crc32(0, nullptr, 0);
  for (uint64_t done = 0; done < big; done += zeros.size())
    zerosCrc = crc32(zerosCrc, zeros.data(), uInt(zeros.size()));
  const Bytes tail = TextBytes(5000, 7);
  const uint32_t tailCrc = uint32_t(crc32(0, tail.data(), uInt(tail.size())));
  const std::string bigName = "zeros.bin", tailName = "last.txt";

  auto local = [](const std::string& name, uint32_t crc, uint32_t size, const Bytes& extra) {
    Bytes h;
    Add32(h, 0x04034b50);
    for (uint16_t v : {uint16_t(45), uint16_t(0), uint16_t(0), uint16_t(0x6000), uint16_t(0x5a21)})
      Add16(h, v);
    Add32(h, crc);
    Add32(h, size);
    Add32(h, size);
    Add16(h, uint16_t(name.size()));
    Add16(h, uint16_t(extra.size()));
    AddBytes(h, Bytes(name.begin(), name.end()));
    AddBytes(h, extra);
    return h;
  };
  auto central = [](const std::string& name, uint32_t crc, uint32_t size, uint32_t offset, const Bytes& extra) {
    Bytes h;
    Add32(h, 0x02014b50);
    for (uint16_t v : {uint16_t(0x032d), uint16_t(45), uint16_t(0), uint16_t(0), uint16_t(0x6000), uint16_t(0x5a21)})
      Add16(h, v);
    Add32(h, crc);
    Add32(h, size);
    Add32(h, size);
    Add16(h, uint16_t(name.size()));
    Add16(h, uint16_t(extra.size()));
    Add16(h, 0);
    Add16(h, 0);
    Add16(h, 0);
    Add32(h, 0100644u << 16);
    Add32(h, offset);
    AddBytes(h, Bytes(name.begin(), name.end()));
    AddBytes(h, extra);
    return h;
  };
  const Bytes first = local(bigName, uint32_t(zerosCrc), Zip64Marker, Zip64Field({big, big}));
  const uint64_t tailOffset = first.size() + big;
  Bytes rest = local(tailName, tailCrc, uint32_t(tail.size()), {});
  AddBytes(rest, tail);
  const uint64_t directoryOffset = tailOffset + rest.size();
  Bytes directory = central(bigName, uint32_t(zerosCrc), Zip64Marker, 0, Zip64Field({big, big}));
  AddBytes(directory, central(tailName, tailCrc, uint32_t(tail.size()), Zip64Marker, Zip64Field({tailOffset})));
  AddBytes(rest, directory);
  const uint64_t zip64EndOffset = directoryOffset + directory.size();
  Add32(rest, 0x06064b50);
  Add64(rest, 44);
  Add16(rest, 0x032d);
  Add16(rest, 45);
  Add32(rest, 0);
  Add32(rest, 0);
  Add64(rest, 2);
  Add64(rest, 2);
  Add64(rest, directory.size());
  Add64(rest, directoryOffset);
  Add32(rest, 0x07064b50);
  Add32(rest, 0);
  Add64(rest, zip64EndOffset);
  Add32(rest, 1);
  Add32(rest, 0x06054b50);
  Add16(rest, 0);
  Add16(rest, 0);
  Add16(rest, 2);
  Add16(rest, 2);
  Add32(rest, uint32_t(directory.size()));
  Add32(rest, 0xFFFFFFFF);
  Add16(rest, 0);

  FILE* file = fopen(zip().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fwrite(first.data(), 1, first.size(), file), first.size());
  ASSERT_EQ(fseeko(file, off_t(tailOffset), SEEK_SET), 0);  // the zeros: a hole
  ASSERT_EQ(fwrite(rest.data(), 1, rest.size(), file), rest.size());
  ASSERT_EQ(fclose(file), 0);
  ASSERT_NO_FATAL_FAILURE(Shell("unzip -tqq a.zip last.txt"));

  WriteBytes(out / bigName, {'o', 'l', 'd'});
  runUiRecorder.Answer(RunUi::AnswerNo);
  EXPECT_EQ(Extract(zip()), 0) << runUiRecorder.LastText();
  EXPECT_EQ(Shown(), 1) << "the overwrite question only";
  EXPECT_TRUE(ReadBytes(out / tailName) == tail);
  EXPECT_TRUE(ReadBytes(out / bigName) == Bytes({'o', 'l', 'd'}));
  fs::remove(zip());
}

// Python's zipfile adds the ZIP64 end record past 65535 entries.
TEST_F(Zip64Test, MoreThan65535EntriesUnzipAll) {
  ASSERT_NO_FATAL_FAILURE(Shell(
      "python3 -c \"import zipfile\n"
      "with zipfile.ZipFile('a.zip', 'w') as z:\n"
      "    for i in range(65540): z.writestr('d%02d/%05d' % (i // 1000, i), str(i))\""));
  EXPECT_EQ(Extract(zip()), 0);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(extractionRun.FilesUnzipped, 65540u);
  std::vector<uint8_t> last = ReadBytes(out / "d65" / "65539");
  EXPECT_EQ(std::string(last.begin(), last.end()), "65539");
}

// Hostile values: each ends the run with the message of a damaged archive; none is taken as
// a size to allocate (the sanitizers of this build would report that), and nothing is written
// outside the target folder.
TEST_F(Zip64Test, HostileZip64ValuesGiveTheDamageMessages) {
  // Stored, so that the data is read to its claimed end rather than to the end of a stream.
  const Bytes plain = TextBytes(4000, 3);
  const std::vector<Entry> entries = {{"a.txt", plain, {false, true, false, false}}};
  const Bytes good = MakeArchive(entries, true);
  // Offsets in the good archive: the local ZIP64 field behind the 30-byte header and the 5-byte
  // name; the compressed size behind the field's own 4-byte header and the uncompressed size.
  const size_t field = 30 + 5, compressedAt = field + 4 + 8;
  auto find = [&](uint32_t signature) {
    for (size_t i = good.size() - 4; i-- > 0;)
      if (good[i] == uint8_t(signature) && good[i + 1] == uint8_t(signature >> 8) &&
          good[i + 2] == uint8_t(signature >> 16) && good[i + 3] == uint8_t(signature >> 24))
        return i;
    return size_t(0);
  };
  auto put64 = [](Bytes& d, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
      d[at + i] = uint8_t(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string message;
  } cases[] = {
      {"compressed size past the file",
       [&](Bytes& d) { put64(d, compressedAt, 0x7FFFFFFFFFFFull); }, ReadError(2)},
      {"compressed size of 2^64 - 1",
       [&](Bytes& d) { put64(d, compressedAt, UINT64_MAX); }, ReadError(2)},
      {"ZIP64 field renamed: the markers stand without their values",
       [&](Bytes& d) { d[field] = 0x99; }, ReadError(2)},
      {"ZIP64 field too short for the marked sizes",
       [&](Bytes& d) { d[field + 2] = 4; }, Message(MsgInvalidHeader)},
      {"ZIP64 locator where a record should start (no ZIP64 end record in front of it)",
       [&](Bytes& d) { d[find(0x06064b50) + 3] = 0x99; }, Message(MsgInvalidHeader)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    Bytes damaged = good;
    c.damage(damaged);
    WriteBytes(zip(), damaged);
    runUiRecorder.Reset();
    ExpectFatal(Extract(zip()), c.message);
  }
  // The walk ends at the ZIP64 end record: whatever it claims, the run has unzipped all.
  SCOPED_TRACE("ZIP64 end record claiming to run past the file");
  fs::remove_all(out);
  Bytes damaged = good;
  put64(damaged, find(0x06064b50) + 4, 0x7FFFFFFFFFFFFFFFull);
  WriteBytes(zip(), damaged);
  runUiRecorder.Reset();
  EXPECT_EQ(Extract(zip()), 0);
  EXPECT_EQ(Shown(), 0);
  EXPECT_TRUE(ReadBytes(out / "a.txt") == plain);
}

}  // namespace
