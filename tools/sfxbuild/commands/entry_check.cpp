#include "tools/sfxbuild/commands/entry_check.h"

#include <cstdio>

#include "archive/entry_extractor.h"
#include "archive/entry_input.h"
#include "archive/extraction_run.h"
#include "archive/name_rules.h"
#include "archive/target_path.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/failure.h"
#include "runtime/process_state.h"
#include "runtime/sfx_config.h"
#include "tools/sfxbuild/zip/entry_names.h"

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// What the stub's output buffer hands on: the running CRC, and the count of bytes in the
// counter that context points to.
void CountPiece(void* context, const uint8_t* piece, uint32_t count) {
  Crc32::Update(piece, int32_t(count));
  *static_cast<uint64_t*>(context) += count;
}

// What unpacking an entry came to, in plain values: the stub's code below may end the run by a
// jump past this frame, which must hold nothing to clean up.
struct Unpacked {
  enum Kind { Done, Folder, NoPassword, TooShort, WrongPassword, OtherMethod } kind;
  int decoded;
  uint32_t crc;
  uint64_t outputBytes;
};

// As the stub's step: a folder has no data to unpack (its entry path, composed by the stub's
// name check, ends with a separator); the encryption header through the entry input and the
// decryptor; stored data copied, deflated data through the decoder, whatever the unpacked size
// says; no data, no method test.
Unpacked Unpack() {
  uint32_t length = 0;
  while (extractionRun.EntryPath[length] != 0) ++length;
  if (length > 0 && NameRules::IsSeparator(extractionRun.EntryPath[length - 1])) return {Unpacked::Folder, 0, 0, 0};
  if (extractionRun.EncryptedFlag) {
    if (process.HeldPassword == nullptr) return {Unpacked::NoPassword, 0, 0, 0};
    if (entryInput.Remaining < EncryptionHeaderSize) return {Unpacked::TooShort, 0, 0, 0};
    if (!entryInput.CheckEncryptionHeader()) return {Unpacked::WrongPassword, 0, 0, 0};
  }
  const uint16_t method = extractionRun.EntryHeader.method;
  if (entryInput.Remaining > 0 && method != MethodStored && method != MethodDeflated)
    return {Unpacked::OtherMethod, 0, 0, 0};
  Unpacked result{Unpacked::Done, InflateOk, 0, 0};
  Crc32::Running = 0xFFFFFFFF;
  outputBuffer.StartFile(CountPiece, &result.outputBytes);
  result.decoded = EntryExtractor::Unpack();
  if (outputBuffer.Fill > 0) CountPiece(&result.outputBytes, outputBuffer.Buffer, outputBuffer.Fill);
  result.crc = ~Crc32::Running;
  return result;
}

enum class EntryVerdict { Good, Folder, Bad, Skipped };

struct EntryCheck {
  EntryVerdict verdict;
  std::string reason;  // for Bad and Skipped
  std::string note;    // for Good: what the stub passes over but other tools would not
};

EntryCheck Bad(const std::string& reason) { return {EntryVerdict::Bad, reason, ""}; }

// The current entry of the walk (extractionRun, the entry input at its data), unpacked with the
// password the walk holds (process.HeldPassword).
EntryCheck CheckEntry(uint64_t unpackedSize) {
  const Unpacked u = Unpack();
  const LocalHeader& h = extractionRun.EntryHeader;
  switch (u.kind) {
    case Unpacked::Folder: return {EntryVerdict::Folder, "", ""};
    case Unpacked::NoPassword:
      return {EntryVerdict::Skipped, "encrypted; give --password or --password-file to check it", ""};
    case Unpacked::TooShort: return Bad("too short to hold its encryption header");
    case Unpacked::WrongPassword: return Bad("the password does not fit (check byte differs)");
    case Unpacked::OtherMethod:
      return Bad("compression method " + std::to_string(h.method) + " is not supported by the self-extractor");
    case Unpacked::Done: break;
  }
  if (u.decoded != InflateOk)
    return Bad("its deflated data does not decode (decoder result " + std::to_string(u.decoded) + ")");
  if (u.crc != h.crc) return Bad("CRC-32 is " + Hex(u.crc) + ", the local header says " + Hex(h.crc));
  EntryCheck good{EntryVerdict::Good, "", ""};
  if (u.outputBytes != unpackedSize)
    good.note = "unpacks to " + std::to_string(u.outputBytes) + " bytes, its header says " +
                std::to_string(unpackedSize) + " (the self-extractor does not look at that field)";
  return good;
}

}  // namespace

// What verify's step keeps while the self-extractor's walk runs it (set by EntryCheckScope).
struct EntryWalk {
  uint32_t optionFlags;
  ProgressLine* progress;
  EntriesChecked result;
};

namespace {

EntryWalk* entryWalk = nullptr;

std::string Which() { return "entry " + QuotedName(extractionRun.StoredName); }

bool Fail(const std::string& check, const std::string& why) {
  entryWalk->result.failedCheck = check;
  entryWalk->result.why = why;
  return false;
}

// The self-extractor's name rule, as it applies it before anything is created for an entry:
// a name refused on a Western system (code page 1252) fails the check, said in the builder's
// words; one refused only where another code page reads its bytes otherwise is pointed out.
bool NameHolds(bool utf8) {
  const std::string name = extractionRun.StoredName;
  std::optional<std::u16string> western = WindowsName(name, utf8);
  if (!western)
    return Fail(Which(), "the name is marked UTF-8 but is not valid UTF-8; the self-extractor stops there "
                         "with message 32");
  if (std::string reason = RefusalReason(*western); !reason.empty())
    return Fail(Which(), "the name " + reason + "; the self-extractor stops there with message 32");
  for (const std::string& refusal : RefusalNotes(name, utf8))
    ProgressLine::PrintLine(stdout, "note: " + Which() + " " + refusal + ": the self-extractor refuses it there "
                                    "with message 32");
  return true;
}

bool FlagsHold() {
  if (extractionRun.EncryptedFlag && !(entryWalk->optionFlags & SFX_PASSWORD))
    return Fail(Which(), "is encrypted but SFX_PASSWORD is not set: the self-extractor asks for no password "
                         "and stops there with \"No password specified\"");
  return true;
}

bool EntryHolds(uint64_t unpackedSize) {
  EntryCheck result = CheckEntry(unpackedSize);
  entryWalk->progress->Advance(1, unpackedSize);
  if (result.verdict == EntryVerdict::Bad) return Fail(Which(), result.reason);
  if (!result.note.empty()) ProgressLine::PrintLine(stdout, "note: " + Which() + " " + result.note);
  if (result.verdict == EntryVerdict::Skipped) {
    ProgressLine::PrintLine(stdout, "note: " + Which() + " not checked: " + result.reason);
    ++entryWalk->result.skipped;
  } else if (result.verdict == EntryVerdict::Folder) {
    // As the self-extractor's step leaves it: a folder's data is passed over only when the
    // folder unpacks to nothing; other data is walked as records.
    if (unpackedSize != 0) entryInput.Start(0);
    ++entryWalk->result.folders;
  } else {
    ++entryWalk->result.checked;
  }
  return true;
}

}  // namespace

// The builder's reading of the name, then the self-extractor's own (which refuses what it
// refuses, in its words, where the builder's found nothing), then the entry unpacked. The
// step's frame holds nothing to clean up, for the jumps that end a run.
void CheckEntryStep(uint64_t unpackedSize, bool utf8) {
  if (!NameHolds(utf8)) Failure::Unwind(2);
  TargetPath::CheckName(utf8);
  if (!FlagsHold() || !EntryHolds(unpackedSize)) Failure::Unwind(2);
}

EntryCheckScope::EntryCheckScope(uint32_t optionFlags, ProgressLine& progress)
    : walk_(new EntryWalk{optionFlags, &progress, {}}) {
  entryWalk = walk_.get();
}

EntryCheckScope::~EntryCheckScope() { entryWalk = nullptr; }

EntriesChecked& EntryCheckScope::Result() { return walk_->result; }
