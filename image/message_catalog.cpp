#include "image/message_catalog.h"

#include "inflate/archive_input.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/failure.h"
#include "runtime/host.h"

// A stream decoded whole into [block, block + size): the decoder's result is success and its
// output stayed inside the block.
bool MessageCatalog::InflateInto(const uint8_t* stream, uint32_t streamSize, uint8_t* block, uint32_t size) {
  archiveInput.StartMemory(stream, streamSize);
  outputBuffer.StartMemory(block, size);
  const int result = inflater.Run(archiveInput, outputBuffer);
  const bool overflowed = outputBuffer.Overflowed;
  outputBuffer.EndMemory();
  archiveInput.EndMemory();
  return result == InflateOk && !overflowed;
}

// The block is laid out as
//   [0, textSize)                  the texts, converted to the ANSI code page here
//   [textSize, inflatedSize)       the main dialog template, left as it is
//   [inflatedSize, blockSize - 2)  zeros (start-up copies 1024 bytes from the template)
//   [blockSize - 2, blockSize)     the guard bytes 0xDE 0xAD
// The decoder's output is bounded at the guards; a stream that reaches them, output that stops
// there, or a stream that does not decode whole is a catalogue that does not belong to this stub.
char* MessageCatalog::Inflate(const uint8_t* stream, uint32_t streamSize, uint32_t blockSize,
                              uint32_t textSize) {
  if (blockSize < sizeof CatalogGuard || textSize > blockSize - sizeof CatalogGuard)
    Failure::HeaderCorrupt();
  auto* block = static_cast<uint8_t*>(Host::Allocate(blockSize));
  if (!block)
    Failure::HeaderCorrupt();
  uint8_t* guard = block + blockSize - sizeof CatalogGuard;
  guard[0] = CatalogGuard[0];
  guard[1] = CatalogGuard[1];

  const bool whole = InflateInto(stream, streamSize, block, blockSize - sizeof CatalogGuard);
  if (!whole || guard[0] != CatalogGuard[0] || guard[1] != CatalogGuard[1]) {
    Host::Release(block);
    Failure::HeaderCorrupt();
  }
  Host::OemToAnsi(reinterpret_cast<char*>(block), textSize);
  return reinterpret_cast<char*>(block);
}

void MessageCatalog::Load() {
  Block = Inflate(CatalogStream, CatalogStreamSize, CatalogBlockSize, CatalogOffsets[MainDialogTemplateEntry]);
}
