#pragma once
// Traditional PKWARE decryption: three keys driven by the CRC-32 table, one key-stream byte per
// data byte, and the 12-byte encryption header in front of each entry's data.
#include <cstdint>


struct TraditionalDecryptor {
  static uint32_t Keys[3];

  static void InitKeys(const char* password);
  static void UpdateKeys(uint8_t plain);
  static uint8_t DecryptByte();
  // Decrypts the current entry's encryption header (EncryptionHeaderSize bytes, in place) with
  // the held password and tests its check byte; 1 when the password is accepted.
  static int CheckHeader(uint8_t* header);

  // Decrypts a refilled chunk in place, advancing the keys over every byte.
  static void DecryptChunk(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t plain = uint8_t(bytes[i] ^ DecryptByte());
      bytes[i] = plain;
      UpdateKeys(plain);
    }
  }
};
