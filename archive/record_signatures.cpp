#include "archive/record_signatures.h"

#include "archive/zip_records.h"

char RecordSignatures::Local[5];
char RecordSignatures::Central[5];
char RecordSignatures::End[5];
char RecordSignatures::Spanning[5];
char RecordSignatures::SingleSegment[5];
char RecordSignatures::Zip64End[5];
char RecordSignatures::Zip64Locator[5];

namespace {

// Read through volatile, so the compiler cannot fold "P" and a tail into a four-byte constant
// that would put the whole signature into the code.
// Each is the signature's upper three bytes.
#define TAIL(signature) {char((signature) >> 8), char((signature) >> 16), char((signature) >> 24), 0}
const volatile char Tails[7][4] = {TAIL(LocalSignature), TAIL(CentralSignature), TAIL(EndSignature),
                                   TAIL(DescriptorSignature), TAIL(SingleSegmentSignature),
                                   TAIL(Zip64EndSignature), TAIL(Zip64LocatorSignature)};
#undef TAIL

void CompleteOne(char* signature, const volatile char* tail) {
  signature[0] = 'P';
  for (int i = 0; i < 3; ++i)
    signature[i + 1] = tail[i];
  signature[4] = 0;
}

}  // namespace

void RecordSignatures::Complete() {
  CompleteOne(Local, Tails[0]);
  CompleteOne(Central, Tails[1]);
  CompleteOne(End, Tails[2]);
  CompleteOne(Spanning, Tails[3]);
  CompleteOne(SingleSegment, Tails[4]);
  CompleteOne(Zip64End, Tails[5]);
  CompleteOne(Zip64Locator, Tails[6]);
}
