#pragma once
// Receiving buffers of the strings of the SfxHeader, filled once at set-up. The caption, the
// information text and the command with its parameters are blocks that start-up allocates
// before set-up runs; the start-up message gets its block only when the header has one.
#include <cstdint>

namespace HeaderSize {
constexpr uint32_t CaptionText = 65;       // 64 characters and the NUL
constexpr uint32_t InfoText = 512;
constexpr uint32_t StartupMessage = 514;
constexpr uint32_t ReservedText = 104;
}  // namespace HeaderSize

struct HeaderTexts {
  char* CaptionText;      // fourth string, kept only with SFX_CAPTION
  char* InfoText;         // fifth string, shown for "-info"
  char* StartupMessage;   // third string, or null when it is empty
  char* AfterUnzipCommand;     // SfxLayout::CommandTextSize bytes: opened after unzipping;
                               // empty when the header names no command
  char* AfterUnzipParameters;  // SfxLayout::CommandTextSize bytes: handed to that command
  char ReservedText[HeaderSize::ReservedText];  // second string; nothing reads it
};

extern HeaderTexts headerTexts;
