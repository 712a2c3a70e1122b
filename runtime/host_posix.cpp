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

#include "runtime/host.h"

namespace HostPosix {

void (*BeforeCreate)(const char*, bool) = nullptr;
uint64_t WriteBudget = UINT64_MAX;
bool (*FindHook)(const char*, bool*) = nullptr;
bool (*CreateFolderHook)(const char*) = nullptr;
unsigned (*DriveTypeHook)(const char*) = nullptr;
bool (*VolumeLabelHook)(const char*, char*, uint32_t) = nullptr;
uint32_t (*ReadVariableHook)(const char*, char*, uint32_t) = nullptr;
uint32_t (*WindowsFolderHook)(char*, uint32_t) = nullptr;
const char* (*NextCharacterHook)(const char*) = nullptr;
uint32_t (*TickCountHook)() = nullptr;
void (*EndProcessHook)() = nullptr;
bool (*RandomHook)(void*, uint32_t) = nullptr;
void* (*AllocateHook)(uint32_t) = nullptr;
void (*ReleaseHook)(void*) = nullptr;

void ToHostPath(const char* path, char* out, uint32_t size) {
  uint32_t i = 0;
  for (; path[i] != 0 && i + 1 < size; ++i)
    out[i] = path[i] == '\\' ? '/' : path[i];
  out[i] = 0;
}

}  // namespace HostPosix

namespace {

// Windows paths are at most 260 characters; a little room for the tests' longer temp folders.
constexpr uint32_t HostPathSize = 1024;

struct HostPath {
  char text[HostPathSize];
  explicit HostPath(const char* path) { HostPosix::ToHostPath(path, text, HostPathSize); }
};

}  // namespace

int Host::Open(const char* path, int) {
  HostPath host(path);
  int fd = open(host.text, O_RDONLY);
  return fd < 0 ? FileError : fd;
}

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

int32_t Host::Seek(int file, int32_t offset, int origin) {
  off_t at = lseek(file, offset, origin == SeekFromStart ? SEEK_SET : SEEK_CUR);
  return at < 0 ? FileError : int32_t(at);
}

int Host::Create(const char* path) {
  HostPath host(path);
  if (HostPosix::BeforeCreate)
    HostPosix::BeforeCreate(host.text, false);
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
    if (n <= 0)
      return done ? int(done) : FileError;
    done += uint32_t(n);
  }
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
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

void* Host::Allocate(uint32_t size) {
  if (HostPosix::AllocateHook)
    return HostPosix::AllocateHook(size);
  return calloc(1, size);
}

void Host::Release(void* block) {
  if (HostPosix::ReleaseHook)
    return HostPosix::ReleaseHook(block);
  free(block);
}

bool Host::Find(const char* path, bool* isFolder) {
  if (HostPosix::FindHook)
    return HostPosix::FindHook(path, isFolder);
  HostPath host(path);
  struct stat st;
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
  return mkdir(host.text, 0755) == 0;
}

bool Host::VolumeLabel(const char* root, char* label, uint32_t size) {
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
  fields.tm_year = 80 + (dosDate >> 9);
  fields.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  fields.tm_mday = dosDate & 0x1F;
  fields.tm_hour = dosTime >> 11;
  fields.tm_min = (dosTime >> 5) & 0x3F;
  fields.tm_sec = (dosTime & 0x1F) * 2;
  fields.tm_isdst = -1;
  const int year = fields.tm_year, month = fields.tm_mon, day = fields.tm_mday;
  if (month < 0 || month > 11 || day < 1 || fields.tm_hour > 23 || fields.tm_min > 59 || fields.tm_sec > 59)
    return false;
  time_t when = mktime(&fields);
  if (when == time_t(-1) || fields.tm_year != year || fields.tm_mon != month || fields.tm_mday != day)
    return false;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = when;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  futimens(file, times);
  return true;
}

// Code page 1252, the ANSI code page of Western systems: iconv refuses invalid UTF-8 and every
// character 1252 has no exact form for (it makes no look-alikes without //TRANSLIT).
bool Host::Utf8ToAnsi(char* text) {
  iconv_t converter = iconv_open("CP1252", "UTF-8");
  if (converter == iconv_t(-1))
    return false;
  char out[261];
  char* in = text;
  char* to = out;
  size_t inLeft = strlen(text), outLeft = sizeof out - 1;
  bool converted = iconv(converter, &in, &inLeft, &to, &outLeft) != size_t(-1) && inLeft == 0;
  iconv_close(converter);
  if (!converted)
    return false;
  *to = 0;
  strcpy(text, out);
  return true;
}

// The process's own environment.
uint32_t Host::ReadVariable(const char* name, char* buffer, uint32_t size) {
  if (HostPosix::ReadVariableHook)
    return HostPosix::ReadVariableHook(name, buffer, size);
  const char* value = getenv(name);
  if (value == nullptr)
    return 0;
  const uint32_t length = uint32_t(strlen(value));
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
  return *p ? p + 1 : p;
}

void Host::EndProcess(uint32_t code) {
  if (HostPosix::EndProcessHook)
    HostPosix::EndProcessHook();
  _exit(int(code));
}

uint32_t Host::LastError() { return uint32_t(errno); }

int Host::OpenAppend(const char* path) {
  HostPath host(path);
  int fd = open(host.text, O_WRONLY | O_CREAT | O_APPEND, 0644);
  return fd < 0 ? FileError : fd;
}

void Host::ErrorText(uint32_t code, char* out, uint32_t size) { snprintf(out, size, "error %u", code); }

bool Host::Random(void* out, uint32_t count) {
  if (HostPosix::RandomHook)
    return HostPosix::RandomHook(out, count);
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
  char expanded[4096];
  uint32_t n = 0;
  auto put = [&](const char* from, size_t count) {
    for (size_t i = 0; i < count && n + 1 < sizeof expanded; ++i)
      expanded[n++] = from[i];
  };
  while (*text != 0) {
    const char* close = text[0] == '%' ? strchr(text + 1, '%') : nullptr;
    if (close != nullptr && close > text + 1) {
      char name[256], value[1024];
      size_t length = size_t(close - text - 1);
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
    put(text, 1);
    ++text;
  }
  expanded[n] = 0;
  if (n + 1 <= size)
    memcpy(out, expanded, n + 1);
  return n + 1;
}

void Host::OemToAnsi(char*, uint32_t) {}

void Host::FormatList(char* out, uint32_t size, const char* format, va_list args) {
  int length = vsnprintf(out, size, format, args);
  if (length < 0 || uint32_t(length) >= size) {
    // The stub's wvsprintfA would have written past the buffer: a fault in the caller.
    fprintf(stderr, "Host::FormatList: text of %d bytes does not fit in %u\n", length, size);
    abort();
  }
}
