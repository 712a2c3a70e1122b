// The host calls with POSIX, so the portable code runs natively under tests and fuzzers. Paths
// arrive in Windows form ("\" separators) and are turned into host paths. Drive letters name
// no drive here: every "X:\" is a root that does not exist.
#include "runtime/host_posix.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/host.h"

namespace HostPosix {

// Receives the converted host path and whether a folder is meant, just before Create,
// CreateNewWide or CreateFolder makes anything; CreateFolder calls it only when CreateFolderHook
// is unset.
void (*BeforeCreate)(const char*, bool) = nullptr;
// Bytes Write may still put out, across all files; UINT64_MAX means no limit and is never reduced.
uint64_t WriteBudget = UINT64_MAX;
// Each hook, when set, answers in place of the host call of the same name; VolumeLabel and
// WindowsFolder have no native answer without theirs.
bool (*FindHook)(const char*, bool*) = nullptr;
bool (*CreateFolderHook)(const char*) = nullptr;
unsigned (*DriveTypeHook)(const char*) = nullptr;
bool (*VolumeLabelHook)(const char*, char*, uint32_t) = nullptr;
uint32_t (*ReadVariableHook)(const char*, char*, uint32_t) = nullptr;
uint32_t (*WindowsFolderHook)(char*, uint32_t) = nullptr;
const char* (*NextCharacterHook)(const char*) = nullptr;
// iconv's name for the encoding that ToWide reads for CodePageAnsi.
const char* AnsiCodePage = "CP1252";
uint32_t (*TickCountHook)() = nullptr;
// Gets no exit code; _exit still follows if it returns.
void (*EndProcessHook)() = nullptr;
bool (*RandomHook)(void*, uint32_t) = nullptr;
void* (*AllocateHook)(uint32_t) = nullptr;
void (*ReleaseHook)(void*) = nullptr;

// Copies path with each backslash turned to a slash, cut to size - 1 bytes and always
// NUL-terminated, so size must be at least 1; "a\b" becomes "a/b".
void ToHostPath(const char* path, char* out, uint32_t size) {
  uint32_t i = 0;
  for (; path[i] != 0 && i + 1 < size; ++i)
    out[i] = path[i] == '\\' ? '/' : path[i];
  out[i] = 0;
}

}  // namespace HostPosix

namespace {

// Room for the long paths of the tests (Linux takes up to 4096 bytes).
constexpr uint32_t HostPathSize = 8192;

// One converted path on the stack per call; a path longer than 8191 bytes is cut.
struct HostPath {
  char text[HostPathSize];
  explicit HostPath(const char* path) { HostPosix::ToHostPath(path, text, HostPathSize); }
};

}  // namespace

// The sharing flags in mode have no counterpart here, so every open is read-only with no sharing
// rule.
int Host::Open(const char* path, int) {
  HostPath host(path);
  int fd = open(host.text, O_RDONLY);
  return fd < 0 ? FileError : fd;
}

// Repeats read until count bytes arrive or the file ends, retrying reads interrupted by a signal,
// so a short count means end of file; a failure after some bytes still returns FileError.
int Host::Read(int file, void* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(file, static_cast<uint8_t*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return FileError;
    if (n == 0)
      break;
    done += uint32_t(n);
  }
  return int(done);
}

int64_t Host::Seek(int file, int64_t offset, int origin) {
  // Any origin other than the two named ones is taken from the end.
  const int whence = origin == SeekFromStart ? SEEK_SET : origin == SeekFromCurrent ? SEEK_CUR : SEEK_END;
  off_t at = lseek(file, off_t(offset), whence);
  return at < 0 ? FileError : int64_t(at);
}

int Host::Create(const char* path) {
  HostPath host(path);
  if (HostPosix::BeforeCreate)
    HostPosix::BeforeCreate(host.text, false);
  // O_TRUNC empties an existing file, as _lcreat does.
  int fd = open(host.text, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return fd < 0 ? FileError : fd;
}

int Host::Write(int file, const void* buffer, uint32_t count) {
  uint32_t allowed = count;
  if (HostPosix::WriteBudget < count)
    allowed = uint32_t(HostPosix::WriteBudget);
  uint32_t done = 0;
  while (done < allowed) {
    ssize_t n = write(file, static_cast<const uint8_t*>(buffer) + done, allowed - done);
    if (n < 0 && errno == EINTR)
      continue;
    // Unlike Read, partial progress is returned; only a write of nothing at all gives FileError.
    if (n <= 0)
      return done ? int(done) : FileError;
    done += uint32_t(n);
  }
  // With a budget of 0 left, every later Write returns 0.
  if (HostPosix::WriteBudget != UINT64_MAX)
    HostPosix::WriteBudget -= done;
  return int(done);
}

void Host::Close(int file) { close(file); }

uint32_t Host::TickCount() {
  if (HostPosix::TickCountHook)
    return HostPosix::TickCountHook();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Monotonic milliseconds cut to 32 bits, so the value wraps as GetTickCount does and unsigned
  // differences stay correct across the wrap.
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

void* Host::Allocate(uint32_t size) {
  if (HostPosix::AllocateHook)
    return HostPosix::AllocateHook(size);
  // calloc gives the zero-filled block; AllocateHook serves both Allocate and AllocateUncleared,
  // so with a hook the hook decides clearing.
  return calloc(1, size);
}

// Uncleared natively too, as in the stub.
void* Host::AllocateUncleared(uint32_t size) {
  if (HostPosix::AllocateHook)
    return HostPosix::AllocateHook(size);
  return malloc(size);
}

void Host::Release(void* block) {
  // Blocks that AllocateHook handed out reach free unless ReleaseHook is set too.
  if (HostPosix::ReleaseHook)
    return HostPosix::ReleaseHook(block);
  free(block);
}

bool Host::Find(const char* path, bool* isFolder) {
  if (HostPosix::FindHook)
    return HostPosix::FindHook(path, isFolder);
  HostPath host(path);
  struct stat st;
  // Any stat failure counts as not found; stat follows symbolic links, so a link to a folder
  // counts as a folder.
  if (stat(host.text, &st) != 0)
    return false;
  if (isFolder)
    *isFolder = S_ISDIR(st.st_mode);
  return true;
}

bool Host::CreateFolder(const char* path) {
  if (HostPosix::CreateFolderHook)
    return HostPosix::CreateFolderHook(path);
  HostPath host(path);
  if (HostPosix::BeforeCreate)
    HostPosix::BeforeCreate(host.text, true);
  // Only the last component is made: a missing parent or an existing name makes mkdir fail.
  return mkdir(host.text, 0755) == 0;
}

bool Host::VolumeLabel(const char* root, char* label, uint32_t size) {
  // Without a hook no drive has a readable disk.
  return HostPosix::VolumeLabelHook && HostPosix::VolumeLabelHook(root, label, size);
}

unsigned Host::DriveType(const char* root) {
  if (HostPosix::DriveTypeHook)
    return HostPosix::DriveTypeHook(root);
  return 1;  // DRIVE_NO_ROOT_DIR
}

bool Host::SetCurrentFolder(const char* path) {
  HostPath host(path);
  return chdir(host.text) == 0;
}

// Like DosDateTimeToFileTime, refuses a day that its month does not have (after the caller's
// clamping that is the only field that can be out of range). The time is local time.
bool Host::SetDosFileTime(int file, uint16_t dosDate, uint16_t dosTime) {
  struct tm fields = {};
  // DOS years count from 1980 in bits 9 to 15, tm_year from 1900; the 1-based month in bits 5 to 8
  // becomes 0-based. For 0x5A21: tm_year 125, tm_mon 0, tm_mday 1.
  fields.tm_year = 80 + (dosDate >> 9);
  fields.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  fields.tm_mday = dosDate & 0x1F;
  fields.tm_hour = dosTime >> 11;
  fields.tm_min = (dosTime >> 5) & 0x3F;
  // Seconds are stored halved in five bits: field 29 gives 58, while 30 and 31 give 60 and 62 and
  // are refused below.
  fields.tm_sec = (dosTime & 0x1F) * 2;
  // -1 lets mktime find daylight saving from the local zone.
  fields.tm_isdst = -1;
  const int year = fields.tm_year, month = fields.tm_mon, day = fields.tm_mday;
  if (month < 0 || month > 11 || day < 1 || fields.tm_hour > 23 || fields.tm_min > 59 || fields.tm_sec > 59)
    return false;
  time_t when = mktime(&fields);
  // mktime moves an impossible day forward instead of failing: tm_mon 3 with day 31 comes back as
  // tm_mon 4, day 1. Comparing with the given fields catches that.
  if (when == time_t(-1) || fields.tm_year != year || fields.tm_mon != month || fields.tm_mday != day)
    return false;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = when;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // Access and write time get the same value; true reports only that the date converted, since
  // futimens's result is not looked at.
  futimens(file, times);
  return true;
}

namespace {

// UTF-16 to UTF-8, a lone surrogate as the replacement character.
std::string Utf8Of(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p != 0; ++p) {
    uint32_t c = *p;
    // A high surrogate followed by a low one forms one code point; an unpaired one of either kind
    // becomes U+FFFD. A NUL in p[1] fails the low test, so the terminator is never passed.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Strict UTF-8 as Windows' MB_ERR_INVALID_CHARS takes it (no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short) into UTF-16; not strict, each byte of a bad
// sequence becomes a replacement character. false when strict and bad.
bool Utf16OfUtf8(const char* bytes, std::u16string& out, bool strict) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  while (*p != 0) {
    uint32_t c = *p;
    // The lead byte gives the count of continuation bytes; 0x80 to 0xC1 and 0xF5 up are never
    // leads (0xC0 and 0xC1 could only start overlong two-byte forms).
    int more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    bool good = more >= 0;
    // The lead keeps its payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    uint32_t code = more > 0 ? c & (0x3F >> more) : c;
    // Stops at the first byte that is not 10xxxxxx; a NUL is such a byte, so a sequence cut short
    // never reads past the terminator.
    for (int i = 1; good && i <= more; ++i) {
      good = (p[i] & 0xC0) == 0x80;
      code = code << 6 | (p[i] & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, code points above U+10FFFF and encoded
    // surrogates; E0 80 80 decodes to 0, below 0x800, so it is refused.
    if (good && ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
                 (code >= 0xD800 && code <= 0xDFFF)))
      good = false;
    if (!good) {
      if (strict)
        return false;
      out += u'\uFFFD';
      // Only the lead byte is replaced; scanning resumes at the next byte, which a stray
      // continuation byte then fails on its own.
      ++p;
      continue;
    }
    p += more + 1;
    // Above U+FFFF the code point is split into a surrogate pair, the reverse of Utf8Of's joining.
    if (code >= 0x10000) {
      out += char16_t(0xD800 + ((code - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += char16_t(code);
    }
  }
  return true;
}

// The ANSI code page by iconv: it refuses what the code page does not define.
bool Utf16OfAnsi(const char* bytes, std::u16string& out, bool strict) {
  // Asks for UTF-16LE so the units are put together byte by byte below, whatever the host's byte
  // order; a converter that will not open fails even when not strict.
  iconv_t converter = iconv_open("UTF-16LE", HostPosix::AnsiCodePage);
  if (converter == iconv_t(-1))
    return false;
  const size_t size = strlen(bytes);
  // Room for two UTF-16 units per input byte, plus four bytes.
  std::string wide(size * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes);
  char* to = &wide[0];
  size_t inLeft = size, outLeft = wide.size();
  // A byte the code page does not define makes iconv fail, and every input byte must be consumed.
  const bool converted = iconv(converter, &in, &inLeft, &to, &outLeft) != size_t(-1) && inLeft == 0;
  iconv_close(converter);
  if (!converted) {
    if (strict)
      return false;
    // ASCII bytes stay as they are; each byte with the top bit set becomes U+FFFD, and any part
    // that iconv did convert is dropped.
    for (const char* p = bytes; *p != 0; ++p)
      out += *p & 0x80 ? u'\uFFFD' : char16_t(*p);
    return true;
  }
  // Reads only the bytes iconv wrote, up to to, low byte first.
  for (const char* p = wide.data(); p < to; p += 2)
    out += char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
  return true;
}

}  // namespace

bool Host::FindWide(const char16_t* path, bool* isFolder) { return Find(Utf8Of(path).c_str(), isFolder); }

bool Host::CreateFolderWide(const char16_t* path) { return CreateFolder(Utf8Of(path).c_str()); }

int Host::CreateWide(const char16_t* path) { return Create(Utf8Of(path).c_str()); }

int Host::CreateNewWide(const char16_t* path) {
  HostPath host(Utf8Of(path).c_str());
  if (HostPosix::BeforeCreate)
    HostPosix::BeforeCreate(host.text, false);
  int fd = open(host.text, O_WRONLY | O_CREAT | O_EXCL, 0644);
  return fd < 0 ? FileError : fd;
}

// size counts the NUL, so the text must be shorter than size. On a failure or a text that does not
// fit, out is left untouched; an empty input also returns 0, with out made empty.
uint32_t Host::ToWide(unsigned codePage, const char* bytes, char16_t* out, uint32_t size, bool strict) {
  std::u16string wide;
  if (!(codePage == CodePageUtf8 ? Utf16OfUtf8(bytes, wide, strict) : Utf16OfAnsi(bytes, wide, strict)) ||
      wide.size() >= size)
    return 0;
  memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return uint32_t(wide.size());
}

uint32_t Host::ToUtf8(const char16_t* text, char* out, uint32_t size) {
  const std::string utf8 = Utf8Of(text);
  // 0 means the text did not fit; lone surrogates never fail, they become U+FFFD.
  if (utf8.size() >= size)
    return 0;
  memcpy(out, utf8.c_str(), utf8.size() + 1);
  return uint32_t(utf8.size());
}

// The process's own environment.
uint32_t Host::ReadVariable(const char* name, char* buffer, uint32_t size) {
  if (HostPosix::ReadVariableHook)
    return HostPosix::ReadVariableHook(name, buffer, size);
  const char* value = getenv(name);
  if (value == nullptr)
    return 0;
  const uint32_t length = uint32_t(strlen(value));
  // buffer is left untouched, and the size needed with the NUL comes back: a 10-byte value with
  // size 10 gives 11. A variable that is set but empty returns 0, like a missing one.
  if (length >= size)
    return length + 1;
  memcpy(buffer, value, length + 1);
  return length;
}

uint32_t Host::WindowsFolder(char* buffer, uint32_t size) {
  return HostPosix::WindowsFolderHook ? HostPosix::WindowsFolderHook(buffer, size) : 0;
}

const char* Host::NextCharacter(const char* p) {
  if (HostPosix::NextCharacterHook)
    return HostPosix::NextCharacterHook(p);
  // One byte per step, never past the terminating NUL.
  return *p ? p + 1 : p;
}

void Host::EndProcess(uint32_t code) {
  if (HostPosix::EndProcessHook)
    HostPosix::EndProcessHook();
  // Ends at once without atexit handlers or flushing stdio; a parent sees only the low 8 bits, so
  // 1223 arrives as 199.
  _exit(int(code));
}

// errno stands for the last error: its POSIX numbers are not Win32 codes, and it means something
// only right after a failed call.
uint32_t Host::LastError() { return uint32_t(errno); }

int Host::OpenAppend(const char* path) {
  HostPath host(path);
  // O_APPEND puts every write at the current end; the file is created when missing.
  int fd = open(host.text, O_WRONLY | O_CREAT | O_APPEND, 0644);
  return fd < 0 ? FileError : fd;
}

// There is no system text here: always "error N", cut to size.
void Host::ErrorText(uint32_t code, char* out, uint32_t size) { snprintf(out, size, "error %u", code); }

bool Host::Random(void* out, uint32_t count) {
  if (HostPosix::RandomHook)
    return HostPosix::RandomHook(out, count);
  // Opens the device on each call; a short read returns false, though out may already hold some
  // bytes.
  FILE* source = fopen("/dev/urandom", "rb");
  if (source == nullptr)
    return false;
  bool read = fread(out, 1, count, source) == count;
  fclose(source);
  return read;
}

// ExpandEnvironmentStringsA's rule over the variables Host::ReadVariable sees: a %NAME% whose
// variable exists becomes its value; anything else stays as written, its "%" included.
uint32_t Host::ExpandVariables(const char* text, char* out, uint32_t size) {
  // put stops at 4095 bytes, keeping room for the NUL; the returned length counts only what was
  // kept.
  char expanded[4096];
  uint32_t n = 0;
  auto put = [&](const char* from, size_t count) {
    for (size_t i = 0; i < count && n + 1 < sizeof expanded; ++i)
      expanded[n++] = from[i];
  };
  while (*text != 0) {
    const char* close = text[0] == '%' ? strchr(text + 1, '%') : nullptr;
    // The check against text + 1 keeps "%%" out: an empty name is copied as text. With HOME=/h,
    // "%HOME%x" becomes "/hx", while "%NOPE%x" stays as written.
    if (close != nullptr && close > text + 1) {
      char name[256], value[1024];
      size_t length = size_t(close - text - 1);
      // A name of 256 bytes or more, a value too large for 1024 bytes, and an empty variable all
      // leave the name as written.
      if (length < sizeof name) {
        memcpy(name, text + 1, length);
        name[length] = 0;
        uint32_t found = Host::ReadVariable(name, value, sizeof value);
        if (found > 0 && found < sizeof value) {
          put(value, found);
          text = close + 1;
          continue;
        }
      }
      put(text, size_t(close - text));  // an unknown name stays, and its closing "%" may open no other
      text = close;
    }
    // Also reached after an unknown name, so its closing % is copied and stepped over here.
    put(text, 1);
    ++text;
  }
  expanded[n] = 0;
  // out gets the text only when all of it fits with its NUL; otherwise out is untouched and the
  // needed size, larger than size, comes back.
  if (n + 1 <= size)
    memcpy(out, expanded, n + 1);
  return n + 1;
}

// Texts are taken as already in the ANSI code page here, so there is nothing to convert.
void Host::OemToAnsi(char*, uint32_t) {}

void Host::FormatList(char* out, uint32_t size, const char* format, va_list args) {
  // vsnprintf always cuts and terminates within size, so a text that would not fit is caught
  // afterwards from the full length it reports.
  int length = vsnprintf(out, size, format, args);
  if (length < 0 || uint32_t(length) >= size) {
    // The stub's wvsprintfA would have written past the buffer: a fault in the caller.
    fprintf(stderr, "Host::FormatList: text of %d bytes does not fit in %u\n", length, size);
    abort();
  }
}
