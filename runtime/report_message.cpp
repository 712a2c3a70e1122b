/*
 * Formats the catalogue message with the caller's values into MessageScratch, then hands it to
 * Failure::Report marked as UTF-8 text.
 */
#include "runtime/report_message.h"

#include <cstdarg>

#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"

void ReportMessage(uint32_t exitCode, unsigned number, ...) {
  va_list values;
  va_start(values, number);
  Host::FormatList(process.MessageScratch, MessageScratchSize, MessageCatalog::Text(number), values);
  va_end(values);
  Failure::Report(process.MessageScratch, exitCode, RunUi::Utf8Text);
}
