#pragma once
// The numbered message texts and, as entry 52, the main dialog template, as every layer reads
// them once set-up has loaded the catalogue (image/message_catalog.h). Messages with values are
// formatted into a buffer of the caller's, as a rule process.MessageScratch.
#include <cstdint>

enum Message : unsigned {
  MsgIncomplete = 0,          // "This is an incomplete self-extractor;..."
  MsgInsertDisk = 1,
  MsgInsertLastDisk = 2,
  MsgSwitches = 3,            // the help of -?
  MsgWrongDisk = 4,
  MsgNoPassword = 5,
  MsgWrongPassword = 6,
  MsgNoAuto = 7,
  MsgSetup = 8,
  MsgAuto = 9,
  MsgNeedsWin32 = 10,
  MsgAbortQuestion = 11,
  MsgBadData = 12,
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

// Where entry n starts in the inflated catalogue; entry 52, the main dialog template, starts
// right behind the texts, so its offset is also the length of the text part. Generated with
// the catalogue (tools/catalog/gencatalog.py).
extern const uint32_t CatalogOffsets[CatalogEntries];

namespace MessageCatalog {

extern char* Block;  // the inflated catalogue, from set-up until shutdown; null before

// The NUL-terminated text of message n (for 52: the main dialog template).
const char* Text(unsigned n);
void Release();

}  // namespace MessageCatalog
