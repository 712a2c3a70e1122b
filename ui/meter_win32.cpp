// Placeholder until the meter control lands.
#include "ui/meter.h"

void Meter::RegisterClass(HINSTANCE) {}
