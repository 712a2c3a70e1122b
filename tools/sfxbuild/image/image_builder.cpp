#include "tools/sfxbuild/image/image_builder.h"

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/image/image_check.h"
#include "tools/sfxbuild/image/pe_image.h"

namespace {

// The block must sit once, whole, in the raw data of one of the stub's sections.
uint64_t LocateBlock(const PeImage& stub) {
  const Bytes& bytes = stub.bytes();
  size_t count = CountMarkers(bytes, bytes.size());
  if (count == 0) throw BuildError("the stub holds no configuration block (its marker was not found)");
  if (count > 1)
    throw BuildError("the stub holds the configuration marker " + std::to_string(count) + " times; it must be unique");
  uint64_t at = FindMarker(bytes, bytes.size());
  for (const PeSection& s : stub.Sections())
    if (at >= s.rawPointer && at + SfxLayout::Size <= uint64_t(s.rawPointer) + s.rawSize) return at;
  throw BuildError("the stub's configuration block does not lie inside one of its sections");
}

// What the stub must be before a payload (in a section of its own with payloadSection) is
// appended to it; returns its block's offset.
uint64_t CheckStubImage(const PeImage& pe, bool payloadSection) {
  if (pe.HasSection(SectionName))
    throw BuildError("the stub already has a " + std::string(SectionName) + " section (is it a built self-extractor?)");
  if (payloadSection) pe.CheckRoomForSection();
  return LocateBlock(pe);
}

}  // namespace

void CheckStub(const Bytes& stub, bool payloadSection) { CheckStubImage(PeImage(stub), payloadSection); }

void BuildImage(Bytes stub, const ImageSettings& settings, const std::function<void(ZipRecordWriter&)>& fillArchive,
                OutputFile& out, ImageSummary& summary) {
  // The resources are rewritten in the stub first (the resource section is its last one), so
  // that the payload, in a section or behind the sections, follows the rewritten stub.
  CheckStubImage(PeImage(stub), settings.payloadSection);
  PeImage pe(RewriteStubResources(std::move(stub), settings.resources));
  uint64_t block = CheckStubImage(pe, settings.payloadSection);

  Bytes header = EncodeHeader(settings.header, settings.run);
  uint64_t headerStart = pe.NextRawOffset();
  uint64_t archiveStart = headerStart + header.size();
  Bytes room(archiveStart);
  out.Write(room.data(), room.size());  // the stub and the header are written last, in front
  ZipRecordWriter writer(archiveStart, out);
  fillArchive(writer);
  uint64_t payloadSize = header.size() + writer.Size();
  uint64_t imageSize = headerStart + (settings.payloadSection ? AlignUp(payloadSize, pe.FileAlignment()) : payloadSize);
  if (imageSize > LargestImage && settings.partSize == 0)
    throw BuildError("the self-extractor would be " + std::to_string(imageSize) +
                     " bytes, and Windows runs no program of 4 GiB or more: use --parts SIZE to put the archive "
                     "into parts beside it");
  if (settings.payloadSection) {
    Bytes fill(imageSize - archiveStart - writer.Size());
    out.Write(fill.data(), fill.size());
    pe.AppendSection(SectionName, header, payloadSize, SectionCharacteristics);
  } else {
    pe.AppendPayload(header);
  }

  uint32_t flags = settings.optionFlags | (writer.AnyEncrypted() ? SFX_PASSWORD : 0);
  Bytes& image = pe.bytes();
  uint8_t* config = &image[block];
  PutU32(config + SfxLayout::StoredCrc, 0);
  PutU32(config + SfxLayout::ArchiveStart, uint32_t(archiveStart));
  PutU32(config + SfxLayout::HeaderStart, uint32_t(headerStart));
  // The end record of a set of parts may lie beyond the program file: it is not looked for.
  PutU32(config + SfxLayout::EndRecordOffset, settings.partSize ? 0 : uint32_t(writer.EndRecordOffset()));
  PutU32(config + SfxLayout::PartSize, uint32_t(settings.partSize));
  if (settings.partSize && settings.partSize <= archiveStart)
    throw BuildError("a part of " + std::to_string(settings.partSize) + " bytes does not hold the program and its "
                     "header (" + std::to_string(archiveStart) + " bytes)");
  PutU32(config + SfxLayout::TotalUncompressed, uint32_t(writer.TotalUncompressed()));
  PutU32(config + SfxLayout::TotalHigh, uint32_t(writer.TotalUncompressed() >> 32));
  PutU32(config + SfxLayout::OptionFlags, flags);
  PutU32(config + SfxLayout::EntryPointRva, pe.EntryPoint());
  PutU16(config + SfxLayout::CompleteMark, settings.complete ? CompleteMarkValue : 0);

  uint32_t crc = 0;
  if (settings.protect) {
    crc = ProtectedRangeCrc(image, block, archiveStart, (flags & SFX_CRC_AFTER_HEADERS) != 0);
    PutU32(config + SfxLayout::StoredCrc, crc);
  }

  summary.headerStart = headerStart;
  summary.archiveStart = archiveStart;
  summary.endRecordOffset = writer.EndRecordOffset();
  summary.size = imageSize;
  summary.optionFlags = flags;
  summary.storedCrc = crc;
  summary.totalUncompressed = writer.TotalUncompressed();
  summary.entries = writer.EntryCount();
  summary.names = writer.EntryNames();
  summary.utf8Names = writer.EntryUtf8Flags();
  out.WriteAt(0, image.data(), image.size());
}
