#pragma once
// The record loop of a run: from the file position at the first record, one four-byte signature
// at a time, until the end record or a ZIP64 end record (or, in a spanned set, the first central
// directory header).
// Local entries are handled in place; the central directory is only stepped over. The readers
// are called with the archive file standing just behind the signature.
#include <cstdint>

struct RecordWalker {
  // What a run does with a local entry once its record is read (ReadLocalRecord), with the
  // archive file at the entry's data: the self-extractor unzips it (UnzipEntry); the builder's
  // info and verify look at it and write nothing. Whatever of the data the step leaves unread,
  // and the entry's data descriptor, the walk passes over behind it. unpackedSize: from the
  // local header, or its ZIP64 field; utf8: the name (extractionRun.StoredName) is UTF-8.
  using EntryStep = void (*)(uint64_t unpackedSize, bool utf8);

  // One run: arms the run's abort point, counts from nothing (ExtractionRun::ResetCounters),
  // asks for disk 1 of a spanned set, positions the archive file at the first record and walks,
  // calling step for each local entry. 0: the walk reached its end; 1: cancelled at an
  // overwrite question; 2: fatal failure or abort. An early end closes the open output file
  // (which stays on disk as far as it was written) and releases the decoder's tables.
  static int Run(EntryStep step = UnzipEntry);

  static void Walk(EntryStep step);
  // The local header, the name and the extra field, read into extractionRun (EntryHeader,
  // StoredName, the flags, EntryDescriptorSize) and the entry input, started at the entry's
  // data with its packed size. Returns whether the name is UTF-8; unpackedSize gets the entry's
  // unpacked size.
  static bool ReadLocalRecord(uint64_t& unpackedSize);
  // The self-extractor's step: the name checked, the target path composed and its folders
  // created, and a file's data unzipped unless an existing file is kept.
  static void UnzipEntry(uint64_t unpackedSize, bool utf8);
  static void SkipCentralEntry();
  static void ReadEndRecord();

  // Moves the archive file count bytes forward; a skip never moves backwards.
  static void Skip(uint64_t count);
  // Passes over count bytes of a local record that are not unzipped (an extra field, data not
  // written, a data descriptor): by a seek, or in a spanned set by reading them through as an
  // entry's data is read, so that bytes going on on the next disk are followed there and the
  // walk goes on in step. Counts with the entry input, and leaves its count 0.
  static void PassOver(uint64_t count);
};
