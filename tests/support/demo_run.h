// Helpers of the tests that run the example programs: a program run headless
// in a folder of its own, and the screenshots it leaves there.
#pragma once

#include "kiv_test.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivtest {

// Runs `exe --headless args` in `cwd` with KIV_HEADLESS=1 and the shell
// assignments `env` before it; its standard error goes with its output.
CommandResult RunHeadless(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                          const std::string& env, const std::string& args);

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
};

// A PNG file's pixels as ARGB; none when it does not load (IMG_GetError says why).
std::optional<Screenshot> LoadScreenshot(const std::filesystem::path& png);

// The .png files of a folder, in the order of their names.
std::vector<std::filesystem::path> Screenshots(const std::filesystem::path& dir);

}  // namespace kivtest
