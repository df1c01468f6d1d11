// The font object shared by the engine's parts: faces at one size and style,
// and the glyphs rasterized from them.
#pragma once

#include "platform/gdi/face_match.h"
#include "platform/gdi/font_engine.h"

#include <array>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kiv::gdi {

// One rasterized glyph: 8-bit coverage, placed relative to the pen on the
// baseline (left to the right, top upwards; already turned with the
// baseline), and the pen advance along the baseline in 1/64 px.
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  int32_t advance = 0;
  std::vector<uint8_t> coverage;
};

class Font {
 public:
  explicit Font(const LOGFONTA& lf, FaceChoice choice);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool ok() const { return m_primary.face != nullptr; }
  const FontMetrics& metrics() const { return m_metrics; }

  // Caller holds lock(). The pointer stays valid until TrimGlyphs().
  const Glyph& GlyphFor(char32_t cp);
  std::mutex& lock() { return m_lock; }
  size_t rasterized() const { return m_rasterized; }
  void TrimGlyphsIfLarge();

  int underlinePos() const { return m_underlinePos; }  // px below the baseline
  int underlineThickness() const { return m_underlineThickness; }
  int strikePos() const { return m_strikePos; }  // px above the baseline
  double angle() const { return m_angle; }        // radians, counter-clockwise
  bool underline() const { return m_lf.lfUnderline != 0; }
  bool strikeOut() const { return m_lf.lfStrikeOut != 0; }

 private:
  struct LoadedFace {
    FaceFile file;
    FT_Face face = nullptr;
    bool tried = false;
  };
  bool Open(LoadedFace& lf);
  bool SizeFace(FT_Face face);
  void Rasterize(LoadedFace& lf, FT_UInt index, Glyph& g);
  void ComputeMetrics();

  LOGFONTA m_lf;
  LoadedFace m_primary;
  std::vector<LoadedFace> m_fallbacks;
  FontMetrics m_metrics;
  FT_F26Dot6 m_em26 = 0;
  int m_underlinePos = 1;
  int m_underlineThickness = 1;
  int m_strikePos = 3;
  double m_angle = 0;
  bool m_boldWanted = false;
  bool m_italicWanted = false;
  std::mutex m_lock;
  std::unordered_map<char32_t, Glyph> m_glyphs;
  std::array<const Glyph*, 128> m_ascii{};
  size_t m_rasterized = 0;
};

}  // namespace kiv::gdi
