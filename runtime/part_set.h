#pragma once
// Parts. An archive too large for one program file (Windows runs none of 4 GiB or more) goes on
// in files beside the program, named like it with the extension .002, .003, ... in place of its
// own (setup.exe, setup.002, setup.003, ...). Every part but the last holds exactly partSize
// bytes (SfxConfig), the program file being part 1, and the archive's offsets count through the
// parts as through one file, so that the parts joined are one ordinary ZIP file.
//
// Every read and skip of the archive file goes through here. Without parts (partSize 0) they
// are the plain calls on process.ArchiveFile. With parts, where one part ends the next is
// opened in ArchiveFile, without a prompt; a part that is missing, or that ends before
// partSize, is read error 15, shown with that part's path in place of the program's.
#include <cstdint>

struct PartSet {
  static uint16_t Current;  // the part open in ArchiveFile; 1 is the program file

  // Host::Read on the archive file, going on in the next parts for what one part lacks.
  static int Read(void* buffer, uint32_t count);
  // Moves count bytes forward, into a later part where the current one ends.
  static void Skip(uint64_t count);
  // The program file open again as part 1, at the start of a run.
  static void Rewind();

  // Message 36 with the path of the current part and " <code>", as a fatal failure: the read
  // errors of the archive file, which name the program file (ProgramPath) but in a later part.
  [[noreturn]] static void ReportReadError(int code);

  // The path of part n into name (PathBufferSize + 8 bytes): ProgramPath for part 1, else
  // ProgramPath with ".NNN" in place of the part from its last "." on (added without one).
  static void PartName(char* name, uint16_t n);
  // ProgramPath copied into name; returns where its extension starts: its last ".", or the end
  // without one. The names of parts and of segments beside the program replace it from there.
  static char* CopyProgramPath(char* name);
};
