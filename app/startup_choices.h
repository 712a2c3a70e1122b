#pragma once
// The decisions of the start-up sequence that need no window: which code pages get the
// alternative font, what the Windows version allows, how the start-up message is asked, and
// the program path's long file name.
#include <cstdint>

// True for the ANSI code pages 874, 932, 936, 949 and 950.
bool UsesAltFont(unsigned codePage);

// What GetVersion's value means here. The low byte is the major version; the top bit is set
// on Windows 95 and 98 and on Win32s, clear on Windows NT.
enum class WindowsSupport {
  Refused,    // Win32s
  Browse,     // folder browsing available
  NoBrowse,   // Windows NT before 4
};
WindowsSupport ClassifyVersion(uint32_t version);

// Message box style of the start-up message: OK; Yes and No with SFX_ASK; OK and Cancel with
// SFX_ASK and SFX_ASK_OKCANCEL. Task-modal, no icon.
unsigned StartupMessageStyle(uint32_t optionFlags);

// The caption when SFX_CAPTION is set and the caption text is not empty, else the title.
const char* StartupMessageCaption(uint32_t optionFlags, const char* captionText);

// Replaces the file-name part of path (behind its last "\" or "/", the whole text when it has
// neither) by longName, within the path's 261 bytes; a result that would not fit leaves the
// path as it is.
void ApplyLongName(char* path, const char* longName);
