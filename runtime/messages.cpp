/*
 * Reads message texts out of the inflated catalogue block and frees that block.
 */
#include "runtime/messages.h"

#include "runtime/host.h"

char* MessageCatalog::Block = nullptr;

const char* MessageCatalog::Text(unsigned n) { return Block + CatalogOffsets[n]; }

void MessageCatalog::Release() {
  if (Block) {
    Host::Release(Block);
    // Nulling the pointer makes a second Release do nothing.
    Block = nullptr;
  }
}
