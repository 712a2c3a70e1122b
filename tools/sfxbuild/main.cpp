// sfxbuild: makes self-extractors from the stub and shows or checks the ones it made.
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "inflate/crc32.h"
#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/commands/arguments.h"
#include "tools/sfxbuild/commands/commands.h"

namespace {

const char MainHelp[] =
    "usage: sfxbuild COMMAND [arguments]\n"
    "\n"
    "Commands:\n"
    "  create OUT.exe INPUT... [options]   make a self-extractor of a ZIP archive or of files and folders\n"
    "  info IMAGE.exe                      show the configuration, header strings and entries of one\n"
    "  verify IMAGE.exe [--password ...]   run the self-extractor's start-up checks and every entry's CRC\n"
    "\n"
    "'sfxbuild COMMAND --help' describes each command; 'sfxbuild --version' shows the version.\n";

// The version of the builder and of the stubs built with it from the same tree.
const char Version[] = "sfxbuild (Torvex Self-Extractor) 1.0\n";

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int LargeBlock = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(MainHelp, stderr);
    return ExitUsage;
  }
  std::string command = args.front();
  args.erase(args.begin());
  Crc32::BuildTable();
  // Files are read into buffers of their own size, one after the other, by several threads.
  // A fixed threshold hands every large buffer back to the system when it is freed, instead of
  // letting the allocator raise the threshold and keep the freed memory in each thread's heap.
  mallopt(M_MMAP_THRESHOLD, LargeBlock);
  try {
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(MainHelp, stdout);
      return 0;
    }
    if (command == "--version") {
      std::fputs(Version, stdout);
      return 0;
    }
    if (command == "create") return RunCreate(args);
    if (command == "info") return RunInfo(args);
    if (command == "verify") return RunVerify(args);
    throw UsageError("unknown command '" + command + "' (try 'sfxbuild --help')");
  } catch (const UsageError& e) {
    // Within a command, the way to its options.
    if (command == "create" || command == "info" || command == "verify")
      std::fprintf(stderr, "sfxbuild: %s (see 'sfxbuild %s --help')\n", e.what(), command.c_str());
    else
      std::fprintf(stderr, "sfxbuild: %s\n", e.what());
    return ExitUsage;
  } catch (const BuildError& e) {
    std::fprintf(stderr, "sfxbuild: %s\n", e.what());
    return ExitFailed;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sfxbuild: out of memory\n");
    return ExitFailed;
  }
}
