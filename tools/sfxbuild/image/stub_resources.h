#pragma once
// The stub's resources as the builder sets them: the version resource that Explorer's Details
// tab and reputation systems read, the program icon, and the execution level of the manifest.
// The builder rewrites the stub's resource section (its last section, which the archive's
// section then follows) and reads the same things back for `info`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"

// The texts of the version resource, in UTF-8. Empty company and copyright are left out.
struct VersionTexts {
  std::string productName, productVersion, fileDescription, company, copyright;
};

struct StubResourceSettings {
  std::optional<VersionTexts> version;  // none: the stub's own version resource stays
  std::optional<Bytes> icon;            // an .ico file: its images replace the stub's icon
  std::string iconPath;                 // for messages
  bool admin = false;                   // the manifest asks for requireAdministrator
  bool required = false;                // false: a stub without resources is left as it is
};

// The leading numbers of a version text ("2.1.0.7", "2.1 beta"): up to four, each at most
// 65535, the missing ones 0; BuildError naming the option when the text starts otherwise.
void ParseVersionNumbers(const std::string& text, uint16_t (&parts)[4]);

// One image of an .ico file (a PNG or a device-independent bitmap).
struct IconImage {
  unsigned width, height, bitCount, colourCount, planes;
  Bytes data;
  bool png;
};
// The images of an .ico file; BuildError in one line on anything that is not a sound one.
std::vector<IconImage> ParseIconFile(const Bytes& file, const std::string& path);

// The stub with its resource section rewritten; BuildError when it has none, or when the
// resource section is not its last section.
Bytes RewriteStubResources(Bytes stub, const StubResourceSettings& settings);

// What a built image (or a stub) says of itself through its resources and headers.
struct StubDescription {
  std::vector<std::pair<std::string, std::string>> versionStrings;  // name, value in file order
  std::string fixedFileVersion, fixedProductVersion;                // "2.1.0.7"; empty without one
  std::string manifestArchitecture, executionLevel;                 // empty without a manifest
  std::vector<IconImage> icons;                                     // of the first icon group
  uint16_t dllCharacteristics = 0;
  std::string problem;                                              // empty when all was readable
};
StubDescription DescribeStub(const Bytes& image);
// "NX_COMPAT DYNAMIC_BASE ..." for DllCharacteristics; "(none)" for none.
std::string DllCharacteristicNames(uint16_t flags);
