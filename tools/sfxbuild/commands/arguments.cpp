/*
 * Splits a command's arguments into operands, value options and switches, and gets the password
 * from the result. ParseArguments walks the list once from the front, so a value option may
 * consume the argument after it. PasswordFrom works on the parsed result and applies the
 * password's limits to whichever source was given.
 */
#include "tools/sfxbuild/commands/arguments.h"

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/byte_io.h"

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
  auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

ParsedArguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                               const std::set<std::string>& switchOptions) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", any argument not starting with "-", and everything after "--" are operands. This
    // lets a file named "--x" still be given behind "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' ) {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "-h" is the only short option accepted, and it is stored as the help switch. Any other
    // argument with a single dash is refused just below.
    if (arg == "-h") {
      parsed.switches.insert("help");
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) throw UsageError("unknown option '" + arg + "'");
    size_t equals = arg.find('=');
    std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    // Has looks in both maps, so a repeat is refused whether each occurrence used "--name VALUE"
    // or "--name=VALUE".
    if (parsed.Has(name)) throw UsageError("option --" + name + " is given twice");
    if (valueOptions.count(name)) {
      if (equals != std::string::npos) {
        parsed.values[name] = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        parsed.values[name] = args[++i];
      } else {
        throw UsageError("option --" + name + " needs a value");
      }
    } else if (switchOptions.count(name) && equals == std::string::npos) {
      parsed.switches.insert(name);
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  return parsed;
}

std::optional<std::string> PasswordFrom(const ParsedArguments& parsed) {
  auto given = parsed.Value("password");
  auto file = parsed.Value("password-file");
  if (given && file) throw UsageError("give --password or --password-file, not both");
  std::string password;
  if (given) {
    password = *given;
  } else if (file) {
    Bytes bytes = ReadWholeFile(*file, LargestPasswordFile, "a password file");
    password.assign(bytes.begin(), bytes.end());
    // Only the first line counts; when there is no newline, find returns npos and the whole text
    // is kept. A CR left at the end by a CRLF line is dropped next.
    password = password.substr(0, password.find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
  } else {
    return std::nullopt;
  }
  if (password.empty()) throw BuildError("the password is empty");
  if (password.find('\0') != std::string::npos) throw BuildError("the password holds a NUL character");
  // The self-extractor's password field keeps the first 254 characters of what is typed; a
  // longer password could never be given.
  if (password.size() > LongestPassword)
    throw BuildError("the password is " + std::to_string(password.size()) + " characters long; the self-extractor's "
                     "password prompt takes at most " + std::to_string(LongestPassword));
  return password;
}
