/*
 * Starts a program through the shell in a chosen folder, then lists the PNG files there and loads
 * them as pixel arrays to compare.
 */
#include "demo_run.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace kivtest {

CommandResult RunHeadless(const fs::path& exe, const fs::path& cwd, const std::string& env,
                          const std::string& args) {
  // The && skips the program when cd fails; env and args stay unquoted so the shell splits them,
  // and a relative exe is resolved from cwd.
  return RunCommand("cd '" + cwd.string() + "' && KIV_HEADLESS=1 " + env + " '" + exe.string() +
                    "' --headless " + args + " 2>&1");
}

std::optional<Screenshot> LoadScreenshot(const fs::path& png) {
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (!loaded) return std::nullopt;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!s) return std::nullopt;
  Screenshot p;
  p.width = s->w;
  p.height = s->h;
  p.argb.resize(size_t(s->w) * size_t(s->h));
  // Copied row by row because pitch may exceed width * 4, while At() expects rows without padding.
  for (int y = 0; y < s->h; ++y)
    std::memcpy(&p.argb[size_t(y) * size_t(s->w)], static_cast<uint8_t*>(s->pixels) + y * s->pitch,
                size_t(s->w) * 4);
  SDL_FreeSurface(s);
  return p;
}

std::vector<fs::path> Screenshots(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") files.push_back(e.path());
  // directory_iterator promises no order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace kivtest
