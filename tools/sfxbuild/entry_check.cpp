/*
 * Checks one walked entry's data as the self-extractor would unpack it. A folder, whose name ends
 * in a slash or backslash, passes untouched. Encrypted data is first decrypted with ZipCipher and
 * must match its check byte. Stored data is taken as is, and deflated data is inflated with
 * libdeflate into a buffer of exactly the uncompressed size. The plain bytes' CRC-32 must then
 * equal the local header's, and anything else becomes Bad with a one-line reason.
 */
#include "tools/sfxbuild/entry_check.h"

#include <libdeflate.h>

#include <cstdio>
#include <memory>

#include "tools/sfxbuild/checksum.h"
#include "tools/sfxbuild/zip_cipher.h"

namespace {

constexpr uint16_t MethodStored = 0, MethodDeflated = 8;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

EntryCheck Bad(const std::string& reason) { return {EntryVerdict::Bad, reason}; }

}  // namespace

EntryCheck CheckEntry(const Bytes& image, const WalkedEntry& entry, const std::optional<std::string>& password) {
  const LocalHeader& h = entry.header;
  bool folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  if (folder) return {EntryVerdict::Folder, ""};
  Bytes data(image.begin() + entry.dataOffset, image.begin() + entry.dataOffset + h.compressedSize);

  if (h.flags & ZipFlagEncrypted) {
    if (!password) return {EntryVerdict::Skipped, "encrypted; give --password or --password-file to check it"};
    if (data.size() < EncryptionHeaderSize) return Bad("too short to hold its encryption header");
    ZipCipher cipher(*password);
    cipher.Decrypt(data.data(), data.size());
    // With a data descriptor the CRC is not known when the header is written, so the check byte is
    // the high byte of modTime; otherwise it is the CRC's top byte, e.g. 0xA1 for CRC 0xA1B2C3D4.
    uint8_t check = (h.flags & ZipFlagDescriptor) ? uint8_t(h.modTime >> 8) : uint8_t(h.crc >> 24);
    if (data[EncryptionHeaderSize - 1] != check) return Bad("the password does not fit (check byte differs)");
    data.erase(data.begin(), data.begin() + EncryptionHeaderSize);
  }

  Bytes plain;
  if (h.method == MethodStored) {
    if (data.size() != h.uncompressedSize) return Bad("stored data and uncompressed size differ");
    plain = std::move(data);
  } else if (h.method == MethodDeflated) {
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    // The output buffer is exactly the uncompressed size, so data that inflates to more is
    // reported as insufficient space, not written past.
    plain.resize(h.uncompressedSize);
    size_t got = 0;
    libdeflate_result result = libdeflate_deflate_decompress(inflater.get(), data.data(), data.size(), plain.data(),
                                                             plain.size(), &got);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return Bad("its data inflates to more than its uncompressed size");
    if (result != LIBDEFLATE_SUCCESS) return Bad("its deflated data is damaged");
    // Inflating may succeed yet stop short of the buffer, which is a mismatch too.
    if (got != plain.size()) return Bad("its data inflates to fewer bytes than its uncompressed size");
  } else {
    return Bad("compression method " + std::to_string(h.method) + " is not supported by the self-extractor");
  }

  uint32_t crc = Crc32Of(plain.data(), plain.size());
  if (crc != h.crc) return Bad("CRC-32 is " + Hex(crc) + ", the local header says " + Hex(h.crc));
  return {EntryVerdict::Good, ""};
}
