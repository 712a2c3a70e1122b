// The archive input's name reader and its read-error report.
#include <cstring>

#include "archive/archive_input.h"
#include "archive/failure.h"
#include "archive/host.h"
#include "archive/process_state.h"
#include "image/message_catalog.h"

// destination must hold count + 1 bytes for the NUL; a failed or short read is read error 1.
void ArchiveInput::ReadString(uint32_t count, char* destination) {
  if (Host::Read(process.ArchiveFile, destination, count) != int(count))
    ReportReadError(1);
  destination[count] = 0;
}

void ArchiveInput::ReportReadError(int code) {
  char codeText[32];
  // The code is formatted separately and appended after the message, so the text ends in " <1>" or
  // " <2>" behind the program path.
  Host::Format(codeText, sizeof codeText, " <%d>", code);
  Host::Format(process.MessageScratch, MessageScratchSize, MessageCatalog::Text(MsgReadError), process.ProgramPath);
  strcat(process.MessageScratch, codeText);
  Failure::Report(process.MessageScratch);
}
