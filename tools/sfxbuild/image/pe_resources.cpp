/*
 * Converts a PE resource section into a flat list of resources and back, and converts between
 * UTF-8 and UTF-16 for version texts. Reader walks the three-level directory tree recursively from
 * offset 0. It carries a partly filled Resource down each branch and appends a copy at every data
 * leaf. Writer regroups the list into nested maps sorted the way the format requires. It sizes
 * each area first, then fills directories, names and leaves in place and appends the data behind
 * them. Both sides take the section's own load RVA, because leaves hold data addresses as RVAs.
 */
#include "tools/sfxbuild/image/pe_resources.h"

#include <algorithm>
#include <map>

#include "tools/sfxbuild/base/build_error.h"

namespace {

// These are the byte sizes of a directory header, one entry and one data leaf; the high bit marks
// a named key or a subdirectory target.
constexpr uint32_t DirectorySize = 16, EntrySize = 8, LeafSize = 16;
constexpr uint32_t HighBit = 0x80000000;
constexpr uint32_t DataAlignment = 8;

// out collects leaves in tree order, and directories counts every directory visited, so a tree
// that loops back on itself ends in an error instead of recursing forever.
struct Reader {
  const Bytes& section;
  uint32_t rva;
  std::vector<Resource> out;
  int directories = 0;

  const uint8_t* At(uint32_t offset, uint32_t size) const {
    // The sum is formed in 64 bits, so an offset near the top of the 32-bit range cannot wrap
    // around and pass the check.
    if (uint64_t(offset) + size > section.size()) throw BuildError("the stub's resource section is damaged (an offset points outside it)");
    return &section[offset];
  }

  ResourceKey Key(uint32_t raw) const {
    ResourceKey key;
    // Without the high bit, the low 16 bits are the id; with it, the remaining bits are the offset
    // of a length-prefixed UTF-16 name.
    if (!(raw & HighBit)) {
      key.id = uint16_t(raw);
      return key;
    }
    uint32_t offset = raw & ~HighBit;
    uint16_t length = GetU16(At(offset, 2));
    const uint8_t* units = At(offset + 2, 2u * length);
    for (uint16_t i = 0; i < length; ++i) key.name += char16_t(GetU16(units + 2 * i));
    return key;
  }

  // path is taken by value, so setting this level's key for one entry never leaks into a branch
  // already walked by the caller.
  void Directory(uint32_t offset, int level, Resource path) {
    // Three levels, and every directory once: a loop or a deeper tree is damage.
    if (level > 2 || ++directories > 4096) throw BuildError("the stub's resource section is damaged (its tree is too deep)");
    const uint8_t* head = At(offset, DirectorySize);
    uint32_t count = uint32_t(GetU16(head + 12)) + GetU16(head + 14);
    const uint8_t* entries = At(offset + DirectorySize, count * EntrySize);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t name = GetU32(entries + i * EntrySize), target = GetU32(entries + i * EntrySize + 4);
      if (level == 0) path.type = Key(name);
      else if (level == 1) path.name = Key(name);
      else path.language = uint16_t(name);
      if (target & HighBit) {
        Directory(target & ~HighBit, level + 1, path);
        continue;
      }
      if (level != 2) throw BuildError("the stub's resource section is damaged (a leaf above the language level)");
      const uint8_t* leaf = At(target, LeafSize);
      uint32_t dataRva = GetU32(leaf), size = GetU32(leaf + 4);
      // The leaf's RVA becomes a section offset by subtracting the section RVA, and At then bounds
      // the data's end; e.g. section RVA 0x5000 and data RVA 0x5120 give offset 0x120.
      if (dataRva < rva) throw BuildError("the stub's resource data lies outside its resource section");
      const uint8_t* data = At(dataRva - rva, size);
      path.codePage = GetU32(leaf + 8);
      path.data.assign(data, data + size);
      out.push_back(path);
    }
  }
};

// Named keys first, ordered by name, then ids ascending: the order a lookup expects.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  // A named key sorts before any id key; two named keys compare by UTF-16 units, and two ids
  // compare numerically.
  if (a.name.empty() != b.name.empty()) return !a.name.empty();
  return a.name.empty() ? a.id < b.id : a.name < b.name;
}

struct KeyOrder {
  bool operator()(const ResourceKey& a, const ResourceKey& b) const { return KeyLess(a, b); }
};

using LanguageLevel = std::map<uint16_t, const Resource*>;
using NameLevel = std::map<ResourceKey, LanguageLevel, KeyOrder>;
using TypeLevel = std::map<ResourceKey, NameLevel, KeyOrder>;

uint32_t DirectoryBytes(size_t entries) { return DirectorySize + uint32_t(entries) * EntrySize; }

class Writer {
 public:
  Writer(const std::vector<Resource>& resources, uint32_t rva) : rva_(rva) {
    // A later resource with the same type, name and language replaces the earlier one; the tree
    // points into resources, which must outlive the Writer.
    for (const Resource& r : resources) tree_[r.type][r.name][r.language] = &r;
  }

  Bytes Write() {
    // Sizes first: directories, then names, then leaves, then data.
    uint32_t directories = DirectoryBytes(tree_.size());
    size_t leaves = 0;
    for (auto& type : tree_) {
      directories += DirectoryBytes(type.second.size());
      for (auto& name : type.second) {
        directories += DirectoryBytes(name.second.size());
        leaves += name.second.size();
      }
    }
    uint32_t names = 0;
    for (auto& type : tree_) {
      names += NameBytes(type.first);
      for (auto& name : type.second) names += NameBytes(name.first);
    }
    // Example: one resource with an id type, an id name and one language needs three directories
    // of 24 bytes each, so names start at 72, leaves at 72 and data at AlignUp(88, 8) = 88.
    nextDirectory_ = 0;
    nextName_ = directories;
    nextLeaf_ = uint32_t(AlignUp(directories + names, 4));
    nextData_ = uint32_t(AlignUp(nextLeaf_ + leaves * LeafSize, DataAlignment));
    // The buffer is zero-filled up to the data area so every directory, name and leaf write lands
    // inside it; Leaf then grows it with the data.
    out_.assign(nextData_, 0);

    uint32_t root = Directory(tree_.size(), CountNamed(tree_));
    size_t i = 0;
    for (auto& type : tree_) {
      // Directories are allocated depth-first in map order: the root, then each type's name
      // directory, each followed by its language directories.
      uint32_t names = Directory(type.second.size(), CountNamed(type.second));
      Entry(root, i++, type.first, names | HighBit);
      size_t j = 0;
      for (auto& name : type.second) {
        uint32_t languages = Directory(name.second.size(), 0);
        Entry(names, j++, name.first, languages | HighBit);
        size_t k = 0;
        for (auto& language : name.second) {
          ResourceKey id;
          id.id = language.first;
          Entry(languages, k++, id, Leaf(*language.second));
        }
      }
    }
    return out_;
  }

 private:
  // A name takes a 2-byte length plus 2 bytes per unit, with no terminator; an id key takes no
  // name bytes.
  static uint32_t NameBytes(const ResourceKey& key) { return key.name.empty() ? 0 : 2 + 2 * uint32_t(key.name.size()); }

  template <typename Level>
  static size_t CountNamed(const Level& level) {
    return size_t(std::count_if(level.begin(), level.end(), [](const auto& e) { return !e.first.name.empty(); }));
  }

  uint32_t Directory(size_t entries, size_t named) {
    uint32_t at = nextDirectory_;
    nextDirectory_ += DirectoryBytes(entries);
    // Entry counts go at header offsets 12 and 14, and the other header fields stay zero.
    PutU16(&out_[at + 12], uint16_t(named));
    PutU16(&out_[at + 14], uint16_t(entries - named));
    return at;
  }

  void Entry(uint32_t directory, size_t index, const ResourceKey& key, uint32_t target) {
    uint8_t* entry = &out_[directory + DirectorySize + index * EntrySize];
    PutU32(entry, key.name.empty() ? key.id : Name(key.name) | HighBit);
    PutU32(entry + 4, target);
  }

  uint32_t Name(const std::u16string& name) {
    uint32_t at = nextName_;
    PutU16(&out_[at], uint16_t(name.size()));
    for (size_t i = 0; i < name.size(); ++i) PutU16(&out_[at + 2 + 2 * i], uint16_t(name[i]));
    nextName_ += NameBytes(ResourceKey{0, name});
    return at;
  }

  uint32_t Leaf(const Resource& resource) {
    uint32_t at = nextLeaf_;
    nextLeaf_ += LeafSize;
    // Each resource's data goes at the buffer's current end rounded up to 8, and the leaf records
    // that position as section RVA plus offset.
    uint32_t data = uint32_t(AlignUp(out_.size(), DataAlignment));
    out_.resize(data, 0);
    out_.insert(out_.end(), resource.data.begin(), resource.data.end());
    PutU32(&out_[at], rva_ + data);
    PutU32(&out_[at + 4], uint32_t(resource.data.size()));
    PutU32(&out_[at + 8], resource.codePage);
    return at;
  }

  uint32_t rva_;
  TypeLevel tree_;
  Bytes out_;
  uint32_t nextDirectory_ = 0, nextName_ = 0, nextLeaf_ = 0, nextData_ = 0;
};

}  // namespace

std::vector<Resource> ReadResourceSection(const Bytes& section, uint32_t sectionRva) {
  Reader reader{section, sectionRva, {}};
  reader.Directory(0, 0, Resource{});
  return reader.out;
}

Bytes WriteResourceSection(const std::vector<Resource>& resources, uint32_t sectionRva) {
  return Writer(resources, sectionRva).Write();
}

const Resource* FindResource(const std::vector<Resource>& resources, uint16_t type) {
  for (const Resource& r : resources)
    if (r.type.name.empty() && r.type.id == type) return &r;
  return nullptr;
}

std::u16string Utf16FromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the number of continuation bytes: 0xxxxxxx none, 110xxxxx
    // one, 1110xxxx two, 11110xxx three; any other pattern is rejected.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= text.size())
      throw BuildError("the text '" + text + "' is not valid UTF-8");
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw BuildError("the text '" + text + "' is not valid UTF-8");
      code = code << 6 | (next & 0x3F);
    }
    static const uint32_t lowest[] = {0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms, values above U+10FFFF and surrogate code points; e.g. C0 80
    // decodes to 0, which is below the two-byte minimum of 0x80.
    if (code < lowest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      throw BuildError("the text '" + text + "' is not valid UTF-8");
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the units 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += char16_t(0xD800 + (code >> 10));
      out += char16_t(0xDC00 + (code & 0x3FF));
    } else {
      out += char16_t(code);
    }
    i += size_t(extra) + 1;
  }
  return out;
}

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    // Only a high surrogate directly followed by a low surrogate is combined; an unpaired
    // surrogate falls through and is written as a three-byte sequence of its own value.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | code >> 6);
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | code >> 12);
      out += char(0x80 | (code >> 6 & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | code >> 18);
      out += char(0x80 | (code >> 12 & 0x3F));
      out += char(0x80 | (code >> 6 & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  return out;
}
