#pragma once
// The progress meter control: a registered window class "Meter" (the template names it "meter").
//
//   message         number  wParam          result
//   MeterSetRange   0x0400  range (16 bits)  0, repaints at once
//   MeterGetRange   0x0401                   the range word
//   MeterSetPos     0x0402  position         0, repaints at once
//   MeterGetPos     0x0403                   the position word
//
// Window extra bytes: the range word at offset 0, the position word at offset 2. A new meter
// has range 100 and position 50. It paints "Unzipping <file>" over a bar filled to
// position / range, the text inverted over the filled part.
#include <windows.h>

namespace Meter {
// Registers the class with the program's instance; start-up calls it once before the dialog.
void RegisterClass(HINSTANCE instance);

// With create set: makes the meter font, selects it and returns the font it replaced (NULL,
// selecting nothing, when the font cannot be made). With create clear: selects previous back
// and deletes what it replaced; returns NULL.
HFONT SelectMeterFont(HDC dc, HFONT previous, bool create);
}  // namespace Meter
