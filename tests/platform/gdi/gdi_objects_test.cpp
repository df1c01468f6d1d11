/*
 * Checks font objects made through the GDI calls, and how a font description is resolved to an
 * installed face. The first group works on handles: a description goes in through CreateFontA or
 * CreateFontIndirectA, is read back with GetObjectA, and the handle ends with DeleteObject. The
 * second group needs no handles and passes a filled LOGFONTA straight to the font engine, asking
 * for the family or the metrics it arrives at. Its expected names are real families, so the IPA
 * and DejaVu fonts must be installed where the tests run.
 */
#include <gtest/gtest.h>
#include <kiv/platform/automation.h>
#include <kiv/platform/wingdi_font.h>

#include "font_engine.h"

#include <cstring>
#include <string>

namespace {

TEST(GdiFontObject, CreateFontKeepsEveryFieldOfTheDescription) {
  // Every argument is nonzero, so a field that creation drops and leaves at zero is noticed.
  HFONT f = CreateFontA(-14, 3, 450, 450, FW_BOLD, 1, 1, 1, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                        CLIP_STROKE_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN,
                        "MS Gothic");
  ASSERT_NE(f, nullptr);
  LOGFONTA lf;
  // The filler makes a field that GetObjectA fails to write show up as 0xCC bytes instead of
  // matching by luck.
  std::memset(&lf, 0xCC, sizeof lf);
  // With a null buffer the call only reports the size needed.
  EXPECT_EQ(GetObjectA(f, 0, nullptr), int(sizeof(LOGFONTA)));
  ASSERT_EQ(GetObjectA(f, sizeof lf, &lf), int(sizeof(LOGFONTA)));
  EXPECT_EQ(lf.lfHeight, -14);
  EXPECT_EQ(lf.lfWidth, 3);
  EXPECT_EQ(lf.lfEscapement, 450);
  EXPECT_EQ(lf.lfOrientation, 450);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfStrikeOut, 1);
  EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(lf.lfOutPrecision, OUT_TT_PRECIS);
  EXPECT_EQ(lf.lfClipPrecision, CLIP_STROKE_PRECIS);
  EXPECT_EQ(lf.lfQuality, ANTIALIASED_QUALITY);
  // Pitch and family share one byte: the pitch in the low bits, the family in the high four.
  EXPECT_EQ(lf.lfPitchAndFamily, FIXED_PITCH | FF_MODERN);
  EXPECT_STREQ(lf.lfFaceName, "MS Gothic");
  EXPECT_EQ(GetObjectType(f), DWORD(OBJ_FONT));
  EXPECT_TRUE(DeleteObject(f));
}

TEST(GdiFontObject, DeletedAndUnknownHandlesAreRefused) {
  HFONT f = CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(DeleteObject(f));
  // The stale handle is passed in again on purpose, here and to GetObjectA. No font is created in
  // between, so its value cannot have come to mean a new object.
  EXPECT_FALSE(DeleteObject(f));
  LOGFONTA lf{};
  EXPECT_EQ(GetObjectA(f, sizeof lf, &lf), 0);
  int local = 0;
  // A valid address that was never handed out as a handle: the calls must recognise their own
  // objects, not just test for null.
  EXPECT_FALSE(DeleteObject(&local));
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_EQ(GetObjectType(&local), 0u);
}

TEST(GdiFontObject, TooSmallBufferGetsNothing) {
  HFONT f = CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  char buf[sizeof(LOGFONTA)];
  std::memset(buf, 0x5A, sizeof buf);
  // One byte short of the record: the call returns 0 and must not copy a part, which the untouched
  // 0x5A shows.
  EXPECT_EQ(GetObjectA(f, sizeof(LOGFONTA) - 1, buf), 0);
  EXPECT_EQ(buf[0], 0x5A);
  DeleteObject(f);
}

TEST(GdiFontObject, CallerMayChangeItsRecordAfterCreation) {
  LOGFONTA in{};
  in.lfHeight = 20;
  std::strcpy(in.lfFaceName, "Arial");
  HFONT f = CreateFontIndirectA(&in);
  // A font that kept a pointer to the caller's record would now report 99 and "Other".
  in.lfHeight = 99;
  std::strcpy(in.lfFaceName, "Other");
  LOGFONTA out{};
  GetObjectA(f, sizeof out, &out);
  EXPECT_EQ(out.lfHeight, 20);
  EXPECT_STREQ(out.lfFaceName, "Arial");
  DeleteObject(f);
  EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

TEST(GdiFontObject, LongFaceNameIsCutOnACharacterBoundary) {
  struct Case {
    std::string name;
    std::string kept;
  };
  // lfFaceName holds 32 bytes, so 31 and the terminator. Ten kana take 30 bytes, and with "a" in
  // front exactly 31. After "ab" ten would need 32, so nine stay: 2 + 27 = 29 bytes.
  const std::string kana = "ウインドウは生存状態にありません";  // 3 bytes a character
  const Case cases[] = {
      {std::string(40, 'a'), std::string(31, 'a')},
      {kana, kana.substr(0, 30)},  // 31 bytes would split the 11th character
      {"a" + kana, "a" + kana.substr(0, 30)},
      {"ab" + kana, "ab" + kana.substr(0, 27)},
  };
  for (const auto& c : cases) {
    HFONT f = CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, c.name.c_str());
    LOGFONTA lf{};
    GetObjectA(f, sizeof lf, &lf);
    EXPECT_EQ(std::string(lf.lfFaceName), c.kept) << c.name;
    DeleteObject(f);
  }
}

TEST(GdiFontObject, InjectedFaultMakesCreationFail) {
  kiv::automation::ClearFaults();
  // The last argument lets the fault strike once: the next creation fails and the one after it
  // succeeds. Clearing first keeps faults set earlier from upsetting that count.
  kiv::automation::SetFault("CreateFontA", E_FAIL, 1);
  EXPECT_EQ(CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, ""), nullptr);
  HFONT f = CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "");
  EXPECT_NE(f, nullptr);
  DeleteObject(f);
}

// Windows face names land on the nearest installed family; installed names
// are taken as they stand.
TEST(FaceMatching, WindowsNamesMapToInstalledFamilies) {
  // Covers full-width and lower-case spellings of one name, and names with no counterpart. An
  // empty and an unknown name both end at IPAGothic.
  struct Case {
    const char* face;
    const char* family;
  } const cases[] = {
      {"", "IPAGothic"},
      {"MS Gothic", "IPAGothic"},
      {"ＭＳ ゴシック", "IPAGothic"},
      {"ms gothic", "IPAGothic"},
      {"MS PGothic", "IPAPGothic"},
      {"ＭＳ Ｐゴシック", "IPAPGothic"},
      {"Meiryo", "IPAPGothic"},
      {"MS Mincho", "IPAMincho"},
      {"ＭＳ 明朝", "IPAMincho"},
      {"Arial", "DejaVu Sans"},
      {"Times New Roman", "DejaVu Serif"},
      {"Courier New", "DejaVu Sans Mono"},
      {"DejaVu Serif", "DejaVu Serif"},
      {"IPAMincho", "IPAMincho"},
      {"No Such Face Anywhere", "IPAGothic"},
  };
  for (const auto& c : cases) {
    LOGFONTA lf{};
    lf.lfHeight = 14;
    // At most 31 bytes are copied into a zeroed record, so the name stays terminated.
    std::strncpy(lf.lfFaceName, c.face, LF_FACESIZE - 1);
    EXPECT_EQ(kiv::platform::gdi::ResolvedFamily(lf), c.family) << c.face;
  }
}

TEST(FaceMatching, PitchAndFamilyChooseWhenTheNameIsUnknown) {
  // FIXED_PITCH alone, with no family bits, is enough for the monospaced face, while FF_SWISS
  // stays with the default IPAGothic.
  struct Case {
    BYTE pitchAndFamily;
    const char* family;
  } const cases[] = {
      {FF_ROMAN, "DejaVu Serif"},
      {FF_MODERN, "DejaVu Sans Mono"},
      {FIXED_PITCH, "DejaVu Sans Mono"},
      {FF_SWISS, "IPAGothic"},
  };
  for (const auto& c : cases) {
    LOGFONTA lf{};
    lf.lfHeight = 14;
    lf.lfPitchAndFamily = c.pitchAndFamily;
    // The name must match nothing, or it would decide before the pitch and family are looked at.
    std::strcpy(lf.lfFaceName, "Unknown Face");
    EXPECT_EQ(kiv::platform::gdi::ResolvedFamily(lf), c.family) << int(c.pitchAndFamily);
  }
}

TEST(FaceMatching, BoldAndItalicAreSynthesizedOnlyWithoutSuchAFace) {
  // Bold starts at FW_SEMIBOLD (600), so FW_MEDIUM (500) gets the plain face with nothing
  // synthesized.
  struct Case {
    const char* face;
    int weight;
    int italic;
    bool synthBold;
    bool synthItalic;
  } const cases[] = {
      {"Arial", FW_BOLD, 0, false, false},     // DejaVu Sans Bold exists
      {"Arial", FW_NORMAL, 1, false, false},   // and DejaVu Sans Oblique
      {"MS Gothic", FW_BOLD, 0, true, false},  // IPAGothic has one weight
      {"MS Gothic", FW_SEMIBOLD, 1, true, true},
      {"MS Gothic", FW_MEDIUM, 0, false, false},  // below 600 is not bold
  };
  for (const auto& c : cases) {
    LOGFONTA lf{};
    lf.lfHeight = 14;
    lf.lfWeight = c.weight;
    lf.lfItalic = BYTE(c.italic);
    std::strcpy(lf.lfFaceName, c.face);
    auto font = kiv::platform::gdi::AcquireFont(lf);
    ASSERT_TRUE(font) << c.face;
    const auto m = kiv::platform::gdi::GetMetrics(*font);
    EXPECT_EQ(m.syntheticBold, c.synthBold) << c.face << " " << c.weight;
    EXPECT_EQ(m.syntheticItalic, c.synthItalic) << c.face << " " << c.weight;
    // Without this, a regular face that merely reports no synthetic bold would pass. Of the cases
    // above only bold Arial gets here, and its file name must contain "Bold".
    if (c.weight >= FW_SEMIBOLD && !c.synthBold)
      EXPECT_NE(m.file.find("Bold"), std::string::npos) << m.file;
  }
}

}  // namespace
