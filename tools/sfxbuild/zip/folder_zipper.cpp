/*
 * Collects the inputs into one ordered list of items, packs the files on worker threads and writes
 * each item as a local and central record in list order. Collector walks every input (stat, sorted
 * readdir, recursion) and checks each archive name once, in Add. ZipFilesAndFolders then sums the
 * file sizes for the writer, starts a PackingPool over the list and takes the results strictly by
 * index. The pool and its workers share the collector's item vector by reference, so the collector
 * is declared first and outlives the pool.
 */
#include "tools/sfxbuild/zip/folder_zipper.h"

#include <dirent.h>
#include <libdeflate.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "archive/zip_records.h"
#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/crc32_bytes.h"
#include "tools/sfxbuild/zip/cipher.h"
#include "tools/sfxbuild/zip/entry_names.h"

namespace {

// A file is read and deflated whole in memory; a larger one is zipped by a streaming zip tool
// (zip -fz, 7zz) and that archive given to create, which takes entries of any size.
constexpr uint64_t LargestEntry = UINT32_MAX;

struct Item {
  std::string path;   // on this machine
  std::string name;   // in the archive; folders end with "/"
  bool folder;
  // Taken once, at collection: st_size weighs the item in the pool's budget and is checked against
  // LargestEntry, st_mtime gives the DOS time and st_mode the external attributes.
  struct stat info;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw BuildError("'" + path + "': " + what);
}

// stat follows symbolic links, so a link to a file is packed as the file it points at.
struct stat StatOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) Fail(path, std::strerror(errno));
  return info;
}

// True only when the path is itself a link and its target resolves to a folder; a dangling link
// gives false, and StatOf then fails on it.
bool IsSymlinkToFolder(const std::string& path) {
  struct stat link, target;
  return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && stat(path.c_str(), &target) == 0 &&
         S_ISDIR(target.st_mode);
}

// Trailing slashes go first, so "dir/sub//" gives "sub" and "file" gives "file".
std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Collector {
 public:
  std::vector<Item> items;
  ZipperNotes notes;
  std::vector<FileIdentity> leaveOut;

  // A folder given with a closing "/" or as "." or ".." gets an empty prefix, so its contents land
  // at the archive's root. Otherwise the entry "base/" is added before its contents. A file named
  // directly is never held against leaveOut; only files found inside folders are.
  void AddInput(const std::string& path) {
    struct stat info = StatOf(path);
    std::string base = BaseName(path);
    if (S_ISDIR(info.st_mode)) {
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
  // Each item passes every check before it joins the list. The names_ set catches two inputs that
  // give one name, such as "a/x" and "b/x", which both give "x".
  void Add(const Item& item) {
    if (item.name.size() > MaxNameLength)
      Fail(item.path, "its name in the archive is longer than " + std::to_string(MaxNameLength) + " bytes");
    if (item.name.find('\\') != std::string::npos)
      Fail(item.path, "its name holds a backslash, which Windows would take as a folder separator");
    // A name counts as UTF-8 exactly when its bytes decode as UTF-8, matching how
    // ZipFilesAndFolders sets flag bit 11.
    if (std::vector<std::string> refusals = RefusalNotes(item.name, IsUtf8(item.name)); !refusals.empty())
      Fail(item.path, "its name " + refusals.front() + "; Windows would not take it as a file");
    if (!item.folder && uint64_t(item.info.st_size) > LargestEntry)
      Fail(item.path, "larger than 4 GiB, more than sfxbuild zips in memory; zip it with a streaming zip tool "
                      "(zip -fz, 7zz a -tzip) and give that archive");
    if (!names_.insert(item.name).second)
      Fail(item.path, "two inputs give the same name '" + item.name + "' in the archive");
    items.push_back(item);
  }

  void AddFolderContents(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> children;
    // The handle stays open while the subfolders below are walked, so one handle is open for each
    // level of depth.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) Fail(folder, std::strerror(errno));
    while (dirent* child = readdir(dir.get())) {
      std::string name = child->d_name;
      if (name != "." && name != "..") children.push_back(name);
    }
    // Sorting by bytes makes the entry order independent of readdir's order. Each folder is added
    // before its recursion, so it precedes its contents.
    std::sort(children.begin(), children.end());
    std::string base = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& child : children) {
      std::string path = base + child;
      // Links to folders are noted and never followed, so a link cycle cannot recurse without end.
      if (IsSymlinkToFolder(path)) {
        notes.skipped.push_back(path);
        continue;
      }
      struct stat info = StatOf(path);
      if (S_ISDIR(info.st_mode)) {
        Add(Item{path, prefix + child + "/", true, info});
        AddFolderContents(path, prefix + child + "/");
      } else if (S_ISREG(info.st_mode)) {
        // Comparing device and inode catches the output file under any path or hard-link name.
        if (std::find(leaveOut.begin(), leaveOut.end(), FileIdentity{info.st_dev, info.st_ino}) != leaveOut.end())
          notes.leftOut.push_back(path);
        else
          Add(Item{path, prefix + child, false, info});
      } else {
        Fail(path, "neither a file nor a folder");
      }
    }
  }

  std::set<std::string> names_;
};

// One file's entry data as a worker made it.
struct Packed {
  Bytes data;  // deflated or stored; with the encryption header in front when encrypted
  uint32_t crc = 0;
  uint64_t size = 0;
  uint16_t method = MethodStored;
  std::string error;  // why the file could not be packed
};

// Reads, checksums, deflates (keeping the plain bytes when that is not smaller) and encrypts.
Packed Pack(const Item& item, libdeflate_compressor* compressor, const std::optional<std::string>& password) {
  Packed packed;
  Bytes plain = ReadWholeFile(item.path);
  packed.size = plain.size();
  packed.crc = uint32_t(libdeflate_crc32(0, plain.data(), plain.size()));
  // The buffer is one byte smaller than the input, and libdeflate returns 0 when the output does
  // not fit. So a 1000-byte file is deflated only if it shrinks to 999 bytes or fewer. Files of 0
  // or 1 byte are always stored.
  if (plain.size() >= 2) {
    Bytes deflated(plain.size() - 1);
    size_t size = libdeflate_deflate_compress(compressor, plain.data(), plain.size(), deflated.data(), deflated.size());
    if (size > 0) {
      deflated.resize(size);
      deflated.shrink_to_fit();  // what waits to be written holds only the deflated bytes
      packed.data = std::move(deflated);
      packed.method = MethodDeflated;
    }
  }
  if (packed.method == MethodStored) packed.data = std::move(plain);
  // The header is made from the fresh cipher and the data is encrypted after it with the same
  // cipher object, matching the order the bytes are stored in.
  if (password) {
    ZipCipher cipher(*password);
    // Bit 3 stays clear, so the check byte is the CRC's high byte.
    Bytes header = MakeEncryptionHeader(cipher, uint8_t(packed.crc >> 24));
    cipher.Encrypt(packed.data.data(), packed.data.size());
    packed.data.insert(packed.data.begin(), header.begin(), header.end());
  }
  return packed;
}

// The workers and the order they hand their results over in. Items are started in order; the
// one the writer waits for is always started, others only while the bytes of started and not
// yet taken files stay within the budget.
class PackingPool {
 public:
  // One compressor per worker is allocated before any thread starts. With 8 workers the budget is
  // 128 MiB and at most 512 items may run ahead.
  PackingPool(const std::vector<Item>& items, const ZipperSettings& settings)
      : items_(items), settings_(settings), results_(items.size()), done_(items.size(), false) {
    unsigned workers = settings.workers ? settings.workers : UsableCores();
    budget_ = BudgetPerWorker * workers;
    aheadLimit_ = ItemsAheadPerWorker * workers;
    for (unsigned i = 0; i < workers; ++i) {
      Compressor compressor(libdeflate_alloc_compressor(settings.level), libdeflate_free_compressor);
      if (!compressor) throw BuildError("out of memory for the compressor");
      compressors_.push_back(std::move(compressor));
    }
    try {
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back(&PackingPool::Work, this, compressors_[i].get());
    } catch (const std::system_error& e) {
      // A throwing constructor runs no destructor, so the threads already started are joined here;
      // destroying a joinable std::thread would terminate the process.
      Stop();
      throw BuildError(std::string("cannot start the compression workers: ") + e.what());
    }
  }

  ~PackingPool() { Stop(); }

  // Waits for item `index` (taken in order, each once) and hands over its result; calls
  // `waiting` every tenth of a second while it waits.
  Packed Take(size_t index, const std::function<void()>& waiting) {
    // Setting nextToTake_ lets this item start even when the budget is full, since MayStart always
    // admits it. The lock is released around waiting so the progress callback never holds up the
    // workers.
    std::unique_lock<std::mutex> lock(mutex_);
    nextToTake_ = index;
    changed_.notify_all();
    while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return bool(done_[index]); })) {
      lock.unlock();
      waiting();
      lock.lock();
    }
    Packed packed = std::move(results_[index]);
    // The item's weight leaves inFlight_ only once it is taken, so a finished result that is not
    // yet taken still counts against the budget.
    inFlight_ -= Weight(index);
    nextToTake_ = index + 1;
    changed_.notify_all();
    return packed;
  }

 private:
  using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
  static constexpr uint64_t BudgetPerWorker = 16u << 20;
  static constexpr size_t ItemsAheadPerWorker = 64;

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  uint64_t Weight(size_t index) const { return items_[index].folder ? 0 : uint64_t(items_[index].info.st_size); }

  // Example with 4 workers (64 MiB budget): nextToTake_ is 10 and 60 MiB is in flight. An 8 MiB
  // item 12 must wait, while item 10 starts at any size. Items start strictly in order, so a
  // smaller item 13 waits behind 12.
  bool MayStart(size_t index) const {
    return index == nextToTake_ ||
           (index < nextToTake_ + aheadLimit_ && inFlight_ + Weight(index) <= budget_);
  }

  // A worker claims the next index and counts its weight under the lock, then packs without it.
  // Failures go into Packed.error, so they surface in order when the writer takes that item.
  // Folders get an empty Packed.
  void Work(libdeflate_compressor* compressor) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || nextToStart_ == items_.size() || MayStart(nextToStart_); });
      if (stopping_ || nextToStart_ == items_.size()) return;
      size_t index = nextToStart_++;
      inFlight_ += Weight(index);
      lock.unlock();
      Packed packed;
      if (!items_[index].folder) {
        try {
          packed = Pack(items_[index], compressor, settings_.password);
        } catch (const BuildError& e) {
          packed.error = e.what();
        } catch (const std::bad_alloc&) {
          packed.error = "out of memory while packing '" + items_[index].path + "'";
        } catch (const std::exception& e) {
          packed.error = "'" + items_[index].path + "': " + e.what();
        }
      }
      lock.lock();
      results_[index] = std::move(packed);
      done_[index] = true;
      changed_.notify_all();
    }
  }

  const std::vector<Item>& items_;
  const ZipperSettings& settings_;
  std::vector<Packed> results_;
  std::vector<char> done_;
  std::vector<Compressor> compressors_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t nextToStart_ = 0, nextToTake_ = 0;
  uint64_t inFlight_ = 0, budget_ = 0;
  size_t aheadLimit_ = 0;
  bool stopping_ = false;
};

}  // namespace

void ToDosTime(int64_t unixSeconds, uint16_t& dosDate, uint16_t& dosTime) {
  time_t t = time_t(unixSeconds);
  struct tm local;
  // A failed conversion or a year before 1980 gives 1980-01-01 00:00.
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
  // DOS keeps seconds in two-second steps, and a leap second 60 is capped at 59. For example,
  // 14:30:17 gives (14<<11)|(30<<5)|8 = 29640.
  dosTime = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
}

unsigned UsableCores() {
  cpu_set_t set;
  // hardware_concurrency may return 0, hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

ZipperNotes ZipFilesAndFolders(const std::vector<std::string>& inputs, const ZipperSettings& settings,
                               ZipRecordWriter& writer) {
  Collector collector;
  collector.leaveOut = settings.leaveOut;
  // Every input is collected and checked before any file is read, so a bad name fails the build
  // before any packing and the totals are known up front.
  for (const std::string& input : inputs) collector.AddInput(input);
  if (collector.items.empty()) throw BuildError("nothing to pack: the inputs hold no files or folders");
  const std::vector<Item>& items = collector.items;
  uint64_t totalBytes = 0;
  for (const Item& item : items)
    if (!item.folder) totalBytes += uint64_t(item.info.st_size);
  writer.ExpectTotals(items.size(), totalBytes);

  PackingPool pool(items, settings);
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    Packed packed = pool.Take(i, [&] { writer.ShowProgress(); });
    // Throwing here unwinds the pool, whose destructor stops and joins the workers before the
    // exception leaves.
    if (!packed.error.empty()) throw BuildError(packed.error);
    LocalRecord local{};
    CentralRecord central{};
    LocalHeader& h = local.header;
    local.name = central.name = item.name;
    ToDosTime(item.info.st_mtime, h.modDate, h.modTime);
    // Folder entries keep method stored, CRC 0, size 0 and no encryption flag.
    if (!item.folder) {
      h.crc = packed.crc;
      local.uncompressedSize = packed.size;
      h.method = packed.method;
      if (settings.password) h.flags |= ZipFlagEncrypted;
    }
    // The file system's names are UTF-8; the self-extractor converts them to the ANSI code page.
    if (!IsAscii(item.name) && IsUtf8(item.name)) h.flags |= ZipFlagUtf8;
    bool needs20 = item.folder || h.method == MethodDeflated || (h.flags & ZipFlagEncrypted);
    h.versionNeeded = needs20 ? VersionDeflatedOrEncrypted : VersionStored;

    CentralHeader& c = central.header;
    c.versionMadeBy = uint16_t(MadeOnUnix << 8 | VersionDeflatedOrEncrypted);
    c.versionNeeded = h.versionNeeded;
    c.flags = h.flags;
    c.method = h.method;
    c.modTime = h.modTime;
    c.modDate = h.modDate;
    c.crc = h.crc;
    // The Unix mode goes in the high 16 bits. A folder with mode 040755 (0x41ED) gives 0x41ED0000
    // plus DosFolderAttribute in the low bits.
    c.externalAttributes = uint32_t(item.info.st_mode & 0xFFFF) << 16 | (item.folder ? DosFolderAttribute : 0);
    writer.AddEntry(local, packed.data.data(), packed.data.size(), std::move(central));
  }
  return collector.notes;
}
