// The screen's device context and message boxes, headless.
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace ka = kiv::automation;

class ScreenTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ka::ResetDesktopSize();
    unsetenv("KIV_SCREEN_SIZE");
  }

  // HORZRES and VERTRES of a fresh screen context, given back at once.
  static std::pair<int, int> ScreenSize() {
    HDC dc = GetDC(nullptr);
    EXPECT_NE(dc, nullptr);
    std::pair<int, int> size{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    return size;
  }
};

TEST_F(ScreenTest, HeadlessSizeIsTheDefaultOrTheConfiguredOne) {
  struct Case {
    const char* env;  // KIV_SCREEN_SIZE, nullptr: unset
    int w, h;
  } cases[] = {
      {nullptr, 1024, 768},  {"800x600", 800, 600}, {"1920x1080", 1920, 1080},
      {"800", 1024, 768},    {"0x600", 1024, 768},  {"800x600x", 1024, 768},
      {"-5x10", 1024, 768},  {"", 1024, 768},
  };
  for (auto& c : cases) {
    if (c.env)
      setenv("KIV_SCREEN_SIZE", c.env, 1);
    else
      unsetenv("KIV_SCREEN_SIZE");
    EXPECT_EQ(ScreenSize(), std::make_pair(c.w, c.h)) << (c.env ? c.env : "(unset)");
  }
  // A size set by a test wins over the environment, until it is reset.
  setenv("KIV_SCREEN_SIZE", "800x600", 1);
  ka::SetDesktopSize(1280, 720);
  EXPECT_EQ(ScreenSize(), std::make_pair(1280, 720));
  ka::ResetDesktopSize();
  EXPECT_EQ(ScreenSize(), std::make_pair(800, 600));
}

TEST_F(ScreenTest, ContextsAreCountedAndOthersAnswerNothing) {
  HDC a = GetDC(nullptr);
  HDC b = GetDC(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(GetDeviceCaps(a, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(a, LOGPIXELSX), 96);
  EXPECT_EQ(ReleaseDC(nullptr, a), 1);
  EXPECT_EQ(ReleaseDC(nullptr, a), 0);  // given back once only
  EXPECT_EQ(GetDeviceCaps(a, HORZRES), 0);
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
  EXPECT_EQ(GetDeviceCaps(b, HORZRES), 1024);
  EXPECT_EQ(ReleaseDC(nullptr, b), 1);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x4)), nullptr);  // no such window
}

class HeadlessBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ka::CaptureMessageBoxes(false);
    ka::ClearMessageBoxes();
  }
  void TearDown() override { ka::ClearMessageBoxes(); }
};

// Not captured and without a display, a box is a line on standard error and
// returns at once with its default button.
TEST_F(HeadlessBoxTest, PrintsCaptionAndTextAndAnswersTheDefault) {
  struct Case {
    const char* text;
    const char* caption;
    UINT type;
    const char* line;
    int answer;
  } cases[] = {
      {"plain", "Title", MB_OK, "Title: plain\n", IDOK},
      {"no caption", nullptr, MB_ICONERROR, "Error: no caption\n", IDOK},
      {"a\r\nb", "CR LF", MB_OKCANCEL, "CR LF: a\nb\n", IDOK},
      {"second", "c", MB_YESNO | MB_DEFBUTTON2, "c: second\n", IDNO},
      {"third", "c", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, "c: third\n", IDIGNORE},
      {"past the end", "c", MB_RETRYCANCEL | MB_DEFBUTTON3, "c: past the end\n", IDRETRY},
      {"日本語の本文", "見出し", MB_YESNOCANCEL, "見出し: 日本語の本文\n", IDYES},
  };
  for (auto& c : cases) {
    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, c.text, c.caption, c.type);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, c.line);
    EXPECT_EQ(answer, c.answer) << c.text;
  }
  // Every box is recorded, as it was passed.
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), std::size(cases));
  EXPECT_FALSE(boxes[1].hasCaption);
  EXPECT_EQ(boxes[1].caption, "");
  EXPECT_EQ(boxes[2].text, "a\r\nb");
  EXPECT_EQ(boxes[3].answer, IDNO);
}

TEST_F(HeadlessBoxTest, CapturedBoxesAreAnsweredFromTheQueueSilently) {
  ka::CaptureMessageBoxes(true);
  ka::QueueMessageBoxAnswer(IDCANCEL);
  ka::QueueMessageBoxAnswer(IDRETRY);
  testing::internal::CaptureStderr();
  int first = MessageBoxA(reinterpret_cast<HWND>(0x10024), "one", "c", MB_OKCANCEL);
  int second = MessageBoxA(nullptr, "two", "c", MB_RETRYCANCEL);
  int third = MessageBoxA(nullptr, "three", "c", MB_YESNO);  // queue empty: the default
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(first, IDCANCEL);
  EXPECT_EQ(second, IDRETRY);
  EXPECT_EQ(third, IDYES);
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, reinterpret_cast<HWND>(0x10024));
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL));
  // Answers left over do not reach a later capture.
  ka::QueueMessageBoxAnswer(IDNO);
  ka::CaptureMessageBoxes(false);
  ka::CaptureMessageBoxes(true);
  EXPECT_EQ(MessageBoxA(nullptr, "four", "c", MB_YESNO), IDYES);
  ka::CaptureMessageBoxes(false);
}

}  // namespace
