/*
 * Decrypts traditionally encrypted entries. CheckHeader seeds the shared Keys from the held
 * password and decrypts the 12-byte header, and DecryptChunk then carries that key state on over
 * the data, so CheckHeader must come first for each entry.
 */
#include "archive/traditional_decryptor.h"

#include "archive/extraction_run.h"
#include "archive/zip_records.h"
#include "inflate/crc32.h"
#include "runtime/process_state.h"

uint32_t TraditionalDecryptor::Keys[3];

void TraditionalDecryptor::InitKeys(const char* password) {
  Keys[0] = 0x12345678;
  Keys[1] = 0x23456789;
  Keys[2] = 0x34567890;
  for (const char* p = password; *p != 0; ++p)
    UpdateKeys(uint8_t(*p));
}

void TraditionalDecryptor::UpdateKeys(uint8_t plain) {
  Keys[0] = Crc32::Step(Keys[0], plain);
  Keys[1] = (Keys[1] + (Keys[0] & 0xFF)) * 134775813u + 1;
  Keys[2] = Crc32::Step(Keys[2], uint8_t(Keys[1] >> 24));
}

uint8_t TraditionalDecryptor::DecryptByte() {
  uint32_t t = uint16_t(Keys[2] | 2);
  return uint8_t((t * (t ^ 1)) >> 8);
}

int TraditionalDecryptor::CheckHeader(uint8_t* header) {
  InitKeys(process.HeldPassword);
  DecryptChunk(header, EncryptionHeaderSize);
  const LocalHeader& entry = extractionRun.EntryHeader;
  // An entry with a data descriptor is checked against the time's high byte, others against the
  // CRC's top byte.
  uint8_t check = extractionRun.DescriptorFlag ? uint8_t(entry.modTime >> 8) : uint8_t(entry.crc >> 24);
  return header[EncryptionHeaderSize - 1] == check ? 1 : 0;
}
