#pragma once
// What a stored name may be, judged on the name as Windows will see it: in UTF-16, after the
// conversion from UTF-8 (flag bit 11, or the Unicode Path extra field) or from the system's
// ANSI code page. Judged there, no trail byte of a double-byte code page can pass for a
// separator, and a device name is one in every encoding. The self-extractor refuses every
// name that is not safe before it creates anything for it; the builder's notes name the same
// names with the same code.
#include <cstdint>

namespace NameRules {

inline bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A character Windows does not allow in a file or folder name: 1 to 31, and < > : " | ? *
// (":" would also name a drive or a stream).
bool IsRefusedCharacter(char16_t c);

// The base name of a component (up to its first "." without trailing blanks) is one that
// Windows opens as a device in every folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, and
// COM or LPT followed by a digit 0-9 or a superscript one, two or three (U+00B9, U+00B2,
// U+00B3); any case, with any extension, trailing dots or blanks.
bool IsDeviceName(const char16_t* component, uint32_t length);

// A name is safe when, placed under the target folder, it stays there, names a file or folder
// below it and names no device: no refused character anywhere (so no drive letter), no
// component made of dots and blanks only except ".", no empty component (one leading
// separator and, for a folder entry, the closing one excepted), a file entry's last component
// neither empty nor "." (the names "", "." and "a/."), no leading separator when there is no
// target folder, and no device name in any component.
bool IsSafe(const char16_t* name, bool targetEmpty);

}  // namespace NameRules
