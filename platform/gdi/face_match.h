// Choosing font files for a logical font: the files added for this process,
// the installed families (fontconfig), and the nearest installed family for
// the usual Windows face names.
#pragma once

#include <kiv/platform/wingdi_font.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _FcCharSet FcCharSet;

namespace kiv::platform::gdi {

struct FaceFile {
  std::string path;
  int index = 0;
  std::string family;
  bool bold = false;
  bool italic = false;
  // Characters the face covers, when fontconfig knows them; otherwise the
  // face's own cmap is asked.
  std::shared_ptr<FcCharSet> charset;
};

struct FaceChoice {
  FaceFile primary;
  std::vector<FaceFile> fallbacks;  // in fontconfig's order of preference
};

std::optional<FaceChoice> ChooseFaces(const LOGFONTA& lf);

// The process's FreeType library; opening and closing faces holds the lock.
FT_Library FreeTypeLibrary();
std::mutex& FreeTypeMutex();

bool CharsetHas(const FaceFile& f, char32_t cp);

int RegisterFontFile(const char* path);
bool UnregisterFontFile(const char* path);


// Face names compared the way Windows users write them: ASCII case, blanks
// and full-width Latin letters do not matter.
std::string NormalizeFaceName(const char* name);

}  // namespace kiv::platform::gdi
