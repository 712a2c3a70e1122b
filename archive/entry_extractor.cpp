#include "archive/entry_extractor.h"

#include <cstring>

#include "archive/archive_input.h"
#include "archive/extraction_run.h"
#include "archive/failure.h"
#include "archive/host.h"
#include "archive/output_buffer.h"
#include "archive/process_state.h"
#include "archive/record_walker.h"
#include "archive/report_message.h"
#include "archive/run_ui.h"
#include "archive/target_path.h"
#include "image/sfx_config.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"

namespace {
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
}  // namespace

// done * 100 / total as a long division in 32 bits: adds done a hundred times, taking total
// off whenever the sum reaches it, so no sum ever passes total. (A 64-bit division would
// bring in more of the compiler's run-time library than this whole function is.)
uint16_t EntryExtractor::Percent(uint32_t done, uint32_t total) {
  if (total == 0 || done >= total)
    return 100;
  uint16_t percent = 0;
  uint32_t remainder = 0;  // always below total
  for (int step = 0; step < 100; ++step) {
    if (remainder >= total - done) {
      remainder -= total - done;
      ++percent;
    } else {
      remainder += done;
    }
  }
  return percent;
}

uint16_t EntryExtractor::ProgressPercent() {
  return Percent(extractionRun.BytesDone, SfxConfig::TotalUncompressed());
}

void EntryExtractor::FormatStatus(char* text) {
  Host::Format(text, StatusTextSize, MessageCatalog::Text(MsgUnzipping),
               TargetPath::FileNamePart(extractionRun.DisplayName));
}

void EntryExtractor::ShowStatus() {
  char text[StatusTextSize];
  FormatStatus(text);
  if (!process.MeterShown)
    RunUi::SetStatus(text);
}

void OutputBuffer::CheckWrite(int result) {
  if (result == Host::FileError || uint32_t(result) != Fill)
    ReportMessage(MsgWriteError, extractionRun.DisplayName);
  if (RunUi::PollForAbort())
    Failure::Unwind(2);
}

void EntryExtractor::WritePiece(const uint8_t* piece, uint32_t count) {
  ExtractionRun& run = extractionRun;
  run.BytesDone += count;
  if (run.BytesDone - run.LastMark >= MeterStep) {
    run.LastMark = run.BytesDone;
    RunUi::RefreshMeter(process.MeterShown, ProgressPercent());
  }
  Crc32::Update(piece, int32_t(count));
  outputBuffer.CheckWrite(Host::Write(run.OutputFile, piece, count));
}

void EntryExtractor::Extract() {
  ExtractionRun& run = extractionRun;
  OutputBuffer& out = outputBuffer;

  Crc32::Running = 0xFFFFFFFF;
  archiveInput.Available = 0;
  out.Fill = 0;
  out.WritePos = out.Buffer;
  out.Sink = WritePiece;

  strcpy(run.DisplayName, run.EntryPath);
  int file = Host::Create(run.DisplayName);
  if (file == Host::FileError)
    ReportMessage(MsgCannotCreate, run.DisplayName);
  run.OutputFile = file;

  if (run.EntryHeader.compressedSize > 0) {
    if (run.EntryHeader.method == MethodStored) {
      ShowStatus();
      uint16_t cell;
      while (archiveInput.NextByte(cell) != 0) {
        *out.WritePos++ = uint8_t(cell);
        if (++out.Fill == OutputPieceSize)
          out.Flush();
      }
    } else if (run.EntryHeader.method == MethodDeflated) {
      ShowStatus();
      inflater.Run();
      // A stream that ends before the entry's data does leaves the file inside the entry; the
      // walk goes on behind it. (The CRC comparison below tells whether the data was whole.)
      RecordWalker::Skip(run.EntryHeader.compressedSize);
      run.EntryHeader.compressedSize = 0;
    } else {
      ReportMessage(MsgUnsupportedMethod);
    }
  }
  ++run.FilesUnzipped;

  if (out.Fill > 0) {
    Crc32::Update(out.Buffer, int32_t(out.Fill));
    out.CheckWrite(Host::Write(run.OutputFile, out.Buffer, out.Fill));
  }

  FileTime::Apply();
  Host::Close(run.OutputFile);
  run.OutputFile = 0;

  Crc32::Running = ~Crc32::Running;
  if (Crc32::Running != run.EntryHeader.crc)
    ReportMessage(MsgBadCrc, run.DisplayName, (unsigned long)Crc32::Running,
                  (unsigned long)run.EntryHeader.crc);
}

uint16_t FileTime::ClampTime(uint16_t dosTime) {
  uint16_t seconds = dosTime & 0x1F, minutes = (dosTime >> 5) & 0x3F, hours = dosTime >> 11;
  if (seconds > 29)
    seconds = 29;
  if (minutes > 59)
    minutes = 59;
  if (hours > 23)
    hours = 23;
  return uint16_t(hours << 11 | minutes << 5 | seconds);
}

uint16_t FileTime::ClampDate(uint16_t dosDate) {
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
  if (!Host::SetDosFileTime(extractionRun.OutputFile, header.modDate, header.modTime))
    Host::SetDosFileTime(extractionRun.OutputFile, uint16_t((header.modDate & ~0x1F) | 1), header.modTime);
}
