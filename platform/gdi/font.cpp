#include "platform/gdi/font_internal.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace kiv::platform::gdi {
namespace {

// Heights beyond this are clamped: a cell of a thousand pixels is already
// more than any screen shows, and glyph memory grows with its square.
constexpr int kMaxHeight = 1024;
// Glyphs whose outline box is far larger than the em are damaged; they are
// drawn as nothing rather than rasterized into a huge bitmap.
constexpr int kMaxGlyphEms = 8;
// Nor is any glyph larger than this on a side (16 MB of coverage at most).
constexpr FT_Pos kMaxGlyphSide = 4096;
// A font keeps at most this many glyphs, or this many bytes of them (coverage
// and bookkeeping), before it starts afresh: a thousand-pixel glyph alone is
// a megabyte.
constexpr size_t kMaxGlyphs = 8192;
constexpr size_t kGlyphOverhead = sizeof(Glyph) + 48;  // the map's node around it
// A cell whose ascent and descent (from either table) add up to less than a
// quarter of the em is damaged: scaling the cell height to it would ask for
// an em of hundreds of times the cell. Such metrics are not used, and the em
// never exceeds this many cell heights.
constexpr double kMinCellEms = 0.25;
constexpr double kMaxEmCells = 4;
constexpr double kPi = 3.14159265358979323846;

bool WantsAntialias(BYTE quality) { return quality != NONANTIALIASED_QUALITY; }

}  // namespace

Font::Font(const LOGFONTA& lf, FaceChoice choice) : m_lf(lf) {
  m_boldWanted = lf.lfWeight >= FW_SEMIBOLD;
  m_italicWanted = lf.lfItalic != 0;
  m_angle = (lf.lfEscapement % 3600) / 10.0 * kPi / 180.0;
  m_primary.file = std::move(choice.primary);
  for (auto& f : choice.fallbacks) m_fallbacks.push_back(LoadedFace{std::move(f), nullptr, false});
  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  if (!Open(m_primary)) return;
  ComputeMetrics();
  if (!SizeFace(m_primary.face)) {
    FT_Done_Face(m_primary.face);
    m_primary.face = nullptr;
  }
}

Font::~Font() {
  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  if (m_primary.face) FT_Done_Face(m_primary.face);
  for (auto& f : m_fallbacks)
    if (f.face) FT_Done_Face(f.face);
}

// Caller holds FreeTypeMutex().
bool Font::Open(LoadedFace& lf) {
  if (lf.tried) return lf.face != nullptr;
  lf.tried = true;
  FT_Library lib = FreeTypeLibrary();
  if (!lib) return false;
  if (FT_New_Face(lib, lf.file.path.c_str(), lf.file.index, &lf.face) != 0) {
    lf.face = nullptr;
    return false;
  }
  if (FT_IS_SCALABLE(lf.face) && lf.face->units_per_EM == 0) {
    FT_Done_Face(lf.face);
    lf.face = nullptr;
    return false;
  }
  if (m_em26 != 0 && !SizeFace(lf.face)) {
    FT_Done_Face(lf.face);
    lf.face = nullptr;
  }
  return lf.face != nullptr;
}

bool Font::SizeFace(FT_Face face) {
  if (FT_IS_SCALABLE(face)) return FT_Set_Char_Size(face, 0, m_em26, 72, 72) == 0;
  if (face->num_fixed_sizes <= 0) return false;
  // Bitmap-only faces: the strike nearest the em.
  int best = 0;
  long bestDiff = -1;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    long d = std::labs(long(face->available_sizes[i].y_ppem) - long(m_em26));
    if (bestDiff < 0 || d < bestDiff) {
      best = i;
      bestDiff = d;
    }
  }
  return FT_Select_Size(face, best) == 0;
}

void Font::ComputeMetrics() {
  FT_Face face = m_primary.face;
  const double upem = FT_IS_SCALABLE(face) ? face->units_per_EM : 0;
  double asc = 0, desc = 0, avg = 0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const double minCell = upem > 0 ? kMinCellEms * upem : 1;
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent >= minCell) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
    avg = os2->xAvgCharWidth;
  } else if (double(face->ascender) - double(face->descender) >= minCell) {
    asc = face->ascender;
    desc = -double(face->descender);
  }
  int h = m_lf.lfHeight;
  if (h == 0) h = 12;  // no height asked: the library's usual size
  h = std::clamp(h, -kMaxHeight, kMaxHeight);
  double em;
  if (upem <= 0) {
    // Bitmap-only face: its strikes carry pixel sizes.
    em = std::abs(h);
    asc = 0.8 * em;
    desc = 0.2 * em;
    avg = 0.5 * em;
    m_metrics.ascent = int(std::lround(asc));
    m_metrics.descent = int(std::lround(desc));
  } else {
    if (asc + desc <= 0) {
      asc = 0.8 * upem;
      desc = 0.2 * upem;
    }
    em = h > 0 ? std::min(h * upem / (asc + desc), kMaxEmCells * h) : -h;
    const double scale = em / upem;
    int ascent = int(std::lround(asc * scale));
    if (h > 0) {
      ascent = std::clamp(ascent, 1, h);
      m_metrics.ascent = ascent;
      m_metrics.descent = h - ascent;
    } else {
      m_metrics.ascent = std::max(ascent, 1);
      m_metrics.descent = std::max(0, int(std::lround(desc * scale)));
    }
    avg *= scale;
    if (face->underline_thickness > 0) {
      m_underlinePos = std::max(1, int(std::lround(-face->underline_position * scale)));
      m_underlineThickness = std::max(1, int(std::lround(face->underline_thickness * scale)));
    } else {
      m_underlinePos = std::max(1, m_metrics.descent / 2);
      m_underlineThickness = std::max(1, int(em / 14));
    }
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0)
      m_strikePos = int(std::lround(os2->yStrikeoutPosition * scale));
    else
      m_strikePos = int(std::lround(em * 0.3));
  }
  m_underlinePos = std::min(m_underlinePos, std::max(1, m_metrics.descent - 1));
  m_metrics.height = m_metrics.ascent + m_metrics.descent;
  m_metrics.emPixels = em;
  m_metrics.avgCharWidth = std::max(1, int(std::lround(avg > 0 ? avg : em / 2)));
  m_metrics.family = face->family_name ? face->family_name : m_primary.file.family;
  m_metrics.file = m_primary.file.path;
  m_metrics.syntheticBold = m_boldWanted && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  m_metrics.syntheticItalic = m_italicWanted && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
  m_metrics.antialiased = WantsAntialias(m_lf.lfQuality);
  m_em26 = std::max<FT_F26Dot6>(64, FT_F26Dot6(std::lround(em * 64)));
}

const Glyph& Font::GlyphFor(char32_t cp) {
  if (cp < 128 && m_ascii[cp]) return *m_ascii[cp];
  auto it = m_glyphs.find(cp);
  if (it != m_glyphs.end()) return it->second;
  Glyph& g = m_glyphs[cp];
  ++m_rasterized;
  std::lock_guard<std::mutex> ft(FreeTypeMutex());
  LoadedFace* use = &m_primary;
  FT_UInt index = FT_Get_Char_Index(m_primary.face, cp);
  if (index == 0) {
    for (auto& fb : m_fallbacks) {
      if (fb.file.charset && !CharsetHas(fb.file, cp)) continue;
      if (!Open(fb)) continue;
      FT_UInt i = FT_Get_Char_Index(fb.face, cp);
      if (i != 0) {
        use = &fb;
        index = i;
        break;
      }
    }
  }
  // Nothing covers it: the primary face's missing-glyph shape, as GDI shows.
  Rasterize(*use, index, g);
  m_glyphBytes += g.coverage.size() + kGlyphOverhead;
  if (cp < 128) m_ascii[cp] = &g;
  return g;
}

void Font::TrimGlyphsIfLarge() {
  if (m_glyphs.size() < kMaxGlyphs && m_glyphBytes < kMaxGlyphCacheBytes) return;
  m_glyphs.clear();
  m_ascii.fill(nullptr);
  m_glyphBytes = 0;
}

void Font::Rasterize(LoadedFace& lf, FT_UInt index, Glyph& g) {
  FT_Face face = lf.face;
  const bool turned = m_angle != 0;
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (turned ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_LIGHT);
  if (!FT_IS_SCALABLE(face)) flags = FT_LOAD_DEFAULT;
  if (FT_Load_Glyph(face, index, flags) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  // Whole pixels as the hinted advances are, so that a turned line is as
  // long as the same line unturned.
  FT_Pos advance = turned && FT_IS_SCALABLE(face) ? (slot->advance.x + 32) & -64 : slot->advance.x;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline* ol = &slot->outline;
    const bool faceBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    const bool faceItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (m_boldWanted && !faceBold) {
      // A stroke of about a 24th of the em, as a bold face adds.
      FT_Pos strength = std::max<FT_Pos>(32, m_em26 / 24);
      if (FT_Outline_Embolden(ol, strength) == 0) advance += strength;
    }
    if (m_italicWanted && !faceItalic) {
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
      FT_Outline_Transform(ol, &shear);
    }
    if (turned) {
      FT_Matrix rot;
      rot.xx = FT_Fixed(std::lround(std::cos(m_angle) * 65536));
      rot.xy = FT_Fixed(std::lround(-std::sin(m_angle) * 65536));
      rot.yx = FT_Fixed(std::lround(std::sin(m_angle) * 65536));
      rot.yy = rot.xx;
      FT_Outline_Transform(ol, &rot);
    }
    FT_BBox box;
    FT_Outline_Get_CBox(ol, &box);
    const FT_Pos limit =
        std::min(FT_Pos(kMaxGlyphEms) * std::max<FT_Pos>(m_em26, 64 * 8), kMaxGlyphSide * 64);
    if (box.xMax - box.xMin > limit || box.yMax - box.yMin > limit || box.xMin < -limit ||
        box.xMax > limit || box.yMin < -limit || box.yMax > limit) {
      g.advance = int32_t(std::clamp<FT_Pos>(advance, 0, FT_Pos(kMaxGlyphEms) * m_em26));
      return;
    }
  }
  g.advance = int32_t(std::clamp<FT_Pos>(advance, 0, FT_Pos(kMaxGlyphEms) * m_em26));
  const FT_Render_Mode mode = m_metrics.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, mode) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0 || !bm.buffer) return;
  const unsigned maxSide = unsigned(std::min<FT_Pos>(
      FT_Pos(kMaxGlyphEms) * std::max<FT_F26Dot6>(m_em26 / 64, 8), kMaxGlyphSide));
  if (bm.width > maxSide || bm.rows > maxSide) return;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = int(bm.width);
  g.rows = int(bm.rows);
  g.coverage.assign(size_t(g.width) * size_t(g.rows), 0);
  for (int y = 0; y < g.rows; ++y) {
    const unsigned char* src = bm.buffer + (bm.pitch >= 0 ? y * bm.pitch
                                                          : (g.rows - 1 - y) * -bm.pitch);
    uint8_t* dst = &g.coverage[size_t(y) * size_t(g.width)];
    switch (bm.pixel_mode) {
      case FT_PIXEL_MODE_GRAY:
        if (bm.num_grays == 256) {
          std::memcpy(dst, src, size_t(g.width));
        } else {
          const int maxv = std::max(1, int(bm.num_grays) - 1);
          for (int x = 0; x < g.width; ++x) dst[x] = uint8_t(std::min(255, src[x] * 255 / maxv));
        }
        break;
      case FT_PIXEL_MODE_MONO:
        for (int x = 0; x < g.width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        break;
      case FT_PIXEL_MODE_BGRA:
        for (int x = 0; x < g.width; ++x) dst[x] = src[x * 4 + 3];
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------- the cache

namespace {

using FontKey = std::tuple<LONG, LONG, LONG, LONG, int, int, int, int, int, std::string>;

FontKey KeyOf(const LOGFONTA& lf) {
  char name[LF_FACESIZE + 1];
  std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
  name[LF_FACESIZE] = '\0';
  return FontKey{lf.lfHeight,
                 lf.lfWidth,
                 lf.lfEscapement,
                 lf.lfOrientation,
                 lf.lfWeight >= FW_SEMIBOLD ? 1 : 0,
                 lf.lfItalic ? 1 : 0,
                 lf.lfUnderline ? 1 : 0,
                 lf.lfStrikeOut ? 1 : 0,
                 (WantsAntialias(lf.lfQuality) ? 1 : 0) | (lf.lfPitchAndFamily << 1),
                 NormalizeFaceName(name)};
}

std::mutex& CacheMutex() {
  static std::mutex m;
  return m;
}

std::map<FontKey, std::shared_ptr<Font>>& Cache() {
  static auto* cache = new std::map<FontKey, std::shared_ptr<Font>>();
  return *cache;
}

// Fonts no caller holds stay in the cache for the next caller (the game
// frame makes and frees a font for every one-off text); beyond this many,
// they are dropped.
constexpr size_t kKeptFonts = 32;

void TrimLocked(size_t keep) {
  auto& c = Cache();
  for (auto it = c.begin(); it != c.end() && c.size() > keep;) {
    if (it->second.use_count() == 1)
      it = c.erase(it);
    else
      ++it;
  }
}

}  // namespace

std::shared_ptr<Font> AcquireFont(const LOGFONTA& lf) {
  const FontKey key = KeyOf(lf);
  std::lock_guard<std::mutex> lock(CacheMutex());
  auto& c = Cache();
  if (auto it = c.find(key); it != c.end()) return it->second;
  auto choice = ChooseFaces(lf);
  if (!choice) return nullptr;
  auto font = std::make_shared<Font>(lf, std::move(*choice));
  if (!font->ok()) return nullptr;
  TrimLocked(kKeptFonts);
  c.emplace(key, font);
  return font;
}

FontMetrics GetMetrics(const Font& font) { return font.metrics(); }

size_t RasterizedGlyphCount(const Font& font) { return font.rasterized(); }

size_t CachedGlyphBytes(Font& font) {
  std::lock_guard<std::mutex> lock(font.lock());
  return font.glyphBytes();
}

std::string ResolvedFamily(const LOGFONTA& lf) {
  auto c = ChooseFaces(lf);
  return c ? c->primary.family : std::string();
}

void TrimFontCache() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  TrimLocked(0);
}

}  // namespace kiv::platform::gdi
