/*
 * Builds, edits and inspects the resources of a self-extractor stub: a version resource, an icon
 * group with its icons, and the manifest's execution level. RewriteStubResources reads the
 * existing section through ReadResourceSection and replaces the chosen entries in the flat list.
 * It then writes a new section at the same RVA and patches the PE headers to match, which requires
 * the resource section to be the file's last. DescribeStub reads the same data back without
 * changing anything. It walks the version tree with VersionReader, pairs group-icon entries with
 * their icons, and reports failures as text instead of throwing.
 */
#include "tools/sfxbuild/image/stub_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/sfxbuild/base/bit_names.h"
#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/image/pe_image.h"
#include "tools/sfxbuild/image/pe_resources.h"

namespace {

// ---- The version resource ------------------------------------------------------------------
//
// A tree of nodes, each starting on a 4-byte boundary:
//   wLength (2)       bytes of the node with its children, without the padding behind it
//   wValueLength (2)  bytes of the value (type 0), or UTF-16 units with the terminator (type 1)
//   wType (2)         0 binary, 1 text
//   szKey             UTF-16, NUL-terminated; padding to 4; the value; padding to 4; children
//
//   VS_VERSION_INFO   value VS_FIXEDFILEINFO (52 bytes)
//     StringFileInfo
//       040904B0      U.S. English, UTF-16: one node per text
//     VarFileInfo
//       Translation   value 0x0409, 0x04B0

constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;
// These are the byte size of VS_FIXEDFILEINFO and the file OS and file type values written into
// it.
constexpr uint32_t FixedInfoSize = 52;
constexpr uint32_t VosNtWindows32 = 0x00040004;
constexpr uint32_t VftApp = 1;
constexpr uint16_t LanguageUsEnglish = 0x0409, CodePageUtf16 = 1200;
// The key encodes the same language and code page that the Translation value carries.
const char StringTableKey[] = "040904B0";

void Pad4(Bytes& out) { out.resize(AlignUp(out.size(), 4), 0); }

// Each unit is written little-endian, followed by a two-byte terminator, so an empty text yields
// two zero bytes.
void AppendUtf16(Bytes& out, const std::u16string& text) {
  for (char16_t unit : text) {
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// Key, value and children are each placed on 4-byte boundaries. The length at offset 0 is the
// total size so far, so the last child's trailing padding is never counted. The caller supplies
// valueLength because its unit depends on the type.
Bytes Node(const std::string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
           const std::vector<Bytes>& children = {}) {
  Bytes out(6, 0);
  AppendUtf16(out, Utf16FromUtf8(key));
  Pad4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  PutU16(&out[0], uint16_t(out.size()));
  PutU16(&out[2], valueLength);
  PutU16(&out[4], type);
  return out;
}

// Example: the text 2.1 gives three units plus the terminator, so valueLength is 4 and the value
// takes 8 bytes.
Bytes TextNode(const std::string& key, const std::string& text) {
  std::u16string units = Utf16FromUtf8(text);
  Bytes value;
  AppendUtf16(value, units);
  return Node(key, value, uint16_t(units.size() + 1), 1);
}

Bytes VersionResource(const VersionTexts& texts) {
  uint16_t v[4];
  // Example: 2.1 yields 2, 1, 0, 0, so both version pairs become 0x00020001 and 0x00000000.
  ParseVersionNumbers(texts.productVersion, v);
  Bytes fixed(FixedInfoSize, 0);
  PutU32(&fixed[0], FixedInfoSignature);
  PutU32(&fixed[4], 0x00010000);                  // structure version 1.0
  for (int at : {8, 16}) {                        // file version, then product version
    PutU32(&fixed[at], uint32_t(v[0]) << 16 | v[1]);
    PutU32(&fixed[at + 4], uint32_t(v[2]) << 16 | v[3]);
  }
  PutU32(&fixed[24], 0x3F);                       // every VS_FF_ flag is meaningful; none set
  // Offsets 32 and 36 hold the file OS and the file type; the flags, subtype and date stay zero.
  PutU32(&fixed[32], VosNtWindows32);
  PutU32(&fixed[36], VftApp);

  std::vector<Bytes> strings;
  auto add = [&](const char* key, const std::string& text) {
    // An empty text is left out of the table instead of being written as an empty string.
    if (!text.empty()) strings.push_back(TextNode(key, text));
  };
  add("CompanyName", texts.company);
  add("FileDescription", texts.fileDescription);
  add("FileVersion", texts.productVersion);
  add("LegalCopyright", texts.copyright);
  add("ProductName", texts.productName);
  add("ProductVersion", texts.productVersion);
  Bytes table = Node(StringTableKey, {}, 0, 1, strings);
  Bytes translation(4);
  PutU16(&translation[0], LanguageUsEnglish);
  PutU16(&translation[2], CodePageUtf16);
  return Node("VS_VERSION_INFO", fixed, FixedInfoSize, 0,
              {Node("StringFileInfo", {}, 0, 1, {table}),
               Node("VarFileInfo", {}, 0, 1, {Node("Translation", translation, 4, 0)})});
}

// Reads the nodes back: texts of every string table, and the fixed versions.
struct VersionReader {
  const Bytes& data;
  StubDescription& out;

  // Reads a NUL-terminated UTF-16 key starting at `at` and leaves `at` just past the terminator; a
  // key that reaches end without a terminator is an error.
  std::string Key(size_t& at, size_t end) const {
    std::u16string key;
    for (; at + 2 <= end; at += 2) {
      char16_t unit = char16_t(GetU16(&data[at]));
      if (unit == 0) {
        at += 2;
        return Utf8FromUtf16(key);
      }
      key += unit;
    }
    throw BuildError("unterminated key");
  }

  void Walk(size_t at, size_t end, int depth) {
    while (at + 6 <= end) {
      size_t length = GetU16(&data[at]), valueLength = GetU16(&data[at + 2]), type = GetU16(&data[at + 4]);
      // A length under 6 could not hold the node header and would keep `at` from advancing; the
      // depth limit bounds the recursion.
      if (length < 6 || at + length > end || depth > 4) throw BuildError("a node runs past its parent");
      size_t p = at + 6;
      std::string key = Key(p, at + length);
      p = AlignUp(p, 4);
      // Text values count UTF-16 units and binary values count bytes, so a text valueLength of 4
      // means 8 bytes.
      size_t valueBytes = type == 1 ? 2 * valueLength : valueLength;
      if (p + valueBytes > at + length) throw BuildError("a value runs past its node");
      // Only the root node's value is read as VS_FIXEDFILEINFO, and only when it is long enough
      // and starts with the signature.
      if (depth == 0 && valueBytes >= FixedInfoSize && GetU32(&data[p]) == FixedInfoSignature) {
        out.fixedFileVersion = Dotted(GetU32(&data[p + 8]), GetU32(&data[p + 12]));
        out.fixedProductVersion = Dotted(GetU32(&data[p + 16]), GetU32(&data[p + 20]));
      }
      // Depth 3 is a string node (root, StringFileInfo, table, string). The terminator unit is
      // dropped, so a valueLength of 0 or 1 gives an empty text.
      if (depth == 3 && type == 1) {
        std::u16string text;
        for (size_t i = 0; i + 1 < valueLength; ++i) text += char16_t(GetU16(&data[p + 2 * i]));
        out.versionStrings.emplace_back(key, Utf8FromUtf16(text));
      }
      // Children start after the value, aligned to 4; the next sibling starts after this node's
      // length, also aligned to 4.
      Walk(AlignUp(p + valueBytes, 4), at + length, depth + 1);
      at = AlignUp(at + length, 4);
    }
  }

  static std::string Dotted(uint32_t high, uint32_t low) {
    char text[32];
    // Example: 0x00020001 and 0x00000007 give 2.1.0.7.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    return text;
  }
};

// ---- The icon ------------------------------------------------------------------------------
//
//   .ico file             ICONDIR: reserved 0 (2), type 1 (2), count (2); then count entries of
//                         16 bytes: width, height (0 = 256), colours, reserved, planes (2),
//                         bits (2), bytes (4), file offset of the image (4)
//   RT_GROUP_ICON         the same ICONDIR, then count entries of 14 bytes: the first 12 bytes
//                         of the file's entry and the id (2) of the RT_ICON holding the image
//   RT_ICON               one per image: the image's bytes as in the file

constexpr uint32_t IconDirSize = 6, FileEntrySize = 16, GroupEntrySize = 14;
// A PNG image starts with these 8 bytes; any other image must start with a BITMAPINFOHEADER, whose
// first field is its own size, 40.
const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t BitmapInfoHeaderSize = 40;

// ---- The manifest --------------------------------------------------------------------------

// The value of attribute `name` of the first element `element` of the text, with its place.
bool FindAttribute(const std::string& text, const std::string& element, const std::string& name, size_t& start,
                   size_t& end) {
  // The attribute is searched only inside the first tag that opens with this element text, up to
  // that tag's first '>'. It must follow a single space and use double quotes. start and end
  // bracket the value without its quotes.
  size_t open = text.find("<" + element);
  if (open == std::string::npos) return false;
  size_t close = text.find('>', open);
  size_t at = text.find(" " + name + "=\"", open);
  if (at == std::string::npos || at > close) return false;
  start = at + name.size() + 3;
  end = text.find('"', start);
  return end != std::string::npos && end < close;
}

// ---- The sections --------------------------------------------------------------------------

uint32_t ResourceTableField(const Bytes& image, uint32_t pe) {
  // The resource data directory sits at different offsets in PE32 and PE32+ optional headers,
  // which are told apart by the headers' size.
  return pe + (PeHeadersSize(image, pe) == PeField::HeadersSize64 ? PeField::ResourceTable64 : PeField::ResourceTable);
}

}  // namespace

void ParseVersionNumbers(const std::string& text, uint16_t (&parts)[4]) {
  std::fill(std::begin(parts), std::end(parts), 0);
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t digits = 0;
    unsigned long value = 0;
    // At most 6 digits are read per part, so value cannot overflow before the 65535 check; e.g.
    // 1234567 reads as 123456 and is rejected.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      value = value * 10 + unsigned(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || value > 65535)
      throw BuildError("--product-version takes a version such as 2.1 or 2.1.0.7 (up to four numbers from 0 to "
                       "65535, text may follow), not '" + text + "'");
    parts[i] = uint16_t(value);
    if (at + 1 >= text.size() || text[at] != '.' || text[at + 1] < '0' || text[at + 1] > '9') break;
    ++at;
  }
}

std::vector<IconImage> ParseIconFile(const Bytes& file, const std::string& path) {
  auto bad = [&](const std::string& why) { return BuildError("'" + path + "' is not a usable icon file: " + why); };
  if (file.size() < IconDirSize || GetU16(&file[0]) != 0 || GetU16(&file[2]) != 1)
    throw bad("it does not start with an icon directory (reserved 0, type 1)");
  unsigned count = GetU16(&file[4]);
  if (count == 0) throw bad("it holds no image");
  // The bound is computed in 64 bits, so a large count cannot wrap around.
  if (IconDirSize + uint64_t(count) * FileEntrySize > file.size())
    throw bad("its directory of " + std::to_string(count) + " images runs past the end of the file");
  std::vector<IconImage> images;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* e = &file[IconDirSize + i * FileEntrySize];
    uint32_t size = GetU32(e + 8), offset = GetU32(e + 12);
    std::string which = "image " + std::to_string(i + 1);
    if (size == 0 || uint64_t(offset) + size > file.size())
      throw bad(which + " (" + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                ") lies outside the file");
    // A stored width or height of 0 means 256; bits and planes come from entry offsets 6 and 4,
    // and colours from byte 2.
    IconImage image{e[0] ? e[0] : 256u, e[1] ? e[1] : 256u, GetU16(e + 6), e[2], GetU16(e + 4),
                    Bytes(file.begin() + offset, file.begin() + offset + size), false};
    image.png = size >= 8 && std::memcmp(&file[offset], PngSignature, 8) == 0;
    if (!image.png && (size < BitmapInfoHeaderSize || GetU32(&file[offset]) != BitmapInfoHeaderSize))
      throw bad(which + " is neither a PNG nor a bitmap (BITMAPINFOHEADER)");
    images.push_back(std::move(image));
  }
  return images;
}

Bytes RewriteStubResources(Bytes stub, const StubResourceSettings& settings) {
  // When no change is requested, the stub is returned untouched, headers included.
  if (!settings.version && !settings.icon && !settings.admin) return stub;
  PeImage pe(std::move(stub));
  Bytes& bytes = pe.bytes();
  uint32_t field = ResourceTableField(bytes, pe.PeOffset());
  uint32_t rva = GetU32(&bytes[field]);
  // The section holding the resource table's RVA is measured by the larger of its virtual and raw
  // sizes.
  auto section = std::find_if(pe.Sections().begin(), pe.Sections().end(), [&](const PeSection& s) {
    return rva >= s.virtualAddress && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize);
  });
  // A stub without resources passes through unchanged unless settings.required asks for them.
  if ((rva == 0 || section == pe.Sections().end()) && !settings.required) return std::move(bytes);
  if (rva == 0 || section == pe.Sections().end()) throw BuildError("the stub has no resources (no icon, manifest or version)");
  if (section->virtualAddress != rva) throw BuildError("the stub's resources do not start its resource section");
  // The rewritten section can change size, so no section may follow it, either in memory or in the
  // file.
  for (const PeSection& s : pe.Sections())
    if (s.virtualAddress > section->virtualAddress || (s.rawSize && s.rawPointer > section->rawPointer))
      throw BuildError("the stub's resource section is followed by '" + s.name +
                       "'; the builder rewrites resources only in a last section");
  // Only the smaller of the raw and virtual sizes is read, leaving out file padding and bytes that
  // are never loaded.
  Bytes old(bytes.begin() + section->rawPointer,
            bytes.begin() + section->rawPointer + std::min(section->rawSize, section->virtualSize));
  std::vector<Resource> resources = ReadResourceSection(old, rva);

  // Removes every resource of an id type, across all names and languages. This invalidates
  // pointers into resources, so each FindResource result is used before the drop that follows it.
  auto drop = [&](uint16_t type) {
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const Resource& r) { return r.type.name.empty() && r.type.id == type; }),
                    resources.end());
  };
  const Resource* group = FindResource(resources, ResourceType::GroupIcon);
  // New icons and a new version use the existing group icon's language, and the group keeps its
  // name; without a group, language 0 and name id 1 are used.
  uint16_t language = group ? group->language : 0;
  ResourceKey groupName = group ? group->name : ResourceKey{1, {}};
  if (settings.version) {
    const Resource* version = FindResource(resources, ResourceType::Version);
    // The version is always written as name id 1 with code page 0, in the old version's language
    // when one existed.
    Resource fresh{{ResourceType::Version, {}}, {1, {}}, version ? version->language : language, 0,
                   VersionResource(*settings.version)};
    drop(ResourceType::Version);
    resources.push_back(std::move(fresh));
  }
  if (settings.icon) {
    std::vector<IconImage> images = ParseIconFile(*settings.icon, settings.iconPath);
    drop(ResourceType::Icon);
    drop(ResourceType::GroupIcon);
    Bytes directory(IconDirSize);
    PutU16(&directory[2], 1);
    PutU16(&directory[4], uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
      // Each group entry copies the first 12 bytes of the file's own directory entry and adds the
      // icon's id; icons are numbered from 1 in file order.
      const uint8_t* e = &(*settings.icon)[IconDirSize + i * FileEntrySize];
      directory.insert(directory.end(), e, e + 12);
      directory.push_back(uint8_t(i + 1));
      directory.push_back(uint8_t((i + 1) >> 8));
      resources.push_back({{ResourceType::Icon, {}}, {uint16_t(i + 1), {}}, language, 0, images[i].data});
    }
    resources.push_back({{ResourceType::GroupIcon, {}}, groupName, language, 0, directory});
  }
  if (settings.admin) {
    auto manifest = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
      return r.type.name.empty() && r.type.id == ResourceType::Manifest;
    });
    // Without a manifest the text is empty, so the attribute is not found and the build fails
    // before manifest is dereferenced.
    std::string text = manifest == resources.end() ? "" : std::string(manifest->data.begin(), manifest->data.end());
    size_t start, end;
    if (!FindAttribute(text, "requestedExecutionLevel", "level", start, end))
      throw BuildError("the stub's manifest names no execution level to raise for --admin");
    // Only the level value is replaced; the rest of the manifest text stays as it was.
    text.replace(start, end - start, "requireAdministrator");
    manifest->data.assign(text.begin(), text.end());
  }

  Bytes fresh = WriteResourceSection(resources, rva);
  // Example: a 0x1234-byte section with file alignment 0x200 gets raw size 0x1400. At RVA 0x5000
  // with section alignment 0x1000, SizeOfImage becomes 0x7000.
  uint32_t rawSize = uint32_t(AlignUp(fresh.size(), pe.FileAlignment()));
  uint32_t sectionAlignment = GetU32(&bytes[pe.PeOffset() + PeField::SectionAlignment]);
  uint32_t entry = pe.PeOffset() + PeHeadersSize(bytes, pe.PeOffset()) +
                   uint32_t(section - pe.Sections().begin()) * SectionField::EntrySize;
  uint32_t oldRaw = section->rawSize, rawPointer = section->rawPointer;
  PutU32(&bytes[entry + SectionField::VirtualSize], uint32_t(fresh.size()));
  PutU32(&bytes[entry + SectionField::SizeOfRawData], rawSize);
  PutU32(&bytes[field + 4], uint32_t(fresh.size()));
  PutU32(&bytes[pe.PeOffset() + PeField::SizeOfImage], uint32_t(AlignUp(rva + fresh.size(), sectionAlignment)));
  uint32_t initialised = pe.PeOffset() + PeField::SizeOfInitializedData;
  // SizeOfInitializedData changes by the difference between the new and old raw sizes.
  PutU32(&bytes[initialised], GetU32(&bytes[initialised]) - oldRaw + rawSize);
  // The header checksum no longer matches the changed bytes, so it is zeroed.
  PutU32(&bytes[pe.PeOffset() + PeField::CheckSum], 0);
  // The file is cut at the section's raw start, so anything stored after its old raw data is
  // dropped; the new data is then padded to rawSize with zeros.
  bytes.resize(rawPointer);
  bytes.insert(bytes.end(), fresh.begin(), fresh.end());
  bytes.resize(rawPointer + rawSize, 0);
  return std::move(bytes);
}

StubDescription DescribeStub(const Bytes& image) {
  StubDescription out;
  std::optional<PeHeaders> pe = PeHeaders::Of(image);
  if (!pe) {
    out.problem = "the PE headers are cut off";
    return out;
  }
  out.dllCharacteristics = pe->DllCharacteristics();
  uint32_t rva = pe->DirectoryAddress(PeLayout::ResourceDirectory), size = pe->DirectorySize(PeLayout::ResourceDirectory);
  // A stub without a resource directory is described without reporting a problem.
  if (rva == 0) return out;
  for (const PeSection& section : pe->Sections()) {
    uint32_t raw = section.rawPointer;
    // Only a section that starts exactly at the directory's RVA is used, and the directory size
    // from the header sets how many bytes are read.
    if (section.virtualAddress != rva) continue;
    if (uint64_t(raw) + size > image.size()) {
      out.problem = "the resource section runs past the end of the file";
      return out;
    }
    try {
      std::vector<Resource> resources = ReadResourceSection(Bytes(image.begin() + raw, image.begin() + raw + size), rva);
      if (const Resource* version = FindResource(resources, ResourceType::Version))
        VersionReader{version->data, out}.Walk(0, version->data.size(), 0);
      if (const Resource* manifest = FindResource(resources, ResourceType::Manifest)) {
        std::string text(manifest->data.begin(), manifest->data.end());
        size_t start, end;
        if (FindAttribute(text, "assemblyIdentity", "processorArchitecture", start, end))
          out.manifestArchitecture = text.substr(start, end - start);
        if (FindAttribute(text, "requestedExecutionLevel", "level", start, end))
          out.executionLevel = text.substr(start, end - start);
      }
      if (const Resource* group = FindResource(resources, ResourceType::GroupIcon)) {
        const Bytes& d = group->data;
        // A group shorter than its header counts no images, and entries that would run past the
        // data end the loop.
        unsigned images = d.size() >= IconDirSize ? GetU16(&d[4]) : 0;
        for (unsigned i = 0; i < images && IconDirSize + (i + 1) * GroupEntrySize <= d.size(); ++i) {
          const uint8_t* e = &d[IconDirSize + i * GroupEntrySize];
          uint16_t id = GetU16(e + 12);
          // Every icon resource with that id is listed, so the same id in several languages gives
          // several entries.
          for (const Resource& r : resources)
            if (r.type.name.empty() && r.type.id == ResourceType::Icon && r.name.name.empty() && r.name.id == id) {
              bool png = r.data.size() >= 8 && std::memcmp(r.data.data(), PngSignature, 8) == 0;
              out.icons.push_back({e[0] ? e[0] : 256u, e[1] ? e[1] : 256u, GetU16(e + 6), e[2], GetU16(e + 4), r.data, png});
            }
        }
      }
    } catch (const BuildError& error) {
      // Any BuildError from reading the section or walking the version becomes the problem, and
      // whatever was already filled in is kept.
      out.problem = std::string("the resources are unreadable: ") + error.what();
    }
    return out;
  }
  out.problem = "no section starts at the resources' address";
  return out;
}

std::string DllCharacteristicNames(uint16_t flags) {
  static const BitName names[] = {{DllFlag::HighEntropyVa, "HIGH_ENTROPY_VA"},
                                   {DllFlag::DynamicBase, "DYNAMIC_BASE"},
                                   {DllFlag::NxCompat, "NX_COMPAT"},
                                   {DllFlag::TerminalServerAware, "TERMINAL_SERVER_AWARE"}};
  // Only these four flags have names here.
  return BitNames(flags, names, 4);
}
