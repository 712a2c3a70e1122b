/*
 * Writes the five header strings, and an optional run command, into the byte layout the stub
 * reads, and parses that layout back under the same limits. EncodeHeader throws BuildError on any
 * text that does not fit. DecodeHeader returns the first problem as text and fills run only when
 * the whole header checks out.
 */
#include "tools/sfxbuild/image/header_strings.h"

#include <cstring>

#include "tools/sfxbuild/base/build_error.h"

namespace {

void AppendText(Bytes& header, const std::string& text, const std::string& role, const std::string& option,
                size_t longest) {
  // A text longer than its bound is refused. An embedded NUL is refused too, because the reader
  // would end the string there and shift every later one.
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
  // Requires at <= size. With the bytes a b NUL c NUL and at 0, text becomes ab and at becomes 3;
  // a second call gives c and at 5, equal to size.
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
  // This limit covers the five strings only; the command part is appended after the check.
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
  // This first limit is the larger one, allowed when a command follows. Without the command tag,
  // the tighter HeaderMaxSize is applied below.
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
    // The five strings must end exactly at size; any leftover byte that does not start a command
    // tag is an error.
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
  // run is written only after every check has passed, so a failing header leaves it unchanged.
  if (run) *run = found;
  return "";
}
