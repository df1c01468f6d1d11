// What the text tests share: a manager on a 320x240 window whose screen is
// black before each picture, the pictures as canvases, and text objects whose
// font can be looked at.
#pragma once

#include <kiv/text.h>

#include "canvas.h"
#include "gfx_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace texttest {

using fonttest::Box;
using fonttest::Canvas;

constexpr int kW = gfxtest::kWidth;
constexpr int kH = gfxtest::kHeight;

// A text object with its font in view.
class PeekText : public CKivText {
 public:
  using CKivText::CKivText;
  ID3DXFont* font() const { return m_pFont; }
  int created() const { return m_bCreated; }
  LOGFONTA logFont() const;
  // The size DrawText gives the text in this font.
  RECT Measure(const char* text) const;
};

// The references an interface has, without changing them.
ULONG Refs(IUnknown* p);

class TextTest : public gfxtest::DeviceTest {
 protected:
  void SetUp() override;
  // Presents what was drawn since the last shot and returns it (fill black);
  // the screen is black again afterwards.
  Canvas Shot();
};

// Each call raises the library's exception with code 0 and this message.
void ExpectEachRaises(const std::vector<std::function<void()>>& calls, const std::string& message);

// The messages the text object raises.
extern const char kNotCreated[];
extern const char kNoDrawParam[];
extern const char kTooLong[];

}  // namespace texttest
