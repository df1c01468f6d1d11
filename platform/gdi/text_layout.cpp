/*
 * Turns UTF-8 text into glyphs and bars at pixel positions, and draws them. Decode makes
 * characters and strips '&' prefixes, Layout sets them on lines as items, and PlaceText aligns the
 * lines and turns items into paint operations, which DrawTextLocked clips and paints. Widths stay
 * in 1/64 px until PlaceText rounds them. Items and operations point at glyphs owned by the font,
 * so its lock must be held from layout to painting, with glyphs trimmed only before. The working
 * vectors are kept per thread to reuse their memory.
 */
#include "platform/gdi/font_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv::platform::gdi {
namespace {

struct Char {
  char32_t cp;
  bool underlined;  // marked by a '&' prefix
};

struct Item {
  const Glyph* glyph;  // null for a tab
  int32_t x;           // 1/64 px from the start of the line
  int32_t advance;
  bool underlined;
  bool space;
};

// A range of the items. Spaces dropped at a wrap stay in the item list, but no line covers them.
struct Line {
  size_t first;
  size_t count;
  int32_t width;  // 1/64 px
};

constexpr char32_t kReplacement = 0xFFFD;

// Needs i < n and returns the bytes used, at least 1, so the caller's loop moves on whatever the
// input. The bytes E3 81 41 give one replacement character and return 2, and 41 is then read as
// 'A'.
size_t DecodeUtf8(const unsigned char* s, size_t n, size_t i, char32_t& cp) {
  const unsigned c = s[i];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    cp = kReplacement;
    return 1;
  }
  // A cut or broken sequence is one replacement character for the lead byte
  // and the continuation bytes that follow it.
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
      cp = kReplacement;
      return k;
    }
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // `min` rejects forms longer than needed: C0 80 decodes to 0, below 0x80, and becomes one
  // replacement character.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  return len;
}

// Characters between which a line may break without a space, as Japanese
// text is written.
bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool IsSpace(char32_t c) { return c == ' ' || c == 0x3000; }

void Decode(const char* text, size_t n, bool prefix, std::vector<Char>& out) {
  out.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  bool underlineNext = false;
  for (size_t i = 0; i < n;) {
    char32_t cp;
    i += DecodeUtf8(s, n, i, cp);
    if (prefix && cp == '&' && !underlineNext) {
      // "&&" is one '&'; "&x" underlines x; a last '&' shows nothing.
      if (i < n && s[i] == '&') {
        out.push_back({'&', false});
        ++i;
      } else {
        underlineNext = true;
      }
      continue;
    }
    // A line break after '&' uses up the prefix without being marked, so the underline does not
    // pass to the next line.
    const bool ul = underlineNext && cp != '\n' && cp != '\r';
    underlineNext = false;
    out.push_back({cp, ul});
  }
}

// The longest line laid out, in 1/64 px; what lies beyond is on no target.
constexpr int32_t kMaxPen = int32_t(1) << 30;

// The distance to the next tab stop after x; a pen exactly on a stop moves a whole tab. With tab
// 4096 and x 5000 the stop is at 8192 and the advance 3192.
int32_t TabAdvance(int32_t x, int32_t tab) { return tab > 0 ? (x / tab + 1) * tab - x : 0; }

// Places the characters on lines: hard breaks, tabs and word wrapping.
void Layout(Font& font, const std::vector<Char>& chars, UINT format, int width,
            std::vector<Item>& items, std::vector<Line>& lines) {
  items.clear();
  lines.clear();
  const bool single = (format & DT_SINGLELINE) != 0;
  const bool wrap = (format & DT_WORDBREAK) && !single;
  const bool tabs = (format & DT_EXPANDTABS) != 0;
  // The width is capped at 1 << 24 so that 64 times it is 1 << 30 and fits int32_t.
  const int32_t limit = int32_t(std::clamp(width, 0, 1 << 24)) * 64;
  const int32_t tab = 8 * font.metrics().avgCharWidth * 64;

  size_t lineStart = 0;
  int32_t pen = 0;
  size_t breakAt = 0;  // 0: no place to break on this line yet
  int32_t breakWidth = 0;
  bool open = false;  // a line has begun

  auto close = [&](size_t end, int32_t w) {
    lines.push_back({lineStart, end - lineStart, w});
  };
  // Moves the items from `from` on to the start of a line and returns the new pen. Tabs are
  // measured again, since their advance depends on where they stand.
  auto relayout = [&](size_t from) {
    int32_t x = 0;
    for (size_t k = from; k < items.size(); ++k) {
      if (!items[k].glyph) items[k].advance = TabAdvance(x, tab);
      items[k].x = x;
      x += items[k].advance;
    }
    return x;
  };

  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t cp = chars[i].cp;
    if (cp == '\r' || cp == '\n') {
      if (cp == '\r' && i + 1 < chars.size() && chars[i + 1].cp == '\n') ++i;
      if (single) continue;
      close(items.size(), pen);
      lineStart = items.size();
      pen = 0;
      breakAt = 0;
      // A break at the very end opens no further line: "a\n" is one line, while "a\n\nb" is three,
      // the middle one empty.
      open = i + 1 < chars.size();
      continue;
    }
    Item it{nullptr, pen, 0, chars[i].underlined, IsSpace(cp)};
    if (cp == '\t') {
      if (!tabs) continue;
      it.advance = TabAdvance(pen, tab);
    } else if (cp < 0x20 || cp == 0x7F) {
      continue;
    } else {
      it.glyph = &font.GlyphFor(cp);
      it.advance = it.glyph->advance;
    }
    open = true;
    // A space never causes a wrap, so spaces at the end of a line may run past the limit.
    if (wrap && !it.space && items.size() > lineStart) {
      const Item& prev = items.back();
      const char32_t prevCp = chars[i - 1].cp;
      if (prev.space || IsCjk(prevCp) || IsCjk(cp)) {
        size_t k = items.size();
        while (k > lineStart && items[k - 1].space) --k;
        // Spaces alone at the start of a line are no place to break, as that would leave an empty
        // line behind.
        if (k > lineStart) {
          breakAt = items.size();
          breakWidth = items[k - 1].x + items[k - 1].advance;
        }
      }
      // Breaks at the last place noted; a word with none before it runs past the limit unsplit.
      // With 12 px characters and a limit of 100 px, the last b of "aaaa bbbb" would end at 108:
      // the first line gets the four a's, 48 px wide, the three b's already placed move to 0, and
      // the last goes to 36.
      if (pen + it.advance > limit && breakAt > lineStart) {
        // The spaces at the break belong to neither line.
        size_t k = breakAt;
        while (k > lineStart && items[k - 1].space) --k;
        lines.push_back({lineStart, k - lineStart, breakWidth});
        lineStart = breakAt;
        pen = relayout(lineStart);
        it.x = pen;
        if (!it.glyph) it.advance = TabAdvance(pen, tab);
        breakAt = 0;
      }
    }
    // Characters past the limit are dropped, which keeps the pen from overflowing.
    if (pen + it.advance > kMaxPen) continue;
    items.push_back(it);
    pen += it.advance;
  }
  if (open || items.size() > lineStart) close(items.size(), pen);
}

}  // namespace

int PlaceText(Font& font, const char* text, size_t n, RECT* rect, UINT format, Placement& out) {
  static thread_local std::vector<Char> chars;
  static thread_local std::vector<Item> items;
  static thread_local std::vector<Line> lines;
  out.ops.clear();
  Decode(text, n, (format & DT_NOPREFIX) == 0, chars);
  Layout(font, chars, format, rect->right - rect->left, items, lines);

  const FontMetrics& m = font.metrics();
  const int lineH = m.height;
  // Keeps the total height within kCoordLimit: at 20 px a line, at most 6,710,886 lines are kept.
  const size_t maxLines = size_t(kCoordLimit) / size_t(std::max(lineH, 1));
  if (lines.size() > maxLines) lines.resize(maxLines);
  const int total = int(lines.size()) * lineH;
  int maxW = 0;
  // Widths round up, so a line of 65/64 px measures 2 px and its last part is not cut off.
  for (const Line& l : lines) maxW = std::max(maxW, (l.width + 63) >> 6);
  if (format & DT_CALCRECT) {
    rect->right = rect->left + maxW;
    rect->bottom = rect->top + total;
    return total;
  }
  if (lines.empty()) return 0;

  int top = rect->top;
  if (format & DT_BOTTOM)
    top = rect->bottom - total;
  else if (format & DT_VCENTER)
    top = rect->top + (rect->bottom - rect->top - total) / 2;
  // With DT_VCENTER or DT_BOTTOM the result runs from the rectangle's top to the bottom of the
  // text: 20 px of text centred in 100 px starts at 40 and gives 60.
  const int result = (format & (DT_BOTTOM | DT_VCENTER)) ? top - rect->top + total : total;

  const bool turned = font.angle() != 0;
  out.turn = Turn{double(rect->left), double(rect->top), std::cos(font.angle()),
                  std::sin(font.angle())};
  const int ulPos = font.underlinePos(), thick = font.underlineThickness();
  const int strike = font.strikePos();
  for (size_t li = 0; li < lines.size(); ++li) {
    const Line& line = lines[li];
    const int w = (line.width + 63) >> 6;
    int lx = rect->left;
    if (format & DT_CENTER)
      lx = rect->left + (rect->right - rect->left - w) / 2;
    else if (format & DT_RIGHT)
      lx = rect->right - w;
    const int base = top + int(li) * lineH + m.ascent;
    // Layout coordinates relative to the rectangle's corner, for turning.
    const double ul = lx - rect->left, vl = base - rect->top;
    for (size_t k = line.first; k < line.first + line.count; ++k) {
      const Item& it = items[k];
      if (!it.glyph || it.glyph->width == 0) continue;
      PlacedOp op{};
      op.kind = PlacedOp::kGlyph;
      op.glyph = it.glyph;
      if (!turned) {
        // Each glyph is rounded to the nearest pixel from the exact pen, so rounding errors do not
        // add up along the line.
        op.x = lx + ((it.x + 32) >> 6) + it.glyph->left;
        op.y = base - it.glyph->top;
      } else {
        double px, py;
        // Only the pen position is turned here; the glyph's coverage and its left and top already
        // follow the baseline.
        out.turn.Map(ul + it.x / 64.0, vl, px, py);
        op.x = int(std::lround(px)) + it.glyph->left;
        op.y = int(std::lround(py)) - it.glyph->top;
      }
      out.ops.push_back(op);
    }
    auto bar = [&](int32_t x0, int32_t x1, int v0) {
      // Rounds the ends as glyph pens are rounded, so a bar under one character starts at that
      // character's pen pixel.
      const int a = lx + ((x0 + 32) >> 6), b = lx + ((x1 + 32) >> 6);
      PlacedOp op{};
      if (!turned) {
        op.kind = PlacedOp::kBar;
        op.x = a, op.y = base + v0, op.x1 = b, op.y1 = base + v0 + thick;
      } else {
        op.kind = PlacedOp::kTurnedBar;
        op.u0 = a - rect->left, op.v0 = vl + v0, op.u1 = b - rect->left, op.v1 = vl + v0 + thick;
      }
      out.ops.push_back(op);
    };
    if (line.count > 0) {
      if (font.underline()) bar(0, line.width, ulPos);
      // Centres the bar on the strike position: with strike 5 and thickness 2 it covers from 6 to
      // 4 px above the baseline.
      if (font.strikeOut()) bar(0, line.width, -strike - thick / 2);
    }
    for (size_t k = line.first; k < line.first + line.count; ++k)
      if (items[k].underlined) bar(items[k].x, items[k].x + items[k].advance, ulPos);
  }
  return result;
}

int DrawTextLocked(Font& font, const char* text, size_t n, RECT* rect, UINT format,
                   uint32_t argb, const PixelTarget* target, const RECT* clipRect) {
  // Keeps its glyph pointers after the return, but they are not read again: PlaceText clears the
  // list first.
  static thread_local Placement placed;
  const int result = PlaceText(font, text, n, rect, format, placed);
  if ((format & DT_CALCRECT) || placed.ops.empty()) return result;
  PixelBox clip;
  if (TargetClip(target, rect, format, clipRect, clip)) PaintPlacement(placed, *target, clip, argb, 0, 0);
  return result;
}

RECT ClampedRect(const RECT& r) {
  auto c = [](LONG v) { return std::clamp(v, -kCoordLimit, kCoordLimit); };
  return RECT{c(r.left), c(r.top), c(r.right), c(r.bottom)};
}

int DrawTextUtf8(Font& font, const char* text, int count, RECT* rect, UINT format, uint32_t argb,
                 const PixelTarget* target, const RECT* clipRect) {
  if (!rect || !text) return 0;
  // A negative count means the text ends at its NUL; otherwise count is only an upper bound, and
  // an earlier NUL still ends the text.
  const size_t n = count < 0 ? std::strlen(text) : strnlen(text, size_t(count));
  std::lock_guard<std::mutex> lock(font.lock());
  font.TrimGlyphsIfLarge();
  // Layout works on a clamped copy, so the caller's rectangle changes only when measuring.
  RECT r = ClampedRect(*rect);
  const int result = DrawTextLocked(font, text, n, &r, format, argb, target, clipRect);
  if (format & DT_CALCRECT) *rect = r;
  return result;
}

}  // namespace kiv::platform::gdi
