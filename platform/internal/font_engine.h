// The font engine behind the GDI fonts and the D3DX font: face matching over
// fontconfig, glyphs from FreeType with a cache per font, and a DrawText-style
// layout that blends into 32-bit ARGB pixels.
#pragma once

#include <kiv/platform/windef.h>
#include <kiv/platform/wingdi_font.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv::platform::gdi {

// Pixels to draw into: 32-bit ARGB, `pitch` bytes from one row to the next.
struct PixelTarget {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
};

struct FontMetrics {
  int height = 0;   // cell: ascent + descent, the distance between lines
  int ascent = 0;
  int descent = 0;
  int avgCharWidth = 0;
  double emPixels = 0;
  std::string family;  // family of the face that was chosen
  std::string file;
  bool syntheticBold = false;
  bool syntheticItalic = false;
  bool antialiased = true;
};

class Font;

// The font for a description, shared by every caller asking for the same one;
// null when no face at all can be loaded.
std::shared_ptr<Font> AcquireFont(const LOGFONTA& lf);

FontMetrics GetMetrics(const Font& font);

// Glyphs rasterized so far by this font (each is rasterized once while kept).
size_t RasterizedGlyphCount(const Font& font);

// The bytes a font's kept glyphs take. Before each draw a font whose glyphs
// take this many bytes (or number 8,192) forgets them, so that a font holds
// at most this much plus the glyphs of one draw.
inline constexpr size_t kMaxGlyphCacheBytes = size_t(32) << 20;
size_t CachedGlyphBytes(Font& font);

// Family names that fontconfig or the registered files offer for `face`
// after the Windows name mapping; for tests and diagnostics.
std::string ResolvedFamily(const LOGFONTA& lf);

// Lays out UTF-8 text (count < 0: up to the terminator, else a byte count) in
// `rect` with DT_* flags and, unless DT_CALCRECT, blends it in `argb` into
// `target`, clipped to the target, to `rect` unless DT_NOCLIP, and to `clip`
// when given. Returns the height of the text (with DT_VCENTER or DT_BOTTOM,
// the offset from rect->top to the bottom of the text); 0 when nothing.
int DrawTextUtf8(Font& font, const char* text, int count, RECT* rect, UINT format,
                 uint32_t argb, const PixelTarget* target, const RECT* clip = nullptr);

// DrawTextUtf8 for text drawn again and again: a line drawn a second time
// with the same layout inputs is kept as coverage by the font, and later
// draws blend that without decoding or layout. Pixels match DrawTextUtf8's,
// but for where glyphs overlap each other (within one level when opaque).
int DrawTextCached(Font& font, const char* text, int count, RECT* rect, UINT format,
                   uint32_t argb, const PixelTarget* target, const RECT* clip = nullptr);

// Lines the font keeps as coverage, and how often a kept line was used.
size_t CachedLineCount(Font& font);
size_t CachedLineHits(Font& font);

// Family names of the faces a file added with AddFontResourceExA.
std::vector<std::string> RegisteredFamilies(const char* path);

// Forgets every font that no caller holds, so that the next use starts cold.
void TrimFontCache();

}  // namespace kiv::platform::gdi
