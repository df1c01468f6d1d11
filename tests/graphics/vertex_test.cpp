/*
 * Checks the vertex and rectangle helpers purely in memory, with no manager or device. Outputs are
 * filled with junk beforehand so that a field left unwritten is noticed, and the float inputs are
 * exactly representable, which allows comparison by equality.
 */
#include <kiv/graphics.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {
bool SameRect(const RECT& r, LONG l, LONG t, LONG rt, LONG b) {
  return r.left == l && r.top == t && r.right == rt && r.bottom == b;
}
}  // namespace

TEST(Vertex, GenSetsExactlyTheSevenFields) {
  ROK_VERTEX v;
  // A field that KivVertexGen skipped would keep its 0xAB bytes and fail the comparison with the
  // zero-based expectation. As memcmp covers the whole struct, the seven fields must account for
  // all of its bytes.
  std::memset(&v, 0xAB, sizeof v);
  // The arguments run x, y, tu, tv, color, z, rhw, which is not the order of the assignments
  // below.
  KivVertexGen(&v, 10, 20, 0.5f, 0.25f, 0xFF00FF00u, 0, 1);
  ROK_VERTEX want;
  std::memset(&want, 0, sizeof want);
  want.x = 10;
  want.y = 20;
  want.z = 0;
  want.rhw = 1;
  want.color = 0xFF00FF00u;
  want.tu = 0.5f;
  want.tv = 0.25f;
  EXPECT_EQ(std::memcmp(&v, &want, sizeof v), 0);
  KivVertexGen(&v, -1.5f, 2.25f, 1, 0, D3DCOLOR_ARGB(0x80, 1, 2, 3), 0.5f, 0.75f);
  EXPECT_EQ(v.x, -1.5f);
  EXPECT_EQ(v.y, 2.25f);
  EXPECT_EQ(v.z, 0.5f);
  EXPECT_EQ(v.rhw, 0.75f);
  EXPECT_EQ(v.color, 0x80010203u);
  EXPECT_EQ(v.tu, 1.0f);
  EXPECT_EQ(v.tv, 0.0f);
}

TEST(Vertex, MoveTouchesOnlyTheFirstCountPositions) {
  // With count 3, v[2].x goes from 2 to 1.25 while v[3].x stays 3. The fifth vertex lies beyond
  // the largest count and so guards against overrun.
  for (int count : {0, 3, 4}) {
    ROK_VERTEX v[5];
    for (int i = 0; i < 5; ++i) KivVertexGen(&v[i], float(i), float(10 * i), 0.5f, 0.5f, 0xFFFFFFFFu, 0, 1);
    KivMoveVertexs(v, -0.75f, -0.75f, count);
    for (int i = 0; i < 5; ++i) {
      float shift = i < count ? -0.75f : 0.0f;
      EXPECT_EQ(v[i].x, float(i) + shift) << count << " " << i;
      EXPECT_EQ(v[i].y, float(10 * i) + shift) << count << " " << i;
      EXPECT_EQ(v[i].tu, 0.5f);
      EXPECT_EQ(v[i].color, 0xFFFFFFFFu);
    }
  }
}

TEST(Vertex, SquareIsFourVerticesInFanOrder) {
  KIV_SQUARE_VERTEXS sq;
  const float corners[4][2] = {{0, 0}, {8, 0}, {8, 4}, {0, 4}};  // TL, TR, BR, BL
  for (int i = 0; i < 4; ++i) KivVertexGen(&sq.v[i], corners[i][0], corners[i][1], 0, 0, 0, 0, 1);
  // Relies on the implicit conversion to a vertex pointer, which must point at the start of the
  // struct itself.
  ROK_VERTEX* p = sq;
  EXPECT_EQ(reinterpret_cast<void*>(p), reinterpret_cast<void*>(&sq));
  KivMoveVertexs(sq, 1, 2, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p[i].x, corners[i][0] + 1);
    EXPECT_EQ(p[i].y, corners[i][1] + 2);
  }
}

TEST(Rect, BuildersStoreTheirValues) {
  using Builder = RECT* (*)(int, int, int, int, RECT*);
  struct Case {
    const char* name;
    Builder build;
    int a, b, c, d;
    LONG l, t, r, bt;
  };
  // The plain builders take edges, those ending in 2 take a position and a size: 10, 20, 30, 40
  // gives right 10 + 30 = 40 and bottom 20 + 40 = 60. Negative sizes are not normalised, so 10
  // with -4 gives right 6.
  const Case cases[] = {
      {"_Rect", &_Rect, 1, 2, 3, 4, 1, 2, 3, 4},
      {"EzRect", &EzRect, 1, 2, 3, 4, 1, 2, 3, 4},
      {"_Rect2", &_Rect2, 1, 2, 3, 4, 1, 2, 4, 6},
      {"EzRect2", &EzRect2, 10, 20, 30, 40, 10, 20, 40, 60},
      {"_Rect negative", &_Rect, -5, -6, -1, -2, -5, -6, -1, -2},
      {"EzRect2 negative size", &EzRect2, 10, 10, -4, -3, 10, 10, 6, 7},
  };
  for (const Case& c : cases) {
    RECT r{99, 99, 99, 99};
    EXPECT_EQ(c.build(c.a, c.b, c.c, c.d, &r), &r) << c.name;
    EXPECT_TRUE(SameRect(r, c.l, c.t, c.r, c.bt)) << c.name;
  }
}

TEST(Rect, NullOutputSharesOneStaticRect) {
  RECT* a = _Rect(1, 2, 3, 4, nullptr);
  RECT* b = EzRect2(10, 20, 30, 40, nullptr);
  RECT* c = _Rect2(0, 0, 1, 1, nullptr);
  RECT* d = EzRect(5, 6, 7, 8, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, c);
  EXPECT_EQ(c, d);
  // Read through the first pointer, yet it shows the last call's values: a result obtained with
  // null holds only until the next such call.
  EXPECT_TRUE(SameRect(*a, 5, 6, 7, 8));
  EzRect2(10, 20, 30, 40, nullptr);
  EXPECT_TRUE(SameRect(*a, 10, 20, 40, 60));
}
