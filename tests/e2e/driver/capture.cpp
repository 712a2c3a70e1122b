// tvxdriver: pictures of what is on the screen.
//
// The windows under test belong to another process, whose device contexts this one cannot use,
// so every picture is copied from the screen itself: what a person sees, covered parts included.
#include "driver.h"

namespace driver {

namespace {

// A 24-bit bottom-up picture, rows padded to four bytes as a BMP file stores them.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<BYTE> bits;  // blue, green, red

  int Stride() const { return (width * 3 + 3) & ~3; }
  const BYTE* At(int x, int y) const { return &bits[(size_t)(height - 1 - y) * Stride() + (size_t)x * 3]; }
};

BITMAPINFO PictureInfo(int width, int height) {
  BITMAPINFO info;
  ZeroMemory(&info, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Runs `draw` on a memory DC that holds a width x height 24-bit bitmap and returns the bitmap.
template <typename Draw>
bool Render(int width, int height, Picture* picture, Draw draw) {
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info = PictureInfo(width, height);
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool done = false;
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    done = draw(memory, screen);
    GdiFlush();
    SelectObject(memory, old);
    picture->width = width;
    picture->height = height;
    const BYTE* from = (const BYTE*)bits;
    picture->bits.assign(from, from + (size_t)picture->Stride() * height);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return done;
}

bool CaptureScreen(const RECT& area, Picture* picture) {
  return Render(area.right - area.left, area.bottom - area.top, picture, [&](HDC memory, HDC screen) {
    return BitBlt(memory, 0, 0, area.right - area.left, area.bottom - area.top, screen, area.left, area.top,
                  SRCCOPY | CAPTUREBLT) != FALSE;
  });
}

bool ClientAreaOnScreen(HWND window, RECT* area) {
  RECT client;
  if (!GetClientRect(window, &client)) return false;
  POINT corner = {0, 0};
  ClientToScreen(window, &corner);
  area->left = corner.x;
  area->top = corner.y;
  area->right = corner.x + client.right;
  area->bottom = corner.y + client.bottom;
  return true;
}

bool SaveBmp(const std::string& path, const Picture& picture) {
  BITMAPFILEHEADER file;
  ZeroMemory(&file, sizeof file);
  BITMAPINFO info = PictureInfo(picture.width, picture.height);
  info.bmiHeader.biSizeImage = (DWORD)picture.bits.size();
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + (DWORD)picture.bits.size();
  HANDLE out = CreateFileW(FromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(out, &file, sizeof file, &written, nullptr) &&
            WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
            WriteFile(out, picture.bits.data(), (DWORD)picture.bits.size(), &written, nullptr);
  return CloseHandle(out) && ok;
}

// Mean difference per pixel and colour channel of two pictures of one size.
int MeanDifference(const Picture& a, const Picture& b) {
  long long sum = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const BYTE* p = a.At(x, y);
      const BYTE* q = b.At(x, y);
      for (int c = 0; c < 3; ++c) sum += p[c] > q[c] ? p[c] - q[c] : q[c] - p[c];
    }
  }
  return (int)(sum / ((long long)a.width * a.height * 3));
}

struct StandardIcon {
  const char* name;
  WORD id;  // IDI_HAND and the others
};

const StandardIcon kStandardIcons[] = {
    {"hand", 32513}, {"question", 32514}, {"exclamation", 32515}, {"asterisk", 32516}, {"application", 32512},
};

// A picture within this mean difference is taken to be the same icon; the standard icons differ
// from each other by far more.
const int kSameIconLimit = 12;

}  // namespace

// The static control draws its icon over the dialog's background; each standard icon is drawn
// here over the same background (the control's corner pixel, which no icon covers) and the
// nearest is taken. The box may not be painted yet when it first shows, so this looks again for
// up to a second.
std::string IdentifyIcon(HWND iconStatic) {
  DWORD_PTR icon = 0;
  SendMessageTimeoutW(iconStatic, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon);
  if (!icon || !IsWindowVisible(iconStatic)) return "none";
  RECT area;
  if (!ClientAreaOnScreen(iconStatic, &area)) return "unknown";
  int width = area.right - area.left, height = area.bottom - area.top;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt) Sleep(100);
    Picture seen;
    if (!CaptureScreen(area, &seen)) continue;
    const BYTE* corner = seen.At(0, 0);
    COLORREF background = RGB(corner[2], corner[1], corner[0]);
    const char* best = nullptr;
    int bestDifference = 256;
    for (const StandardIcon& standard : kStandardIcons) {
      Picture drawn;
      Render(width, height, &drawn, [&](HDC memory, HDC) {
        HBRUSH brush = CreateSolidBrush(background);
        RECT all = {0, 0, width, height};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        return DrawIconEx(memory, 0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(standard.id)), width, height, 0, nullptr, DI_NORMAL) != FALSE;
      });
      int difference = MeanDifference(seen, drawn);
      if (difference < bestDifference) {
        bestDifference = difference;
        best = standard.name;
      }
    }
    if (best && bestDifference <= kSameIconLimit) return best;
  }
  return "unknown";
}

bool CommandScreenshot(Command& command) {
  HWND window;
  if (command.words.size() != 3) return command.Usage("screenshot HWND|0 FILE.bmp");
  if (!WindowArgument(command, 1, &window)) return false;
  RECT area;
  if (window) {
    GetWindowRect(window, &area);
  } else {
    area.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    area.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    area.right = area.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    area.bottom = area.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  }
  Picture picture;
  if (!CaptureScreen(area, &picture)) return command.Fail("could not copy the screen");
  if (!SaveBmp(command.words[2], picture)) return command.Fail("could not write " + command.words[2]);
  Line("saved").Add("file", command.words[2]).Number("width", picture.width).Number("height", picture.height).Print();
  return true;
}

bool CommandPixel(Command& command) {
  HWND window, control;
  long long x = 0, y = 0;
  if (command.words.size() != 5) return command.Usage("pixel HWND ID X Y");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  if (!ParseNumber(command.words[3], &x) || !ParseNumber(command.words[4], &y))
    return command.Usage("X and Y are numbers");
  POINT point = {(LONG)x, (LONG)y};
  ClientToScreen(control, &point);
  RECT area = {point.x, point.y, point.x + 1, point.y + 1};
  Picture picture;
  if (!CaptureScreen(area, &picture)) return command.Fail("could not copy the screen");
  const BYTE* p = picture.At(0, 0);
  char hex[16];
  wsprintfA(hex, "#%02x%02x%02x", p[2], p[1], p[0]);
  Line("pixel").Handle("hwnd", control).Number("x", x).Number("y", y)
      .Number("r", p[2]).Number("g", p[1]).Number("b", p[0]).Add("rgb", hex).Print();
  return true;
}

// A reference for painted text: the text drawn as a one-line label is, centred on a width x
// height area at a quarter of the spare height, in COLOR_HIGHLIGHT on COLOR_HIGHLIGHTTEXT,
// with the face and character set given at a height of POINTS points on the display. A test
// holds a window's picture against it to read the text that the window shows.
bool CommandDrawText(Command& command) {
  long long width = 0, height = 0, charset = 0, points = 0;
  if (command.words.size() != 8 || !ParseNumber(command.words[1], &width) || !ParseNumber(command.words[2], &height) ||
      !ParseNumber(command.words[4], &charset) || !ParseNumber(command.words[5], &points))
    return command.Usage("drawtext WIDTH HEIGHT FACE CHARSET POINTS TEXT FILE.bmp");
  std::wstring text = FromUtf8(command.words[6]);
  Picture picture;
  bool drawn = Render((int)width, (int)height, &picture, [&](HDC memory, HDC screen) {
    LOGFONTW font;
    ZeroMemory(&font, sizeof font);
    font.lfHeight = -(GetDeviceCaps(screen, LOGPIXELSY) * (int)points) / 72;
    font.lfCharSet = (BYTE)charset;
    lstrcpynW(font.lfFaceName, FromUtf8(command.words[3]).c_str(), LF_FACESIZE);
    HFONT handle = CreateFontIndirectW(&font);
    if (!handle) return false;
    HGDIOBJ old = SelectObject(memory, handle);
    SetBkColor(memory, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextColor(memory, GetSysColor(COLOR_HIGHLIGHT));
    SetTextAlign(memory, TA_CENTER | TA_TOP);
    SIZE x = {0, 0};
    GetTextExtentPoint32W(memory, L"X", 1, &x);
    RECT all = {0, 0, (LONG)width, (LONG)height};
    bool done = ExtTextOutW(memory, (int)width / 2, ((int)height - x.cy) >> 2, ETO_OPAQUE | ETO_CLIPPED, &all,
                            text.c_str(), (UINT)text.size(), nullptr) != FALSE;
    SelectObject(memory, old);
    DeleteObject(handle);
    return done;
  });
  if (!drawn) return command.Fail("could not draw the text");
  if (!SaveBmp(command.words[7], picture)) return command.Fail("could not write " + command.words[7]);
  Line("saved").Add("file", command.words[7]).Number("width", picture.width).Number("height", picture.height).Print();
  return true;
}

}  // namespace driver
