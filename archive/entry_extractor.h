#pragma once
// EntryExtractor writes one file entry: creates the file, copies (method 0) or inflates
// (method 8) the entry's data through the OutputBuffer, writes the last piece, restores the
// modification time, closes the file and compares the CRC-32 with the local header's. Data the
// decoder leaves unread stays in the file for the record walker to step over.
#include <cstdint>

constexpr uint32_t StatusTextSize = 300;  // "Unzipping " and a 260-character name fit

struct EntryExtractor {
  // The current entry (extractionRun.EntryHeader, EntryPath = target path). Returns when it is
  // written and verified; every failure is fatal.
  static void Extract();

  // The current entry's data from the entry input into the output buffer, which the caller has
  // started with its sink: copied (method 0) or inflated (method 8); any other method with data
  // ends the run with the unsupported method's message. Returns the decoder's result (InflateOk
  // for copied data).
  static int Unpack();

  // "Unzipping <file name>" into text (StatusTextSize bytes), for the status line and the meter.
  static void FormatStatus(char* text);
  static void ShowStatus();

  // The output buffer's sink during an entry (context: the ExtractionRun): progress, meter,
  // CRC, write and poll for one full piece.
  static void WritePiece(void* context, const uint8_t* piece, uint32_t count);

  // Tests the result of writing count bytes to the output file (message 35 with DisplayName)
  // and, when the run's pace says so, polls for an abort.
  static void CheckWrite(int result, uint32_t count);

  // The meter after a step of progress, when the run's pace says so.
  static void RefreshMeter();
};

// The modification time of the output file, from the local header's DOS date and time.
struct FileTime {
  // Seconds field at most 29, minutes at most 59, hours at most 23.
  static uint16_t ClampTime(uint16_t dosTime);
  // Day 0 becomes 1, month 0 becomes 1 and a month above 12 becomes 12; the year stays.
  static uint16_t ClampDate(uint16_t dosDate);
  // Clamps EntryHeader's date and time in place and sets them on OutputFile as creation,
  // access and write time. A day that the month does not have (31 April, 29 February of a
  // common year) gives the first of that month instead, so the file always gets a valid time.
  static void Apply();
};
