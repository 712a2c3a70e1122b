/*
 * Holds the one shared byte source and its refill logic: chunks come from the plugged-in source,
 * while memory mode ends input at the block's end. Available keeps NextByte's decrement-first
 * count, so Refill and TakeRun set it in different ways.
 */
#include "inflate/archive_input.h"

#include <cstring>

#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/part_set.h"
#include "runtime/process_state.h"

ArchiveInput archiveInput;

uint32_t ArchiveInput::Refill() {
  // A memory block ends where it ends, whatever the source would still deliver.
  const uint32_t count = MemoryMode || !Source ? 0 : Source(SourceContext, Buffer);
  if (count == 0) {
    Available = 0;
    return 0;
  }
  Cursor = Buffer;
  // NextByte takes a byte right after Refill returns, so that byte is counted here: a 100-byte
  // chunk leaves Available at 99.
  Available = int32_t(count) - 1;
  return count;
}

uint32_t ArchiveInput::TakeRun(const uint8_t*& run, uint32_t most) {
  if (Available == 0) {
    const uint32_t count = Refill();
    if (count == 0)
      return 0;
    Available = int32_t(count);  // none of the chunk is delivered yet
  }
  const uint32_t taken = uint32_t(Available) < most ? uint32_t(Available) : most;
  run = Cursor;
  Cursor += taken;
  Available -= int32_t(taken);
  return taken;
}

void ArchiveInput::StartSource(SourceFunction source, void* context) {
  Source = source;
  SourceContext = context;
  // With nothing available, the next NextByte or TakeRun refills from the new source.
  Available = 0;
}

void ArchiveInput::StartMemory(const uint8_t* block, uint32_t length) {
  Cursor = block;
  Available = int32_t(length);
  MemoryMode = true;
}

void ArchiveInput::EndMemory() {
  MemoryMode = false;
  Cursor = nullptr;
  Available = 0;
}

void ArchiveInput::ReadString(uint32_t count, char* destination) {
  if (PartSet::Read(destination, count) != int(count))
    ReportReadError(1);
  // destination needs count + 1 bytes, for the NUL written behind the name.
  destination[count] = 0;
}

void ArchiveInput::ReportReadError(int code) { PartSet::ReportReadError(code); }
