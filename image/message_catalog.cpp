#include "image/message_catalog.h"

#include "inflate/archive_input.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/failure.h"
#include "runtime/host.h"

// The block is laid out as
//   [0, textSize)                  the texts, converted to the ANSI code page here
//   [textSize, inflatedSize)       the main dialog template, left as it is
//   [inflatedSize, blockSize - 2)  zeros (start-up copies 1024 bytes from the template)
//   [blockSize - 2, blockSize)     the guard bytes 0xDE 0xAD
// The decoder's output is bounded at the guards; a stream that reaches them, or output that
// stops there, is a catalogue that does not belong to this stub.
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

  archiveInput.StartMemory(stream, streamSize);
  outputBuffer.StartMemory(block, blockSize - sizeof CatalogGuard);
  inflater.Run();  // its result says nothing the guards do not
  bool overflowed = outputBuffer.Overflowed;
  outputBuffer.EndMemory();
  archiveInput.EndMemory();

  if (overflowed || guard[0] != CatalogGuard[0] || guard[1] != CatalogGuard[1]) {
    Host::Release(block);
    Failure::HeaderCorrupt();
  }
  Host::OemToAnsi(reinterpret_cast<char*>(block), textSize);
  return reinterpret_cast<char*>(block);
}

void MessageCatalog::Load() {
  Block = Inflate(CatalogStream, CatalogStreamSize, CatalogBlockSize, CatalogOffsets[MainDialogTemplateEntry]);
}
