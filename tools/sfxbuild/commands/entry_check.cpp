#include "tools/sfxbuild/commands/entry_check.h"

#include <cstdio>
#include <vector>

#include "inflate/archive_input.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "tools/sfxbuild/zip/cipher.h"

namespace {

constexpr uint16_t MethodStored = 0, MethodDeflated = 8;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

EntryCheck Bad(const std::string& reason) { return {EntryVerdict::Bad, reason, ""}; }

// What the stub's output buffer hands on: the running CRC and the count of bytes.
uint64_t outputBytes = 0;

void CountPiece(const uint8_t* piece, uint32_t count) {
  constexpr uint32_t Step = 1 << 20;
  for (uint32_t done = 0; done < count; done += Step)
    Crc32::Update(piece + done, int32_t(count - done < Step ? count - done : Step));
  outputBytes += count;
}

// The stub's decoder, with the blocks set-up gives it, over data in memory; each full piece
// of output goes into the running CRC. Returns the decoder's result.
int InflateAsTheStub(const uint8_t* data, uint32_t size) {
  static std::vector<uint8_t> window(WindowBlockSize), pieces(OutputBufferSize);
  inflater.Window = window.data();
  outputBuffer.Buffer = pieces.data();
  outputBuffer.MemoryMode = false;
  outputBuffer.Sink = CountPiece;
  outputBuffer.WritePos = outputBuffer.Buffer;
  outputBuffer.Fill = 0;
  archiveInput.StartMemory(data, size);
  int result = inflater.Run();
  archiveInput.EndMemory();
  if (outputBuffer.Fill > 0) CountPiece(outputBuffer.Buffer, outputBuffer.Fill);
  outputBuffer.Fill = 0;
  outputBuffer.WritePos = outputBuffer.Buffer;
  return result;
}

}  // namespace

EntryCheck CheckEntry(Bytes& image, const WalkedEntry& entry, const std::optional<std::string>& password) {
  const LocalHeader& h = entry.header;
  bool folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  if (folder) return {EntryVerdict::Folder, "", ""};
  uint8_t* data = image.data() + entry.dataOffset;
  uint32_t size = h.compressedSize;

  if (h.flags & ZipFlagEncrypted) {
    if (!password) return {EntryVerdict::Skipped, "encrypted; give --password or --password-file to check it", ""};
    if (size < EncryptionHeaderSize) return Bad("too short to hold its encryption header");
    ZipCipher cipher(*password);
    cipher.Decrypt(data, size);
    uint8_t check = (h.flags & ZipFlagDescriptor) ? uint8_t(h.modTime >> 8) : uint8_t(h.crc >> 24);
    if (data[EncryptionHeaderSize - 1] != check) return Bad("the password does not fit (check byte differs)");
    data += EncryptionHeaderSize;
    size -= uint32_t(EncryptionHeaderSize);
  }

  // As the stub: no data, no method test; stored data is copied as it stands, whatever the
  // uncompressed size says; deflated data must decode.
  Crc32::Running = 0xFFFFFFFF;
  outputBytes = 0;
  if (size > 0) {
    if (h.method == MethodStored) {
      CountPiece(data, size);
    } else if (h.method == MethodDeflated) {
      int result = InflateAsTheStub(data, size);
      if (result != InflateOk)
        return Bad("its deflated data does not decode (decoder result " + std::to_string(result) + ")");
    } else {
      return Bad("compression method " + std::to_string(h.method) + " is not supported by the self-extractor");
    }
  }
  uint32_t crc = ~Crc32::Running;
  if (crc != h.crc) return Bad("CRC-32 is " + Hex(crc) + ", the local header says " + Hex(h.crc));
  EntryCheck good{EntryVerdict::Good, "", ""};
  if (outputBytes != h.uncompressedSize)
    good.note = "unpacks to " + std::to_string(outputBytes) + " bytes, its header says " +
                std::to_string(h.uncompressedSize) + " (the self-extractor does not look at that field)";
  return good;
}
