// tvxdriver: drives as a program of the prefix sees them, and changing the disk in one.
//
// Wine's mount manager keeps, for each drive it has defined, the folder behind it, its type and
// its volume label (read from the file .windows-label at the folder's root when the drive is
// defined). Re-pointing the drive's link in the prefix's dosdevices from outside changes the
// files a program sees, but not the label. `mountdrive` asks the mount manager to define the
// drive again, the request Wine's own configuration tool sends: link, type and label then
// change together, as when a person puts another disk into the drive.
#include "driver.h"

#include <cstddef>

namespace driver {

namespace {

// Wine's own requests to the mount manager (its include/ddk/mountmgr.h).
const DWORD kDefineUnixDrive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
const DWORD kQueryUnixDrive = CTL_CODE('m', 33, METHOD_BUFFERED, FILE_READ_ACCESS);

struct UnixDrive {
  ULONG size;
  ULONG type;      // DRIVE_REMOVABLE, DRIVE_FIXED, ...; DRIVE_NO_ROOT_DIR removes the drive
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;  // from the start of the request: the folder, a Unix path
  USHORT deviceOffset;
  USHORT labelOffset;
};
static_assert(sizeof(UnixDrive) == 32, "the mount manager's layout");

struct TypeName {
  const char* name;
  UINT type;
};

const TypeName kTypes[] = {{"unknown", DRIVE_UNKNOWN}, {"none", DRIVE_NO_ROOT_DIR},
                           {"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED},
                           {"remote", DRIVE_REMOTE},   {"cdrom", DRIVE_CDROM},
                           {"ramdisk", DRIVE_RAMDISK}};

const char* TypeText(UINT type) {
  for (const TypeName& entry : kTypes)
    if (entry.type == type) return entry.name;
  return "unknown";
}

bool LetterArgument(Command& command, size_t index, char* letter) {
  if (index >= command.words.size() || command.words[index].empty()) return command.Usage("a drive letter is missing");
  char c = command.words[index][0];
  if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  if (c < 'A' || c > 'Z' || (command.words[index].size() > 1 && command.words[index].substr(1) != ":"))
    return command.Usage("not a drive letter: " + command.words[index]);
  *letter = c;
  return true;
}

HANDLE MountManager() {
  return CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string Failure(const char* what) {
  char text[96];
  wsprintfA(text, "%s failed (%lu)", what, GetLastError());
  return text;
}

}  // namespace

// mountdrive LETTER UNIXFOLDER [--type removable|fixed|cdrom|...]: defines the drive anew over
// the folder (type removable by default; drive A: or B: is then a floppy drive).
// mountdrive LETTER --remove: takes the drive away.
bool CommandMountDrive(Command& command) {
  char letter = 0;
  if (!LetterArgument(command, 1, &letter)) return false;
  bool remove = command.Has("--remove");
  if (command.words.size() != (remove ? 2u : 3u))
    return command.Usage("mountdrive LETTER UNIXFOLDER [--type T] | mountdrive LETTER --remove");
  UINT type = DRIVE_NO_ROOT_DIR;
  if (!remove) {
    std::string name = command.Option("--type", "removable");
    type = DRIVE_UNKNOWN;
    for (const TypeName& entry : kTypes)
      if (name == entry.name) type = entry.type;
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) return command.Usage("no such drive type: " + name);
  }
  std::string folder = remove ? std::string() : command.words[2];
  std::vector<char> request(sizeof(UnixDrive) + folder.size() + 1, 0);
  UnixDrive* drive = reinterpret_cast<UnixDrive*>(request.data());
  drive->size = (ULONG)request.size();
  drive->type = type;
  drive->letter = (WCHAR)(letter - 'A' + 'a');
  if (!remove) {
    drive->mountPointOffset = sizeof(UnixDrive);
    CopyMemory(request.data() + sizeof(UnixDrive), folder.c_str(), folder.size() + 1);
  }
  HANDLE manager = MountManager();
  if (manager == INVALID_HANDLE_VALUE) return command.Fail(Failure("opening the mount manager"));
  DWORD returned = 0;
  BOOL done = DeviceIoControl(manager, kDefineUnixDrive, request.data(), (DWORD)request.size(), nullptr, 0,
                              &returned, nullptr);
  std::string why = done ? std::string() : Failure("defining the drive");
  CloseHandle(manager);
  if (!done) return command.Fail(why);
  Line("mounted").Add("drive", std::string(1, letter) + ":").Add("type", TypeText(type)).Add("folder", folder).Print();
  return true;
}

// drive LETTER: what a program of the prefix sees of the drive: its type (GetDriveTypeA), its
// volume label (GetVolumeInformationA, "label" only when the call succeeds) and the folder the
// mount manager holds for it.
bool CommandDrive(Command& command) {
  char letter = 0;
  if (!LetterArgument(command, 1, &letter)) return false;
  if (command.words.size() != 2) return command.Usage("drive LETTER");
  char root[4] = {letter, ':', '\\', 0};
  Line line("drive");
  line.Add("drive", std::string(1, letter) + ":").Add("type", TypeText(GetDriveTypeA(root)));
  char label[MAX_PATH + 1] = {0};
  if (GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0))
    line.Add("label", label);
  else
    line.Number("labelerror", GetLastError());
  HANDLE manager = MountManager();
  if (manager != INVALID_HANDLE_VALUE) {
    union {
      UnixDrive drive;
      char bytes[2048];
    } buffer;
    ZeroMemory(&buffer, sizeof buffer);
    buffer.drive.letter = (WCHAR)(letter - 'A' + 'a');
    DWORD returned = 0;
    if (DeviceIoControl(manager, kQueryUnixDrive, &buffer, sizeof(UnixDrive), &buffer, sizeof buffer, &returned,
                        nullptr) &&
        buffer.drive.mountPointOffset && buffer.drive.mountPointOffset < sizeof buffer) {
      buffer.bytes[sizeof buffer - 1] = 0;
      line.Add("folder", std::string(buffer.bytes + buffer.drive.mountPointOffset));
    }
    CloseHandle(manager);
  }
  line.Print();
  return true;
}

}  // namespace driver
