#pragma once
// The catalogue as the stub's data holds it: one raw DEFLATE stream (generated at build time from
// image/messages.txt and image/dialogs.txt), inflated once at set-up into the block that
// runtime/messages.h reads the texts from.
#include <cstdint>

#include "runtime/messages.h"

// Generated from image/messages.txt and image/dialogs.txt (tools/catalog/gencatalog.py).
//   CatalogStream        raw DEFLATE stream of the catalogue
//   CatalogOffsets[n]    (runtime/messages.h) where entry n starts in the inflated catalogue
//   CatalogBlockSize     the inflated catalogue, the 1024 bytes start-up copies from the
//                        template's start, and two guard bytes at the last two offsets
// The password prompt's template is a stream of its own, inflated each time it is shown.
extern uint8_t CatalogStream[];
extern const uint32_t CatalogStreamSize;
extern const uint32_t CatalogInflatedSize;
extern const uint32_t CatalogBlockSize;
extern uint8_t PasswordTemplateStream[];
extern const uint32_t PasswordTemplateStreamSize;
extern const uint32_t PasswordTemplateSize;  // inflated; the prompt's block holds 600

constexpr uint8_t CatalogGuard[2] = {0xDE, 0xAD};

namespace MessageCatalog {

// Inflates, guards and converts the catalogue into Block; its failures are the header-corrupt
// failure.
void Load();

// Load's work on any stream: inflates it into a zero-filled block of blockSize bytes whose
// last two are guards, converts the first textSize bytes, and returns the block.
char* Inflate(const uint8_t* stream, uint32_t streamSize, uint32_t blockSize, uint32_t textSize);

// Inflates a stream in memory mode into [block, block + size); true when it decoded whole
// (the decoder succeeded) and its output fitted.
bool InflateInto(const uint8_t* stream, uint32_t streamSize, uint8_t* block, uint32_t size);

}  // namespace MessageCatalog
