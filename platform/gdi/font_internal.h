// The font object shared by the engine's parts: faces at one size and style,
// and the glyphs rasterized from them.
#pragma once

#include "platform/gdi/face_match.h"
#include "font_engine.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::platform::gdi {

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

// A laid-out text kept as 8-bit coverage, placed relative to the layout
// rectangle's top-left corner, with the height DrawText reported for it.
struct LineMask {
  int offX = 0;
  int offY = 0;
  int width = 0;
  int rows = 0;
  int result = 0;
  std::vector<uint8_t> coverage;
  uint64_t lastUse = 0;
};

// Lines drawn again and again (a score, a frame-rate counter, dialogue held on
// screen): the second time a line is drawn its coverage is kept, and later
// draws blend it without decoding or layout. A line seen only once costs no
// more than drawing it, so text that changes every frame does not churn.
class LineCache {
 public:
  // The key: the layout inputs that change the coverage, then the text.
  static void MakeKey(std::string& key, const char* text, size_t n, UINT format, int width,
                      int height);
  const LineMask* Find(const std::string& key);
  // True when the key was seen before (so its mask is worth keeping).
  bool SeenBefore(const std::string& key);
  const LineMask* Insert(const std::string& key, LineMask mask);
  size_t size() const { return m_masks.size(); }
  size_t hits() const { return m_hits; }

 private:
  void EvictFor(size_t bytes);
  std::unordered_map<std::string, LineMask> m_masks;
  std::unordered_set<size_t> m_seen;
  size_t m_bytes = 0;
  uint64_t m_clock = 0;
  size_t m_hits = 0;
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
  size_t glyphBytes() const { return m_glyphBytes; }  // caller holds lock()
  // Starts the glyphs afresh when there are too many or they take too much
  // memory; called before a draw, as the glyphs of a draw stay in use.
  void TrimGlyphsIfLarge();

  int underlinePos() const { return m_underlinePos; }  // px below the baseline
  int underlineThickness() const { return m_underlineThickness; }
  int strikePos() const { return m_strikePos; }  // px above the baseline
  double angle() const { return m_angle; }        // radians, counter-clockwise
  bool underline() const { return m_lf.lfUnderline != 0; }
  bool strikeOut() const { return m_lf.lfStrikeOut != 0; }
  LineCache& lines() { return m_lines; }  // caller holds lock()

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
  size_t m_glyphBytes = 0;
  LineCache m_lines;
};

// ------------------------------------------------ placing and painting text

struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool empty() const { return left >= right || top >= bottom; }
};

// The unturned layout's frame (u right along the baseline, v down) turned
// about `origin` by the font's angle.
struct Turn {
  double ox = 0, oy = 0, c = 1, s = 0;
  void Map(double u, double v, double& x, double& y) const {
    x = ox + u * c + v * s;
    y = oy - u * s + v * c;
  }
};

// One thing to paint: a glyph's coverage with its top-left at (x, y), a bar
// (underline, strike-out) from (x, y) to (x1, y1), or a bar of the turned
// layout given in layout coordinates.
struct PlacedOp {
  enum Kind : uint8_t { kGlyph, kBar, kTurnedBar } kind = kGlyph;
  const Glyph* glyph = nullptr;
  int x = 0, y = 0, x1 = 0, y1 = 0;
  double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

struct Placement {
  std::vector<PlacedOp> ops;
  Turn turn;
};

// Lays the text out in `rect`; with DT_CALCRECT only measures into it. Returns
// DrawText's result. The glyphs placed stay valid while lock() is held.
int PlaceText(Font& font, const char* text, size_t n, RECT* rect, UINT format, Placement& out);

// The box that painting the placement can touch.
PixelBox PlacementBounds(const Placement& placed);

// Paints the placement, moved by (dx, dy), over the target within `clip`.
void PaintPlacement(const Placement& placed, const PixelTarget& target, const PixelBox& clip,
                    uint32_t argb, int dx, int dy);

// Blends a kept line at (x, y) within `clip`.
void PaintMask(const LineMask& mask, const PixelTarget& target, const PixelBox& clip, int x, int y,
               uint32_t argb);

// Where drawing may touch: the target, cut to the rectangle unless DT_NOCLIP
// and to `clipRect` when given. False when nothing is left.
bool TargetClip(const PixelTarget* target, const RECT* rect, UINT format, const RECT* clipRect,
                PixelBox& clip);

// GDI's coordinates are 27-bit: a rectangle reaching beyond that space is cut
// to it, and a layout never grows past it, so that no sum overflows.
constexpr LONG kCoordLimit = LONG(1) << 27;
RECT ClampedRect(const RECT& r);

// DrawTextUtf8 with the text's length known and lock() held.
int DrawTextLocked(Font& font, const char* text, size_t n, RECT* rect, UINT format,
                   uint32_t argb, const PixelTarget* target, const RECT* clipRect);

}  // namespace kiv::platform::gdi
