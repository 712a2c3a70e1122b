#pragma once
// CRC-32 of ZIP (reflected polynomial 0xEDB88320). The tables are built once at set-up; the
// running register belongs to whoever is checksumming: preset it to 0xFFFFFFFF, fold the data
// in with Update, complement it at the end.
//
// Update takes sixteen bytes per step ("slicing"), still with one table lookup per byte: the
// register is folded into the first four bytes, and each byte is looked up in the table that
// carries it across the bytes of the step behind it, so the sixteen lookups XORed together are
// the register after the step. Tables[n] is the table of a byte followed by n zero bytes;
// Tables[0], the one-byte table, is Table.
//
// A step waits for the one before it, so runs of 2 * HalfBytes go as two chains side by side:
// the first half from the register, the second from 0. The register is linear in its bytes, so
// carrying the first chain's result across HalfBytes zero bytes (four lookups in Shift) and
// XORing the second's gives the register after the whole run. All tables live in zero-filled
// memory and are filled at set-up, so they cost the stub's file nothing.
#include <cstdint>

struct Crc32 {
  static constexpr uint32_t StepBytes = 16;
  static constexpr uint32_t HalfBytes = 256;

  static uint32_t Tables[StepBytes][256];
  static uint32_t (&Table)[256];  // Tables[0]: entry i is the register after the byte i
  static uint32_t Shift[4][256];  // byte j of a register carried across HalfBytes zero bytes
  static uint32_t Running;

  static void BuildTable();
  static void Update(const uint8_t* bytes, int32_t count);

  // One byte folded into any register with the table; the decryption keys use it too.
  static uint32_t Step(uint32_t reg, uint8_t byte) { return Table[(reg ^ byte) & 0xFF] ^ (reg >> 8); }
};
