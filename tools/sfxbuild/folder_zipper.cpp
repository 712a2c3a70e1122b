/*
 * Walks the input files and folders into a sorted, checked list of items, then writes one ZIP
 * entry per item through the ZipRecordWriter. Collector finishes the whole walk first, so every
 * name, size and collision check throws BuildError before any entry is written. Each file is then
 * read, deflated with one shared compressor and optionally encrypted, and the local and central
 * headers are filled from the same values.
 */
#include "tools/sfxbuild/folder_zipper.h"

#include <dirent.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "archive/target_path.h"
#include "tools/sfxbuild/checksum.h"
#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/zip_cipher.h"

namespace {

constexpr int StrongestLevel = 12;
constexpr uint16_t MethodStored = 0, MethodDeflated = 8;
constexpr uint16_t VersionStored = 10, VersionDeflatedOrEncrypted = 20;
constexpr uint16_t MadeOnUnix = 3 << 8;
constexpr uint32_t DosFolderAttribute = 0x10;
// Sizes go into 32-bit header fields, so one byte under 4 GiB is the most an entry's input or
// stored data may take.
constexpr uint64_t LargestEntry = UINT32_MAX;

struct Item {
  std::string path;   // on this machine
  std::string name;   // in the archive; folders end with "/"
  bool folder;
  struct stat info;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw BuildError("'" + path + "': " + what);
}

struct stat StatOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) Fail(path, std::strerror(errno));
  return info;
}

bool IsSymlinkToFolder(const std::string& path) {
  struct stat link, target;
  return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && stat(path.c_str(), &target) == 0 &&
         S_ISDIR(target.st_mode);
}

std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Collector {
 public:
  std::vector<Item> items;
  ZipperNotes notes;

  void AddInput(const std::string& path) {
    struct stat info = StatOf(path);
    std::string base = BaseName(path);
    if (S_ISDIR(info.st_mode)) {
      // A folder named with a closing slash, or as . or .., gets no entry of its own. Given
      // photos/, the file photos/a.jpg is stored as a.jpg; given photos, the entries are photos/
      // and then photos/a.jpg.
      bool contentsOnly = path.back() == '/' || base == "." || base == ".." || base == "/";
      std::string prefix;
      if (!contentsOnly) {
        prefix = base + "/";
        Add(Item{path, prefix, true, info});
      }
      AddFolderContents(path, prefix);
    } else if (S_ISREG(info.st_mode)) {
      Add(Item{path, base, false, info});
    } else {
      Fail(path, "neither a file nor a folder");
    }
  }

 private:
  // Any failed check throws, so the build stops at the first bad input. names_ catches two inputs
  // that map to one archive name, such as the inputs x/f and y/f, which both become f.
  void Add(const Item& item) {
    if (item.name.size() > MaxNameLength)
      Fail(item.path, "its name in the archive is longer than " + std::to_string(MaxNameLength) + " bytes");
    if (item.name.find('\\') != std::string::npos)
      Fail(item.path, "its name holds a backslash, which Windows would take as a folder separator");
    if (!TargetPath::IsSafeName(item.name.c_str(), false))
      Fail(item.path, "its name holds a colon or names a device (CON, AUX, COM1, ...), which Windows would not take as a file");
    if (!item.folder && uint64_t(item.info.st_size) > LargestEntry)
      Fail(item.path, "larger than 4 GiB, which needs ZIP64 (not supported)");
    if (!names_.insert(item.name).second)
      Fail(item.path, "two inputs give the same name '" + item.name + "' in the archive");
    items.push_back(item);
  }

  void AddFolderContents(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> children;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) Fail(folder, std::strerror(errno));
    while (dirent* child = readdir(dir.get())) {
      std::string name = child->d_name;
      if (name != "." && name != "..") children.push_back(name);
    }
    // Sorting makes the entry order independent of readdir's order. Each folder's entry is added
    // before its contents are walked.
    std::sort(children.begin(), children.end());
    std::string base = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& child : children) {
      std::string path = base + child;
      // A link to a folder is noted and skipped rather than walked, since one pointing at its own
      // ancestor would recurse without end. Links to files pass through stat and are packed as the
      // files they point to.
      if (IsSymlinkToFolder(path)) {
        notes.skipped.push_back(path);
        continue;
      }
      struct stat info = StatOf(path);
      if (S_ISDIR(info.st_mode)) {
        Add(Item{path, prefix + child + "/", true, info});
        AddFolderContents(path, prefix + child + "/");
      } else if (S_ISREG(info.st_mode)) {
        Add(Item{path, prefix + child, false, info});
      } else {
        Fail(path, "neither a file nor a folder");
      }
    }
  }

  std::set<std::string> names_;
};

// Deflated data, or nothing when deflating does not make the data smaller.
Bytes Deflate(libdeflate_compressor* compressor, const Bytes& data) {
  // The output buffer is one byte smaller than the input, and libdeflate returns 0 when the result
  // does not fit. So a non-empty result is strictly smaller: 100 bytes that would deflate to 100
  // or more come back empty and are stored.
  if (data.size() < 2) return {};
  Bytes out(data.size() - 1);
  size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
  out.resize(size);
  return out;
}

}  // namespace

void ToDosTime(int64_t unixSeconds, uint16_t& dosDate, uint16_t& dosTime) {
  time_t t = time_t(unixSeconds);
  struct tm local;
  // tm_year counts from 1900, so below 80 is before the first DOS year and above 207 is past the
  // last. Both cases are clamped rather than wrapped into the 7-bit year field.
  if (!localtime_r(&t, &local) || local.tm_year < 80) {
    dosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
    dosTime = 0;
    return;
  }
  if (local.tm_year > 207) {
    dosDate = uint16_t((127 << 9) | (12 << 5) | 31);  // 2107-12-31 23:59:58
    dosTime = uint16_t((23 << 11) | (59 << 5) | 29);
    return;
  }
  dosDate = uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Seconds are stored halved, and min caps a leap second of 60. For example, 14:30:47 packs as
  // (14<<11)|(30<<5)|23 = 29655.
  dosTime = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
}

ZipperNotes ZipFilesAndFolders(const std::vector<std::string>& inputs, const std::optional<std::string>& password,
                               ZipRecordWriter& writer) {
  Collector collector;
  for (const std::string& input : inputs) collector.AddInput(input);
  if (collector.items.empty()) throw BuildError("nothing to pack: the inputs hold no files or folders");

  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(StrongestLevel), libdeflate_free_compressor);
  if (!compressor) throw BuildError("out of memory for the compressor");

  for (const Item& item : collector.items) {
    LocalRecord local{};
    CentralRecord central{};
    LocalHeader& h = local.header;
    local.name = central.name = item.name;
    ToDosTime(item.info.st_mtime, h.modDate, h.modTime);

    Bytes data;
    if (!item.folder) {
      Bytes plain = ReadWholeFile(item.path);
      // The CRC and uncompressed size are taken from the plain data, before deflating and
      // encrypting. Folder entries keep zeros there from value-initialisation.
      h.crc = Crc32Of(plain.data(), plain.size());
      h.uncompressedSize = uint32_t(plain.size());
      data = Deflate(compressor.get(), plain);
      h.method = data.empty() ? MethodStored : MethodDeflated;
      if (data.empty()) data = std::move(plain);
      if (password) {
        // A new cipher for each entry, so every entry's keys start from the password alone.
        ZipCipher cipher(*password);
        // Bit 3 stays clear, so the check byte is the CRC's high byte.
        Bytes header = MakeEncryptionHeader(cipher, uint8_t(h.crc >> 24));
        cipher.Encrypt(data.data(), data.size());
        // The encryption header goes in front of the encrypted data and is counted in
        // compressedSize below.
        data.insert(data.begin(), header.begin(), header.end());
        h.flags |= ZipFlagEncrypted;
      }
      if (data.size() > LargestEntry) Fail(item.path, "its data passes 4 GiB, which needs ZIP64 (not supported)");
      h.compressedSize = uint32_t(data.size());
    }
    bool needs20 = item.folder || h.method == MethodDeflated || (h.flags & ZipFlagEncrypted);
    h.versionNeeded = needs20 ? VersionDeflatedOrEncrypted : VersionStored;

    CentralHeader& c = central.header;
    c.versionMadeBy = MadeOnUnix | VersionDeflatedOrEncrypted;
    c.versionNeeded = h.versionNeeded;
    c.flags = h.flags;
    c.method = h.method;
    c.modTime = h.modTime;
    c.modDate = h.modDate;
    c.crc = h.crc;
    c.compressedSize = h.compressedSize;
    c.uncompressedSize = h.uncompressedSize;
    c.externalAttributes = uint32_t(item.info.st_mode & 0xFFFF) << 16 | (item.folder ? DosFolderAttribute : 0);
    writer.AddEntry(local, data.data(), data.size(), std::move(central));
  }
  return collector.notes;
}
