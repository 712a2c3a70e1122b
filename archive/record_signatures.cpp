#include "archive/record_signatures.h"

#include "archive/zip_records.h"

char RecordSignatures::Table[6][5];

namespace {

// Read through volatile, so the compiler cannot fold "P" and a tail into a four-byte constant
// that would put the whole signature into the code.
// Each is the signature's upper three bytes.
#define TAIL(signature) {char((signature) >> 8), char((signature) >> 16), char((signature) >> 24), 0}
const volatile char Tails[6][4] = {TAIL(LocalSignature), TAIL(CentralSignature), TAIL(EndSignature),
                                   TAIL(DescriptorSignature), TAIL(SingleSegmentSignature),
                                   TAIL(Zip64EndSignature)};
#undef TAIL

}  // namespace

void RecordSignatures::Complete() {
  for (int n = 0; n < 6; ++n) {
    char* signature = Table[n];
    signature[0] = 'P';
    for (int i = 0; i < 3; ++i)
      signature[i + 1] = Tails[n][i];
    signature[4] = 0;
  }
}
