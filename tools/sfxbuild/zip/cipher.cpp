/*
 * The constructor runs each password byte through Update to set the keys. Encrypt XORs each byte
 * with StreamByte before updating, and MakeEncryptionHeader encrypts a random header so the same
 * cipher then carries on over the entry's data.
 */
#include "tools/sfxbuild/zip/cipher.h"

#include <random>

#include "inflate/crc32.h"

ZipCipher::ZipCipher(const std::string& password) : keys_{0x12345678, 0x23456789, 0x34567890} {
  for (char c : password) Update(uint8_t(c));
}

uint8_t ZipCipher::StreamByte() const {
  // Only the low 16 bits of the third key, with bit 1 forced on, give the stream byte.
  uint32_t t = (keys_[2] | 2) & 0xFFFF;
  return uint8_t((t * (t ^ 1)) >> 8);
}

void ZipCipher::Update(uint8_t plain) {
  keys_[0] = Crc32::Step(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
  keys_[2] = Crc32::Step(keys_[2], uint8_t(keys_[1] >> 24));
}

void ZipCipher::Encrypt(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t plain = bytes[i];
    bytes[i] = plain ^ StreamByte();
    Update(plain);
  }
}

Bytes MakeEncryptionHeader(ZipCipher& cipher, uint8_t checkByte) {
  thread_local std::random_device source;  // compression workers encrypt side by side
  Bytes header(EncryptionHeaderSize);
  for (size_t i = 0; i + 1 < header.size(); ++i) header[i] = uint8_t(source());
  header.back() = checkByte;
  cipher.Encrypt(header.data(), header.size());
  return header;
}
