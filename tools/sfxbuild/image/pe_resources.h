#pragma once
// The resources of a PE image as a flat list, read from its resource section and written back
// as a new one. The section is a tree of three levels (type, name, language) whose leaves point
// at the data by RVA:
//
//   IMAGE_RESOURCE_DIRECTORY  16 bytes: characteristics, time, version (2+2), named count (2),
//                             id count (2); then its entries, named ones first (by name), then
//                             ids ascending
//   entry                     8 bytes: name (an id, or 0x80000000 | offset of the name) and
//                             0x80000000 | offset of a subdirectory, or the offset of a leaf
//   name                      a 16-bit length, then that many UTF-16 units, no terminator
//   IMAGE_RESOURCE_DATA_ENTRY 16 bytes: RVA of the data, size, code page, reserved
//
// Every offset is from the start of the section. WriteResourceSection lays a section out in
// that order: directories, names, leaves, then each resource's data on an 8-byte boundary.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"

// A type or name: a 16-bit id, or a name when `name` is not empty.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string name;
  bool operator==(const ResourceKey& other) const { return id == other.id && name == other.name; }
};

struct Resource {
  ResourceKey type, name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  Bytes data;
};

namespace ResourceType {
constexpr uint16_t Icon = 3;
constexpr uint16_t GroupIcon = 14;
constexpr uint16_t Version = 16;
constexpr uint16_t Manifest = 24;
}  // namespace ResourceType

// The resources of the image whose section at sectionRva holds the section's bytes `section`;
// BuildError when a directory, name or leaf lies outside it, the tree is deeper than three
// levels or loops.
std::vector<Resource> ReadResourceSection(const Bytes& section, uint32_t sectionRva);

// A resource section to be loaded at sectionRva holding the resources.
Bytes WriteResourceSection(const std::vector<Resource>& resources, uint32_t sectionRva);

// The first resource of that type (and name, when given), or null.
const Resource* FindResource(const std::vector<Resource>& resources, uint16_t type);

// UTF-8 to UTF-16 and back, for the texts of version resources; BuildError on invalid UTF-8.
std::u16string Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const std::u16string& text);
