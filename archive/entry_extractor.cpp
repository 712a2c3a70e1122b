/*
 * Extracts one entry to its target file. Extract creates the output file unless it is already
 * open, and Unpack feeds the entry's bytes through the archive input, either copied whole or
 * inflated, into the output buffer. The buffer hands full pieces back through WritePiece, where
 * they are counted, checksummed and written. The remaining fill is written last and the DOS date
 * and time are set; only then are the decode result and the CRC judged.
 */
#include "archive/entry_extractor.h"

#include <cstring>

#include "archive/entry_input.h"
#include "archive/extraction_run.h"
#include "archive/target_path.h"
#include "archive/zip_records.h"
#include "inflate/archive_input.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/report_message.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"

void EntryExtractor::FormatStatus(char* text) {
  Host::Format(text, StatusTextSize, MessageCatalog::Text(MsgUnzipping),
               TargetPath::FileNamePart(extractionRun.DisplayName));
}

void EntryExtractor::ShowStatus() {
  char text[StatusTextSize];
  FormatStatus(text);
  // With the meter shown, the status line is left as it is.
  if (!process.MeterShown)
    RunUi::SetStatus(text);
}

void EntryExtractor::CheckWrite(int result, uint32_t count) {
  // A failed or short write is reported as a full disk, naming the entry.
  if (result == Host::FileError || uint32_t(result) != count)
    ReportMessage(Failure::CallError(Win32Error::DiskFull), MsgWriteError, extractionRun.DisplayName);
  if (extractionRun.Pace.PollDue(Host::TickCount()) && RunUi::PollForAbort())
    Failure::Cancel(2);
}

// Whether or not the meter is shown, the dialog is brought up to date.
void EntryExtractor::RefreshMeter() {
  if (extractionRun.Pace.PaintDue(Host::TickCount()))
    RunUi::RefreshMeter(process.MeterShown, extractionRun.ProgressPercent());
}

void EntryExtractor::WritePiece(void* context, const uint8_t* piece, uint32_t count) {
  ExtractionRun& run = *static_cast<ExtractionRun*>(context);
  // Counted before the refresh, so the percentage includes this piece; the CRC covers each byte
  // before it is written.
  run.BytesDone += count;
  RefreshMeter();
  Crc32::Update(piece, int32_t(count));
  CheckWrite(Host::Write(run.OutputFile, piece, count), count);
}

int EntryExtractor::Unpack() {
  archiveInput.StartSource(EntryInput::ChunkSource, &entryInput);
  int decoded = InflateOk;
  // An empty entry skips decoding and keeps InflateOk, so its file is created empty and its CRC
  // comes out 0 (all ones inverted).
  if (entryInput.Remaining > 0) {
    if (extractionRun.EntryHeader.method == MethodStored) {
      ShowStatus();
      // Whole runs from the input's chunk into the output's pieces.
      const uint8_t* from;
      while (uint32_t n = archiveInput.TakeRun(from, InputChunkSize))
        outputBuffer.Append(from, n);
    } else if (extractionRun.EntryHeader.method == MethodDeflated) {
      ShowStatus();
      decoded = inflater.Run(archiveInput, outputBuffer);
    } else {
      ReportMessage(Win32Error::NotSupported, MsgUnsupportedMethod);
    }
  }
  return decoded;
}

void EntryExtractor::Extract() {
  // The CRC runs on the complement: it starts at all ones and is inverted once after the last
  // byte.
  Crc32::Running = 0xFFFFFFFF;
  outputBuffer.StartFile(WritePiece, &extractionRun);

  TargetPath::ShowName(extractionRun.EntryPath);
  // A file whose name was free is open already (TargetPath::ConfirmOverwrite).
  if (extractionRun.OutputFile == 0) {
    int file = Host::CreateWide(extractionRun.EntryPath);
    if (file == Host::FileError)
      ReportMessage(Failure::CallError(Win32Error::AccessDenied), MsgCannotCreate, extractionRun.DisplayName);
    extractionRun.OutputFile = file;
  }

  const int decoded = Unpack();
  ++extractionRun.FilesUnzipped;

  // Bytes still in the buffer have not gone through WritePiece, so they are checksummed and
  // written here.
  if (outputBuffer.Fill > 0) {
    Crc32::Update(outputBuffer.Buffer, int32_t(outputBuffer.Fill));
    CheckWrite(Host::Write(extractionRun.OutputFile, outputBuffer.Buffer, outputBuffer.Fill),
               outputBuffer.Fill);
  }

  FileTime::Apply();
  Host::Close(extractionRun.OutputFile);
  extractionRun.OutputFile = 0;
  // The meter shows the name of the file it unzips: a run of small files moves it too.
  RefreshMeter();

  // Data that does not decode is damaged whatever its CRC: the stored one may even match the
  // little that was written.
  Crc32::Running = ~Crc32::Running;
  if (decoded != InflateOk)
    ReportMessage(Win32Error::InvalidData, MsgBadData, extractionRun.DisplayName);
  if (Crc32::Running != extractionRun.EntryHeader.crc)
    ReportMessage(Win32Error::InvalidData, MsgBadCrc, extractionRun.DisplayName, (unsigned long)Crc32::Running,
                  (unsigned long)extractionRun.EntryHeader.crc);
}

uint16_t FileTime::ClampTime(uint16_t dosTime) {
  uint16_t seconds = dosTime & 0x1F, minutes = (dosTime >> 5) & 0x3F, hours = dosTime >> 11;
  // DOS time keeps seconds in two-second units, so 29 means 58 seconds; e.g. 0xBFFF (hours 23,
  // minutes 63, seconds 31) becomes 23:59:58.
  if (seconds > 29)
    seconds = 29;
  if (minutes > 59)
    minutes = 59;
  if (hours > 23)
    hours = 23;
  return uint16_t(hours << 11 | minutes << 5 | seconds);
}

uint16_t FileTime::ClampDate(uint16_t dosDate) {
  // Years since 1980 pass unchanged; a day of 0 or a month outside 1 to 12 is moved into range,
  // but a day past its month's end is not.
  uint16_t day = dosDate & 0x1F, month = (dosDate >> 5) & 0x0F, years = dosDate >> 9;
  if (day == 0)
    day = 1;
  if (month == 0)
    month = 1;
  if (month > 12)
    month = 12;
  return uint16_t(years << 9 | month << 5 | day);
}

void FileTime::Apply() {
  LocalHeader& header = extractionRun.EntryHeader;
  header.modTime = ClampTime(header.modTime);
  header.modDate = ClampDate(header.modDate);
  // When the first setting fails, e.g. for 31 February, the day is forced to 1 and the setting is
  // tried again.
  if (!Host::SetDosFileTime(extractionRun.OutputFile, header.modDate, header.modTime))
    Host::SetDosFileTime(extractionRun.OutputFile, uint16_t((header.modDate & ~0x1F) | 1), header.modTime);
}
