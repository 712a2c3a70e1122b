#include "tools/sfxbuild/image/config_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/sfxbuild/base/bit_names.h"
#include "tools/sfxbuild/base/build_error.h"

std::array<uint8_t, SfxLayout::MarkerSize> MarkerBytes() {
  std::array<uint8_t, SfxLayout::MarkerSize> marker;
  for (size_t i = 0; i < marker.size(); ++i) marker[i] = SfxConfig::Marker()[i];
  return marker;
}

namespace {

uint64_t NextMarker(const Bytes& bytes, uint64_t from, uint64_t limit) {
  auto marker = MarkerBytes();
  limit = std::min<uint64_t>(limit, bytes.size());
  if (limit < marker.size() || from > limit - marker.size()) return NoMarker;
  auto end = bytes.begin() + limit;
  auto found = std::search(bytes.begin() + from, end, marker.begin(), marker.end());
  return found == end ? NoMarker : uint64_t(found - bytes.begin());
}

}  // namespace

uint64_t FindMarker(const Bytes& bytes, uint64_t limit) {
  return NextMarker(bytes, 0, limit);
}

size_t CountMarkers(const Bytes& bytes, uint64_t limit) {
  size_t count = 0;
  for (uint64_t at = NextMarker(bytes, 0, limit); at != NoMarker; at = NextMarker(bytes, at + 1, limit)) ++count;
  return count;
}

namespace {

void AppendText(Bytes& header, const std::string& text, const std::string& role, const std::string& option,
                size_t longest) {
  if (text.size() > longest)
    throw BuildError("the " + role + " (--" + option + ") is " + std::to_string(text.size()) +
                     " characters long; at most " + std::to_string(longest) + " fit");
  if (text.find('\0') != std::string::npos) throw BuildError("the " + role + " holds a NUL character");
  header.insert(header.end(), text.begin(), text.end());
  header.push_back(0);
}

// The terminated string at bytes[at, size) into text, at moved behind its NUL; false when no
// NUL ends it there.
bool TakeString(const uint8_t* bytes, size_t size, size_t& at, std::string& text) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(bytes + at, 0, size - at));
  if (!end) return false;
  text.assign(reinterpret_cast<const char*>(bytes + at), size_t(end - (bytes + at)));
  at = size_t(end - bytes) + 1;
  return true;
}

bool CommandTagAt(const uint8_t* bytes, size_t size, size_t at) {
  return size - at >= SfxLayout::CommandTagSize &&
         std::memcmp(bytes + at, SfxLayout::CommandTag, SfxLayout::CommandTagSize) == 0;
}

}  // namespace

Bytes EncodeHeader(const HeaderContents& texts, const RunCommandTexts& run) {
  Bytes header;
  for (size_t i = 0; i < texts.size(); ++i)
    AppendText(header, texts[i], HeaderStrings[i].role, HeaderStrings[i].option, HeaderStrings[i].longest);
  if (header.size() > SfxLayout::HeaderMaxSize)
    throw BuildError("the header texts take " + std::to_string(header.size()) + " bytes together; at most " +
                     std::to_string(SfxLayout::HeaderMaxSize) + " fit (shorten the start-up message or the information text)");
  if (run.command.empty()) {
    if (!run.parameters.empty()) throw BuildError("parameters (--run-args) need a command (--run)");
    return header;
  }
  header.insert(header.end(), SfxLayout::CommandTag, SfxLayout::CommandTag + SfxLayout::CommandTagSize);
  AppendText(header, run.command, "command", "run", LongestCommandText);
  AppendText(header, run.parameters, "parameter text", "run-args", LongestCommandText);
  return header;
}

std::string DecodeHeader(const uint8_t* bytes, size_t size, HeaderContents& texts, RunCommandTexts* run) {
  if (size > SfxLayout::HeaderWithCommandMaxSize)
    return "the header is " + std::to_string(size) + " bytes long; at most " +
           std::to_string(SfxLayout::HeaderWithCommandMaxSize) + " are read";
  size_t at = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!TakeString(bytes, size, at, texts[i])) return "the header holds fewer than five terminated strings";
    if (texts[i].size() > HeaderStrings[i].longest)
      return "the " + std::string(HeaderStrings[i].role) + " is longer than its " +
             std::to_string(HeaderStrings[i].longest) + "-character buffer";
  }
  if (!CommandTagAt(bytes, size, at)) {
    if (size > SfxLayout::HeaderMaxSize)
      return "the header is " + std::to_string(size) + " bytes long; at most " +
             std::to_string(SfxLayout::HeaderMaxSize) + " are read";
    if (at != size) return "the header holds bytes behind its fifth string";
    return "";
  }
  at += SfxLayout::CommandTagSize;
  RunCommandTexts found;
  if (!TakeString(bytes, size, at, found.command) || !TakeString(bytes, size, at, found.parameters))
    return "the header's command part holds fewer than two terminated strings";
  if (found.command.size() > LongestCommandText || found.parameters.size() > LongestCommandText)
    return "the header's command or its parameters are longer than their " + std::to_string(LongestCommandText) +
           "-character buffers";
  if (at != size) return "the header holds bytes behind the command's parameters";
  if (run) *run = found;
  return "";
}

std::string FlagNames(uint32_t flags) {
  static const BitName names[] = {
      {SFX_OVERWRITE, "SFX_OVERWRITE"},   {SFX_CAPTION, "SFX_CAPTION"},
      {SFX_PASSWORD, "SFX_PASSWORD"},     {SFX_AUTO, "SFX_AUTO"},
      {SFX_CRC_AFTER_HEADERS, "SFX_CRC_AFTER_HEADERS"},
      {SFX_SPANNED, "SFX_SPANNED"},       {SFX_EXE_SEGMENTS, "SFX_EXE_SEGMENTS"},
      {SFX_INSTALL_VERB, "SFX_INSTALL_VERB"}, {SFX_SETUP_TITLE, "SFX_SETUP_TITLE"},
      {SFX_ASK, "SFX_ASK"},               {SFX_ASK_OKCANCEL, "SFX_ASK_OKCANCEL"},
      {SFX_SILENT, "SFX_SILENT"},         {SFX_SKIP_EXISTING, "SFX_SKIP_EXISTING"},
      {SFX_TEMP_FOLDER, "SFX_TEMP_FOLDER"}, {SFX_WAIT, "SFX_WAIT"},
      {SFX_KEEP, "SFX_KEEP"},
  };
  return BitNames(flags, names, 8);
}

std::optional<ImageConfig> ReadImageConfig(const Bytes& image) {
  uint64_t at = FindMarker(image, image.size());
  if (at == NoMarker || at + SfxLayout::Size > image.size()) return std::nullopt;
  const uint8_t* block = &image[at];
  ImageConfig config;
  config.blockOffset = at;
  config.storedCrc = GetU32(block + SfxLayout::StoredCrc);
  config.archiveStart = GetU32(block + SfxLayout::ArchiveStart);
  config.headerStart = GetU32(block + SfxLayout::HeaderStart);
  config.endRecordOffset = GetU32(block + SfxLayout::EndRecordOffset);
  config.totalUncompressed = GetU32(block + SfxLayout::TotalUncompressed) |
                             uint64_t(GetU32(block + SfxLayout::TotalHigh)) << 32;
  config.optionFlags = GetU32(block + SfxLayout::OptionFlags);
  config.partSize = GetU32(block + SfxLayout::PartSize);
  config.completeMark = GetU16(block + SfxLayout::CompleteMark);
  config.entryPointRva = GetU32(block + SfxLayout::EntryPointRva);
  return config;
}
