#include "tools/sfxbuild/commands/entry_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/traditional_decryptor.h"
#include "inflate/archive_input.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

EntryCheck Bad(const std::string& reason) { return {EntryVerdict::Bad, reason, ""}; }

// What the stub's output buffer hands on: the running CRC, and the count of bytes in the
// counter that context points to.
void CountPiece(void* context, const uint8_t* piece, uint32_t count) {
  Crc32::Update(piece, int32_t(count));
  *static_cast<uint64_t*>(context) += count;
}

// The entry's data not yet delivered (entries of any size, 4 GiB and more among them), and
// whether the stub's decryptor decrypts it on the way.
struct EntryData {
  const uint8_t* left;
  uint64_t size;
  bool decrypting;
};

// The archive input's source while an entry is checked, in the form of the stub's own
// (EntryInput::ReadChunk): the next chunk of at most InputChunkSize bytes of the EntryData that
// context points to into the input's buffer, decrypted there by the stub's decryptor; 0 at the
// end of the entry's data.
uint32_t NextChunk(void* context, uint8_t* buffer) {
  EntryData& data = *static_cast<EntryData*>(context);
  uint32_t count = data.size < InputChunkSize ? uint32_t(data.size) : InputChunkSize;
  std::memcpy(buffer, data.left, count);
  data.left += count;
  data.size -= count;
  if (data.decrypting) TraditionalDecryptor::DecryptChunk(buffer, count);
  return count;
}

// The entry's data through the stub's input and output in their run form (2048-byte chunks in,
// 2048-byte pieces out to the running CRC, their bytes counted into outputBytes): stored data
// copied over, deflated data through the stub's decoder. Returns the decoder's result
// (InflateOk for stored data). The decoder, its input and its output are this check's own, so
// the process-wide ones of a run (which the tests may have set up beside) are not touched.
int UnpackAsTheStub(uint16_t method, EntryData& data, uint64_t& outputBytes) {
  static std::vector<uint8_t> window(WindowBlockSize), chunks(InputBufferSize), pieces(OutputBufferSize);
  Inflater decoder{};
  decoder.Window = window.data();
  ArchiveInput input{};
  input.Buffer = chunks.data();
  input.StartSource(NextChunk, &data);
  OutputBuffer output{};
  output.Buffer = pieces.data();
  output.StartFile(CountPiece, &outputBytes);
  int result = InflateOk;
  if (method == MethodStored) {
    const uint8_t* from;
    while (uint32_t n = input.TakeRun(from, InputChunkSize))
      output.Append(from, n);
  } else {
    result = decoder.Run(input, output);
  }
  if (output.Fill > 0) CountPiece(&outputBytes, output.Buffer, output.Fill);
  return result;
}

}  // namespace

EntryCheck CheckEntry(const Bytes& image, const WalkedEntry& entry, const std::optional<std::string>& password) {
  const LocalHeader& h = entry.header;
  bool folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  if (folder) return {EntryVerdict::Folder, "", ""};
  EntryData data{image.data() + entry.dataOffset, entry.compressedSize, false};

  // As the stub: the encryption header through the stub's decryptor, the check byte from the
  // time with a descriptor, else from the CRC.
  if (h.flags & ZipFlagEncrypted) {
    if (!password) return {EntryVerdict::Skipped, "encrypted; give --password or --password-file to check it", ""};
    if (data.size < EncryptionHeaderSize) return Bad("too short to hold its encryption header");
    uint8_t header[EncryptionHeaderSize];
    std::memcpy(header, data.left, EncryptionHeaderSize);
    data.left += EncryptionHeaderSize;
    data.size -= EncryptionHeaderSize;
    TraditionalDecryptor::InitKeys(password->c_str());
    TraditionalDecryptor::DecryptChunk(header, EncryptionHeaderSize);
    uint8_t check = (h.flags & ZipFlagDescriptor) ? uint8_t(h.modTime >> 8) : uint8_t(h.crc >> 24);
    if (header[EncryptionHeaderSize - 1] != check) return Bad("the password does not fit (check byte differs)");
    data.decrypting = true;
  }

  // As the stub: no data, no method test; stored data is copied as it stands, whatever the
  // uncompressed size says; deflated data must decode.
  Crc32::Running = 0xFFFFFFFF;
  uint64_t outputBytes = 0;
  if (data.size > 0) {
    if (h.method != MethodStored && h.method != MethodDeflated)
      return Bad("compression method " + std::to_string(h.method) + " is not supported by the self-extractor");
    int result = UnpackAsTheStub(h.method, data, outputBytes);
    if (result != InflateOk)
      return Bad("its deflated data does not decode (decoder result " + std::to_string(result) + ")");
  }
  uint32_t crc = ~Crc32::Running;
  if (crc != h.crc) return Bad("CRC-32 is " + Hex(crc) + ", the local header says " + Hex(h.crc));
  EntryCheck good{EntryVerdict::Good, "", ""};
  if (outputBytes != entry.uncompressedSize)
    good.note = "unpacks to " + std::to_string(outputBytes) + " bytes, its header says " +
                std::to_string(entry.uncompressedSize) + " (the self-extractor does not look at that field)";
  return good;
}
