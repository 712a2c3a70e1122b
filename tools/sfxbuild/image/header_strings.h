#pragma once
// The five header strings the builder writes behind the stub and info and verify read back,
// with their bounds, optionally followed by the command to open after unzipping
// (runtime/sfx_config.h gives their layout).
#include <array>
#include <cstdint>
#include <string>

#include "runtime/sfx_config.h"
#include "tools/sfxbuild/base/byte_io.h"

// The header strings in their order, with the longest text each receiving buffer takes.
struct HeaderString {
  const char* option;  // the create option that sets it, without "--"
  const char* role;
  size_t longest;
};
constexpr std::array<HeaderString, 5> HeaderStrings = {{
    {"folder", "default folder", 260},
    {"reserved", "reserved text", 103},
    {"startup", "start-up message", 513},
    {"caption", "caption", 64},
    {"info", "information text", 511},
}};
// The five texts themselves, in that order (the stub's own HeaderTexts points into its copy).
using HeaderContents = std::array<std::string, 5>;

// The command opened after unzipping and its parameters; no command when it is empty.
struct RunCommandTexts {
  std::string command, parameters;
};
constexpr size_t LongestCommandText = SfxLayout::CommandTextSize - 1;

// Five NUL-terminated strings back to back, then, when there is a command, the command tag,
// the command and its parameters; BuildError when a text is longer than its buffer, holds a
// NUL, or the five strings pass SfxLayout::HeaderMaxSize bytes.
Bytes EncodeHeader(const HeaderContents& texts, const RunCommandTexts& run = {});
// The reverse, for info and verify: an empty text when all is well, else what is wrong.
std::string DecodeHeader(const uint8_t* bytes, size_t size, HeaderContents& texts, RunCommandTexts* run = nullptr);
