#include "gfx_fixture.h"

using gfxtest::Catch;
using gfxtest::CountColour;
using gfxtest::DeviceTest;

namespace {

constexpr DWORD kBackground = 0xFF000000;

int Channel(DWORD c, int shift) { return int(c >> shift & 255); }

}  // namespace

TEST_F(DeviceTest, LineVerticesAsTheDeviceReadsThem) {
  constexpr DWORD c1 = 0xFF102030, c2 = 0x80405060;
  struct Case {
    float x1, y1, x2, y2;
    std::vector<gfxtest::FlatVertex> strip;
  };
  // The four vertices (x1, y1), (x1 + w, y1 - w), (x2 + w, y2 - w), (x2, y2)
  // go to the strip as 0, 1, 3, 2, so that it splits the band along its
  // diagonal; 1, 0, 2, 3 when the band runs the other way.
  const Case cases[] = {
      {0, 10, 100, 10, {{0, 10, c1, 0, 0}, {1, 9, c1, 1, 0}, {100, 10, c2, 0, 1}, {101, 9, c2, 1, 1}}},
      {100, 10, 0, 10, {{101, 9, c1, 1, 0}, {100, 10, c1, 0, 0}, {1, 9, c2, 1, 1}, {0, 10, c2, 0, 1}}},
  };
  CKivDrawLine line;
  line.Init(m_gd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x1);
    gfxtest::ExpectOneDraw(gfxtest::DrawsOf([&] { line.Draw(c.x1, c.y1, c.x2, c.y2, c1, c2, 1); }),
                           "DrawPrimitive(5, 2)", c.strip);
  }
}

TEST_F(DeviceTest, LineOfWidthOneCoversOneRowAboveItsPoints) {
  m_gd->Clear(kBackground);
  CKivDrawLine line;
  line.Init(m_gd);
  line.Draw(0, 10, 100, 10, 0xFFFFFFFF, 0xFFFFFFFF, 1);
  auto frame = Present();
  // The vertices (0, 10), (1, 9), (101, 9), (100, 10): a band one pixel high
  // whose top edge is row 9, from x = 1 to x = 101.
  const int all = CountColour(frame, 0xFFFFFFFF, 0, 0, gfxtest::kWidth, gfxtest::kHeight);
  EXPECT_EQ(all, 100);
  EXPECT_EQ(CountColour(frame, 0xFFFFFFFF, 1, 9, 101, 10), 100);
}

TEST_F(DeviceTest, BandGoesFromOneColourToTheOther) {
  struct Case {
    const char* name;
    std::function<void(CKivDrawLine&)> draw;
    DWORD left, right;
  };
  const Case cases[] = {
      {"two colours", [](CKivDrawLine& l) { l.Draw(20, 100, 220, 100, gfxtest::kRed, gfxtest::kBlue, 10); },
       gfxtest::kRed, gfxtest::kBlue},
      {"one colour", [](CKivDrawLine& l) { l.Draw(20, 100, 220, 100, gfxtest::kGreen, 10); },
       gfxtest::kGreen, gfxtest::kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_gd->Clear(kBackground);
    CKivDrawLine line;  // bound to the default manager at its first draw
    c.draw(line);
    auto frame = Present();
    // The parallelogram (20, 100), (30, 90), (230, 90), (220, 100) covers its
    // area exactly.
    EXPECT_EQ(CountColour(frame, kBackground, 0, 0, gfxtest::kWidth, gfxtest::kHeight),
              gfxtest::kWidth * gfxtest::kHeight - 200 * 10);
    // Inside its bounding box only the two triangles beside the slanted ends
    // are left: ten pixels a row.
    EXPECT_EQ(CountColour(frame, kBackground, 20, 90, 230, 100), 10 * 10);
    const DWORD atLeft = frame.At(24, 97), atRight = frame.At(226, 93), middle = frame.At(125, 95);
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(Channel(atLeft, shift), Channel(c.left, shift), 8) << shift;
      EXPECT_NEAR(Channel(atRight, shift), Channel(c.right, shift), 8) << shift;
      EXPECT_NEAR(Channel(middle, shift), (Channel(c.left, shift) + Channel(c.right, shift)) / 2, 8)
          << shift;
    }
  }
}

TEST_F(DeviceTest, BandCoversItsWholeAreaWhicheverWayItRuns) {
  struct Case {
    float x1, y1, x2, y2;
    int area;  // of the parallelogram the four vertices span
  };
  const Case cases[] = {
      {20, 100, 220, 100, 200 * 10},  // to the right
      {220, 150, 20, 150, 200 * 10},  // to the left
      {60, 20, 60, 120, 100 * 10},    // down
      {90, 120, 90, 20, 100 * 10},    // up
      {100, 50, 180, 130, 80 * 20},   // down to the right: twice as wide across
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << ", " << c.y1 << " to " << c.x2 << ", " << c.y2);
    m_gd->Clear(kBackground);
    CKivDrawLine line;
    line.Draw(c.x1, c.y1, c.x2, c.y2, 0xFFFFFFFF, 10);
    auto frame = Present();
    EXPECT_EQ(CountColour(frame, 0xFFFFFFFF, 0, 0, gfxtest::kWidth, gfxtest::kHeight), c.area);
  }
}

TEST_F(DeviceTest, Draw2DrawsNothing) {
  m_gd->Clear(kBackground);
  CKivDrawLine line;
  EXPECT_TRUE(gfxtest::DrawsOf([&] { line.Draw2(0, 10, 100, 10, 0xFFFFFFFF, 0xFFFFFFFF, 5); }).empty());
  auto frame = Present();
  EXPECT_EQ(CountColour(frame, kBackground, 0, 0, gfxtest::kWidth, gfxtest::kHeight),
            gfxtest::kWidth * gfxtest::kHeight);
}

TEST_F(DeviceTest, LineBufferFailuresRaiseWithTheLineCode) {
  struct Case {
    const char* fault;
    const char* message;
  };
  const Case cases[] = {
      {"CreateVertexBuffer", "CKivDrawLine::Draw()  m_d3d->CreateVertexBuffer()に失敗"},
      {"VertexBuffer:Lock", "CKivDrawLine::Draw()  pVertexBuffer->Lock()に失敗"},
  };
  CKivDrawLine line;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    kiv::automation::SetFault(c.fault, E_OUTOFMEMORY, 1);
    auto r = Catch([&] { line.Draw(0, 0, 10, 10, 0xFFFFFFFF, 1); });
    EXPECT_EQ(r.code, 0x12790001);
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_NO_THROW(line.Draw(0, 0, 10, 10, 0xFFFFFFFF, 1));
}
