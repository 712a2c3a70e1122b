#pragma once
// The command line of the three commands: options as "--name VALUE" or "--name=VALUE" anywhere
// among the operands, "--" ending the options.
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct ParsedArguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string> values;  // options that take a value
  std::set<std::string> switches;             // options without one
  bool Has(const std::string& name) const { return switches.count(name) || values.count(name); }
  std::optional<std::string> Value(const std::string& name) const;
};

// Throws UsageError for an unknown option, a missing value or a repeated option.
ParsedArguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                               const std::set<std::string>& switchOptions);

struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& text) : std::runtime_error(text) {}
};

// The password of --password or --password-file (its first line), or nothing. BuildError when
// it is empty, holds a NUL or is longer than the stub's prompt takes.
constexpr size_t LongestPassword = 254;
std::optional<std::string> PasswordFrom(const ParsedArguments& parsed);
