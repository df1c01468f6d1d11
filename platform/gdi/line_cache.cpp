// Lines kept as coverage by their font, and the cached drawing built on them.
#include "platform/gdi/font_internal.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace kiv::platform::gdi {
namespace {

// A line larger than this is painted directly each time: a page of wrapped
// text is not what a per-frame cache is for.
constexpr size_t kMaxMaskPixels = size_t(1) << 20;
constexpr size_t kMaxMasks = 128;
// Counts coverage and key bytes together, as Insert adds them and EvictFor takes them off.
constexpr size_t kMaxBytes = size_t(4) << 20;
// Keys seen once are remembered by hash; beyond this many the set starts anew.
constexpr size_t kMaxSeen = 1024;

// Raw bytes of fixed size, so the numbers at the front of a key cannot run into each other or into
// the text.
void AppendInt(std::string& s, int32_t v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  s.append(b, sizeof v);
}

LineMask BuildMask(const Placement& placed, const RECT& rect, int result) {
  LineMask mask;
  mask.result = result;
  const PixelBox b = PlacementBounds(placed);
  // Text that leaves no ink still gets a mask: width 0 tells DrawTextCached to paint nothing, and
  // the result is kept.
  if (b.empty()) return mask;
  mask.offX = b.left - rect.left;
  mask.offY = b.top - rect.top;
  mask.width = b.right - b.left;
  mask.rows = b.bottom - b.top;
  static thread_local std::vector<uint32_t> argb;
  // The buffer is reused between calls, so it must be zeroed: painting blends over what is there.
  argb.assign(size_t(mask.width) * size_t(mask.rows), 0);
  PixelTarget tmp{argb.data(), mask.width, mask.rows, mask.width * 4};
  // White over transparent black: any colour channel is then the coverage.
  PaintPlacement(placed, tmp, PixelBox{0, 0, mask.width, mask.rows}, 0xFFFFFFFF, -b.left, -b.top);
  mask.coverage.resize(argb.size());
  for (size_t i = 0; i < argb.size(); ++i) mask.coverage[i] = uint8_t(argb[i] >> 8);
  return mask;
}

}  // namespace

void LineCache::MakeKey(std::string& key, const char* text, size_t n, UINT format, int width,
                        int height) {
  // Clipping happens when the mask is blended, so DT_NOCLIP does not change the coverage. Nor does
  // the colour, which is why it is not in the key.
  const UINT layout = format & ~UINT(DT_NOCLIP | DT_CALCRECT);
  // The rectangle's size matters only to the flags that use it.
  if (!(layout & (DT_WORDBREAK | DT_CENTER | DT_RIGHT))) width = 0;
  if (!(layout & (DT_VCENTER | DT_BOTTOM))) height = 0;
  key.clear();
  AppendInt(key, int32_t(layout));
  AppendInt(key, width);
  AppendInt(key, height);
  key.append(text, n);
}

// The pointer stays good while other entries come and go, until Insert evicts this one.
const LineMask* LineCache::Find(const std::string& key) {
  auto it = m_masks.find(key);
  if (it == m_masks.end()) return nullptr;
  it->second.lastUse = ++m_clock;
  ++m_hits;
  return &it->second;
}

// Also records the key when it is new. Two texts with the same hash do no harm to the drawing: a
// mask is merely kept one draw early, since Find compares whole keys.
bool LineCache::SeenBefore(const std::string& key) {
  const size_t h = std::hash<std::string>{}(key);
  if (m_seen.count(h)) return true;
  if (m_seen.size() >= kMaxSeen) m_seen.clear();
  m_seen.insert(h);
  return false;
}

void LineCache::EvictFor(size_t bytes) {
  // Drops the least recently used masks until both limits hold. The scan is linear, over at most
  // kMaxMasks entries.
  while (!m_masks.empty() && (m_masks.size() >= kMaxMasks || m_bytes + bytes > kMaxBytes)) {
    auto oldest = std::min_element(m_masks.begin(), m_masks.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    });
    m_bytes -= oldest->second.coverage.size() + oldest->first.size();
    m_masks.erase(oldest);
  }
}

const LineMask* LineCache::Insert(const std::string& key, LineMask mask) {
  const size_t bytes = mask.coverage.size() + key.size();
  // Room is made before the new mask goes in, so it can never be the one evicted. Call only after
  // Find has missed: m_bytes is raised without taking off an entry replaced under the same key.
  EvictFor(bytes);
  mask.lastUse = ++m_clock;
  m_bytes += bytes;
  return &m_masks.insert_or_assign(key, std::move(mask)).first->second;
}

int DrawTextCached(Font& font, const char* text, int count, RECT* rect, UINT format, uint32_t argb,
                   const PixelTarget* target, const RECT* clipRect) {
  if (!rect || !text) return 0;
  const size_t n = count < 0 ? std::strlen(text) : strnlen(text, size_t(count));
  std::lock_guard<std::mutex> lock(font.lock());
  RECT r = ClampedRect(*rect);
  if (format & DT_CALCRECT) {
    const int result = DrawTextLocked(font, text, n, &r, format, argb, target, clipRect);
    *rect = r;
    return result;
  }

  static thread_local std::string key;
  // First draw of a key: Find misses, SeenBefore notes it, and the text is painted directly.
  // Second draw: the text is laid out once more and its mask inserted. From the third on, Find
  // hits and no layout runs.
  LineCache::MakeKey(key, text, n, format, r.right - r.left, r.bottom - r.top);
  LineCache& lines = font.lines();
  const LineMask* mask = lines.Find(key);
  if (!mask) {
    if (!lines.SeenBefore(key)) {
      font.TrimGlyphsIfLarge();
      return DrawTextLocked(font, text, n, &r, format, argb, target, clipRect);
    }
    // Trimming has to come before PlaceText, whose placement points into the font's glyphs. Kept
    // masks own their coverage and do not depend on those glyphs.
    font.TrimGlyphsIfLarge();
    static thread_local Placement placed;
    const int result = PlaceText(font, text, n, &r, format, placed);
    const PixelBox b = PlacementBounds(placed);
    // The limit is 1,048,576 pixels, so a box of 1920 x 600 is painted straight from the
    // placement, while one of 1920 x 40 is kept.
    if (size_t(b.right - b.left) * size_t(b.bottom - b.top) > kMaxMaskPixels) {
      PixelBox clip;
      if (TargetClip(target, &r, format, clipRect, clip)) PaintPlacement(placed, *target, clip, argb, 0, 0);
      return result;
    }
    mask = lines.Insert(key, BuildMask(placed, r, result));
  }
  PixelBox clip;
  // The offsets are relative to the rectangle's corner, so a line that moves across the screen
  // still uses the same mask.
  if (mask->width > 0 && TargetClip(target, &r, format, clipRect, clip))
    PaintMask(*mask, *target, clip, r.left + mask->offX, r.top + mask->offY, argb);
  return mask->result;
}

size_t CachedLineCount(Font& font) {
  std::lock_guard<std::mutex> lock(font.lock());
  return font.lines().size();
}

size_t CachedLineHits(Font& font) {
  std::lock_guard<std::mutex> lock(font.lock());
  return font.lines().hits();
}

}  // namespace kiv::platform::gdi
