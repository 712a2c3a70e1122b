#pragma once
// The one failure the builder raises: a complete sentence for the user, printed by main behind
// "sfxbuild: " on a line of its own.
#include <stdexcept>
#include <string>

struct BuildError : std::runtime_error {
  explicit BuildError(const std::string& text) : std::runtime_error(text) {}
};
