// The progress meter control: four messages over two window words, and the paint.
#include "ui/meter.h"

#include "archive/entry_extractor.h"
#include "ui/dialog_ids.h"
#include "ui/meter_geometry.h"

namespace {

constexpr int RangeWord = 0, PositionWord = 2;

// The DPI of a window: that of its monitor for a per-monitor aware program on Windows 10 (1607
// and later, where GetDpiForWindow exists), else the system's, which the display reports.
int WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  HMODULE user = GetModuleHandleA("user32.dll");
  auto dpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(user != nullptr ? GetProcAddress(user, "GetDpiForWindow") : nullptr));
  UINT dpi = dpiForWindow != nullptr && window != nullptr ? dpiForWindow(window) : 0;
  if (dpi != 0)
    return int(dpi);
  HDC display = GetDC(nullptr);
  int dotsPerInch = GetDeviceCaps(display, LOGPIXELSY);
  ReleaseDC(nullptr, display);
  return dotsPerInch;
}

void ExchangeColours(HDC dc) {
  COLORREF text = GetTextColor(dc);
  SetTextColor(dc, SetBkColor(dc, text));
}

// The filled part (background COLOR_HIGHLIGHT, text COLOR_HIGHLIGHTTEXT) and then the empty
// part (the two swapped back), the same text at the same place in both, each clipped to its
// own rectangle, so the text changes colour exactly at the fill boundary.
void PaintBar(HWND meter, HDC dc, const WCHAR* text) {
  UINT range = UINT(SendMessageA(meter, MeterGetRange, 0, 0));
  UINT position = UINT(SendMessageA(meter, MeterGetPos, 0, 0));
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  ExchangeColours(dc);

  RECT client;
  GetClientRect(meter, &client);
  int length = lstrlenW(text);
  SIZE extent;
  bool measured = GetTextExtentPoint32A(dc, "X", 1, &extent) != 0;
  // Unmeasured text is placed at the top of the control.
  int32_t textHeight = measured ? extent.cy : client.bottom;
  MeterGeometry g = ComputeMeterGeometry(client.right, client.bottom, uint16_t(range), uint16_t(position), textHeight);

  RECT part = {0, 0, g.FilledWidth, client.bottom};
  if (measured)
    ExtTextOutW(dc, g.TextX, g.TextY, ETO_CLIPPED | ETO_OPAQUE, &part, text, UINT(length), nullptr);
  part.left = g.FilledWidth;
  part.right = client.right;
  ExchangeColours(dc);
  ExtTextOutW(dc, g.TextX, g.TextY, ETO_CLIPPED | ETO_OPAQUE, &part, text, UINT(length), nullptr);
}

LRESULT OnCreate(HWND meter) {
  SendMessageA(meter, MeterSetRange, 100, 0);
  SendMessageA(meter, MeterSetPos, 50, 0);
  return 0;
}

LRESULT OnSetWord(HWND meter, int offset, WPARAM value) {
  SetWindowWord(meter, offset, WORD(value));
  InvalidateRect(meter, nullptr, FALSE);
  UpdateWindow(meter);
  return 0;
}

LRESULT OnGetWord(HWND meter, int offset) { return LRESULT(WORD(GetWindowWord(meter, offset))); }

LRESULT OnPaint(HWND meter) {
  char text[StatusTextSize];
  EntryExtractor::FormatStatus(text);
  WCHAR wide[StatusTextSize];  // the status text is UTF-8: the name may hold any character
  if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, StatusTextSize))
    wide[0] = 0;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(meter, &paint);
  HFONT previous = Meter::SelectMeterFont(dc, nullptr, true);
  PaintBar(meter, dc, wide);
  Meter::SelectMeterFont(dc, previous, false);
  EndPaint(meter, &paint);
  return 0;
}

LRESULT CALLBACK Procedure(HWND meter, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return OnCreate(meter);
    case WM_PAINT: return OnPaint(meter);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case MeterSetRange: return OnSetWord(meter, RangeWord, wParam);
    case MeterGetRange: return OnGetWord(meter, RangeWord);
    case MeterSetPos: return OnSetWord(meter, PositionWord, wParam);
    case MeterGetPos: return OnGetWord(meter, PositionWord);
  }
  return DefWindowProcA(meter, message, wParam, lParam);
}

}  // namespace

HFONT Meter::SelectMeterFont(HDC dc, HFONT previous, bool create) {
  if (!create) {
    if (previous != nullptr) {
      HGDIOBJ meterFont = SelectObject(dc, previous);
      if (meterFont != nullptr)
        DeleteObject(meterFont);
    }
    return nullptr;
  }
  // A character height of 6 points at the DPI of the meter's window, in the shell's scalable
  // dialog face.
  LOGFONTA description = {};
  description.lfHeight = -6 * WindowDpi(WindowFromDC(dc)) / 72;
  description.lfCharSet = DEFAULT_CHARSET;
  lstrcpyA(description.lfFaceName, "MS Shell Dlg");
  HFONT font = CreateFontIndirectA(&description);
  if (font == nullptr)
    return nullptr;
  return HFONT(SelectObject(dc, font));
}

void Meter::RegisterClass(HINSTANCE instance) {
  WNDCLASSA meterClass = {};
  meterClass.style = CS_HREDRAW | CS_VREDRAW;
  meterClass.lpfnWndProc = Procedure;
  meterClass.cbWndExtra = 4;
  meterClass.hInstance = instance;
  meterClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  meterClass.lpszClassName = "Meter";
  RegisterClassA(&meterClass);
}
