#include "archive/volume_set.h"

#include "runtime/report_message.h"

// Spanned sets are not supported yet: a set that asks for a disk is reported as unreadable.
void VolumeSet::RequestDisk(uint16_t) { ReportMessage(MsgInvalidHeader); }
