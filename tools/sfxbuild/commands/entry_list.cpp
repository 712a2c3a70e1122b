#include "tools/sfxbuild/commands/entry_list.h"

#include "archive/entry_input.h"
#include "archive/extraction_run.h"
#include "tools/sfxbuild/commands/stub_run.h"

namespace {

EntryList* listing = nullptr;  // the list the running walk fills

void Note(uint64_t unpackedSize) {
  ListedEntry entry;
  entry.header = extractionRun.EntryHeader;
  entry.name = extractionRun.StoredName;
  entry.packedSize = entryInput.Remaining;
  entry.unpackedSize = unpackedSize;
  entry.zip64 = extractionRun.EntryDescriptorSize == Zip64DescriptorSize;
  entry.disk = extractionRun.CurrentDisk;
  listing->entries.push_back(std::move(entry));
}

// The walk's step: the entry noted, its data left to the walk, which passes over it. A folder's
// data is passed over only when the folder unpacks to nothing, as the self-extractor's step
// leaves it; other data is walked as records.
void NoteEntry(uint64_t unpackedSize, bool) {
  Note(unpackedSize);
  const ListedEntry& entry = listing->entries.back();
  const bool folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  if (folder && unpackedSize != 0) entryInput.Start(0);
}

template <typename Walk>
EntryList Listed(Walk walk) {
  EntryList list;
  listing = &list;
  struct Forget {
    ~Forget() { listing = nullptr; }
  } forget;
  StubRunOutcome outcome = walk();
  list.problem = outcome.problem;
  return list;
}

}  // namespace

EntryList ListEntries(const std::string& path, const Bytes& image, bool onDisk) {
  return Listed([&] { return WalkImage(path, image, onDisk, NoteEntry); });
}

EntryList ListSetEntries(const std::vector<std::string>& diskFolders, const std::string& programName,
                         const Bytes& program, const std::vector<SetDisk>& disks) {
  return Listed([&] { return RunOverSet(diskFolders, programName, program, disks, std::nullopt, NoteEntry); });
}
