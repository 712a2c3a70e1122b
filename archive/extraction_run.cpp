#include "archive/extraction_run.h"

#include "archive/zip_records.h"
#include "runtime/host.h"
#include "runtime/sfx_config.h"

ExtractionRun extractionRun;

// done * 100 / total as a long division: adds done a hundred times, taking total off whenever
// the sum reaches it, so no sum ever passes total. (A 64-bit division would bring the
// compiler's run-time division into the 32-bit stub; additions and comparisons stay inline.)
uint16_t ExtractionRun::Percent(uint64_t done, uint64_t total) {
  if (total == 0 || done >= total)
    return 100;
  uint16_t percent = 0;
  uint64_t remainder = 0;  // always below total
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

uint16_t ExtractionRun::ProgressPercent() const { return Percent(BytesDone, SfxConfig::TotalUncompressed()); }

void ExtractionRun::ResetCounters() {
  BytesDone = 0;
  FilesUnzipped = 0;
}

// The name blocks live from the first run to the end of the process.
bool ExtractionRun::AllocateNameBlocks() {
  if (extractionRun.EntryPath == nullptr) {
    extractionRun.StoredName = static_cast<char*>(Host::Allocate(MaxNameLength + 1));
    extractionRun.EntryPath = static_cast<char16_t*>(Host::Allocate(2 * EntryPathSize * sizeof(char16_t)));
  }
  return extractionRun.StoredName != nullptr && extractionRun.EntryPath != nullptr;
}
