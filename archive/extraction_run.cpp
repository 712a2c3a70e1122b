#include "archive/extraction_run.h"

#include "archive/host.h"
#include "archive/record_walker.h"
#include "archive/report_message.h"
#include "archive/run_ui.h"
#include "archive/volume_set.h"
#include "image/sfx_config.h"
#include "inflate/inflater.h"

// Nothing between the setjmp below and any unwind holds an object with a destructor, so the
// longjmp back here skips no clean-up; what a run holds (the output file, the decoder's
// tables) is released on the way out instead.
int ExtractionRun::Run() {
  RunInProgress = true;
  AbortPoint* const outer = Failure::Current;
  Failure::Current = &RunAbortPoint;
  const int code = setjmp(RunAbortPoint.Where);
  RunUi::ShowCursor(true);
  if (code == 0) {
    if (process.SpannedFlag)
      VolumeSet::RequestDisk(1);
    if (!process.SpannedFlag || process.ExeSegmentsFlag) {
      const int32_t start = int32_t(SfxConfig::ArchiveStart());
      if (Host::Seek(process.ArchiveFile, start, Host::SeekFromStart) != start)
        ReportMessage(MsgIoError);
    }
    RecordWalker::Walk();
  } else {
    if (OutputFile != 0) {
      Host::Close(OutputFile);
      OutputFile = 0;
    }
    inflater.ReleaseTables();
  }
  Failure::Current = outer;
  RunUi::ShowCursor(false);
  RunInProgress = false;
  return code;
}
