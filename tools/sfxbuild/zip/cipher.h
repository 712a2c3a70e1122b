#pragma once
// Traditional PKWARE encryption of ZIP entries: three keys driven by the CRC-32 table
// (Crc32::Step), one key-stream byte per data byte, the keys advanced by the plain byte. One
// cipher an entry, so that the compression workers encrypt side by side; verify decrypts with
// the self-extractor's own decryptor instead. Crc32::BuildTable must have run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/zip_records.h"
#include "tools/sfxbuild/base/byte_io.h"

class ZipCipher {
 public:
  explicit ZipCipher(const std::string& password);

  void Encrypt(uint8_t* bytes, size_t count);

 private:
  uint8_t StreamByte() const;
  void Update(uint8_t plain);

  uint32_t keys_[3];
};

// The 12-byte header in front of an entry's encrypted data: 11 random bytes and the check
// byte, encrypted with a fresh cipher that then goes on over the data.
Bytes MakeEncryptionHeader(ZipCipher& cipher, uint8_t checkByte);
