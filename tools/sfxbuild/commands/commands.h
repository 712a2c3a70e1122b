#pragma once
// The builder's commands, each with its arguments behind the command's name; main calls them
// and turns what they throw into the exit code (UsageError 2, BuildError 1).
#include <optional>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"

int RunCreate(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunVerify(const std::vector<std::string>& args);

// The work of info and verify on an image's bytes (its parts joined). With onDisk, or a path
// given to VerifyImage, the self-extractor's walk reads the file at path (and its parts beside
// it) as the stub reads it; else it reads the bytes. ShowInfo throws BuildError without a configuration block;
// VerifyImage throws BuildError at the first check that fails.
void ShowInfo(const std::string& path, const Bytes& image, bool onDisk = false);
// quiet: no progress line even on a terminal. set: the image is a spanned set's segments joined
// behind its self-extractor, and these are its disks. Returns the number of entries that could
// not be checked (encrypted ones without a password).
struct SetToCheck;
size_t VerifyImage(const Bytes& image, const std::optional<std::string>& password, bool quiet = true,
                   const SetToCheck* set = nullptr, const std::string& path = "");
// verify's look at the entries of an image (its bytes, parts joined; path and onDisk as for
// WalkImage): the self-extractor's walk with verify's step, each entry checked and counted on
// progress, notes on the way to standard output.
struct EntriesChecked;
class ProgressLine;
EntriesChecked CheckImageEntries(const std::string& path, const Bytes& image, bool onDisk,
                                 const std::optional<std::string>& password, ProgressLine& progress);
// verify's exit code when nothing failed but some entries could not be checked.
constexpr int ExitNotChecked = 3;
