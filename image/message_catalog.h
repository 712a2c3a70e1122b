#pragma once
// The numbered message texts and, as entry 52, the main dialog template: one raw DEFLATE stream
// in the stub's data (generated at build time from image/messages.txt), inflated once at set-up.
#include <cstdint>

enum Message : unsigned {
  MsgIncomplete = 0,          // "This is an incomplete self-extractor;..."
  MsgInsertDisk = 1,
  MsgInsertLastDisk = 2,
  MsgWrongDisk = 4,
  MsgNoPassword = 5,
  MsgWrongPassword = 6,
  MsgNoAuto = 7,
  MsgSetup = 8,
  MsgAuto = 9,
  MsgNeedsWin32 = 10,
  MsgAbortQuestion = 11,
  MsgUnzipAborted = 13,
  MsgCommandError = 14,
  MsgChangeFolderError = 15,
  MsgOverwriteQuestion = 16,
  MsgNoFolder = 17,
  MsgFilesUnzipped = 21,
  MsgInfoText = 22,
  MsgWhenDone = 25,
  MsgArchiverMissing = 27,
  MsgCannotCreate = 28,
  MsgUnsupportedMethod = 29,
  MsgBadCrc = 30,
  MsgInvalidHeader = 31,
  MsgCannotCreateFolder = 32,
  MsgUnzipping = 34,
  MsgWriteError = 35,
  MsgReadError = 36,
  MsgIoError = 37,
  MsgHelp = 38,
  MsgDamaged = 39,
  MsgAbout = 43,
  MsgInvalidDrive = 45,
  MsgNoAssociation = 46,
  MsgUnzipToFolder = 48,
  MsgTemp = 49,
  MsgNameTooLong = 50,
  MsgThisFile = 51,
  MainDialogTemplateEntry = 52,
};

constexpr uint32_t CatalogEntries = 53;  // 52 texts and the main dialog template

// Generated from image/messages.txt and image/dialogs.txt (tools/catalog/gencatalog.py).
//   CatalogStream        raw DEFLATE stream of the catalogue
//   CatalogOffsets[n]    where entry n starts in the inflated catalogue; entry 52, the main
//                        dialog template, starts right behind the texts, so its offset is also
//                        the length of the text part (the part converted to the ANSI code page)
//   CatalogBlockSize     the inflated catalogue, the 1024 bytes start-up copies from the
//                        template's start, and two guard bytes at the last two offsets
// The password prompt's template is a stream of its own, inflated each time it is shown.
extern uint8_t CatalogStream[];
extern const uint32_t CatalogStreamSize;
extern const uint32_t CatalogInflatedSize;
extern const uint32_t CatalogBlockSize;
extern const uint32_t CatalogOffsets[CatalogEntries];
extern uint8_t PasswordTemplateStream[];
extern const uint32_t PasswordTemplateStreamSize;
extern const uint32_t PasswordTemplateSize;  // inflated; the prompt's block holds 600

constexpr uint8_t CatalogGuard[2] = {0xDE, 0xAD};

struct MessageCatalog {
  static char* Block;  // the inflated catalogue, from set-up until shutdown

  // Inflates, guards and converts the catalogue; its failures are the header-corrupt failure.
  static void Load();
  // The NUL-terminated text of message n (for 52: the main dialog template).
  static const char* Text(unsigned n);
  static void Release();

  // Load's work on any stream: inflates it into a zero-filled block of blockSize bytes whose
  // last two are guards, converts the first textSize bytes, and returns the block.
  static char* Inflate(const uint8_t* stream, uint32_t streamSize, uint32_t blockSize, uint32_t textSize);
};
