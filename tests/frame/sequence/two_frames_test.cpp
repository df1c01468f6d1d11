// Two game frames one after the other in one program: the second is made
// while the first, finished, is still alive (its released manager is still
// the default) and must start and draw text as the first did.
#include <kiv/frame/game_frame.h>

#include <kiv/core/exception.h>
#include <kiv/platform/automation.h>
#include <kiv/text/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

namespace ka = kiv::automation;

class Frame : public CKivEzGameFrame {
 public:
  int frames = 0;
  std::optional<ka::PresentedFrame> shown;

  static DWORD WINAPI Main(LPVOID self) {
    auto* f = static_cast<Frame*>(self);
    f->grp.Clear(0xFF000000);
    f->DrawTextA("Ag", 10, 10, 20, 0xFFFFFFFF);
    f->DoFrameEnd();
    f->shown = ka::LastPresentedFrame();
    ++f->frames;
    return 0;
  }
  int Start() {
    int result = StartWindow(160, 120, Main, "frames in turn", 0);
    m_window = g_hWndDefault;
    return result;
  }
  HWND window() const { return m_window; }
  CKivText& DebugText() { return m_txtDebug; }

 private:
  HWND m_window = nullptr;
};

int Lit(const ka::PresentedFrame& f) {
  int lit = 0;
  for (uint32_t p : f.argb) lit += (p & 0xFFFFFF) != 0;
  return lit;
}

class TwoFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ka::CaptureMessageBoxes(true);
    ka::ClearMessageBoxes();
  }
  void TearDown() override {
    for (HWND h : windows)
      if (IsWindow(h)) DestroyWindow(h);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    ka::ClearMessageBoxes();
  }
  std::vector<HWND> windows;
};

TEST_F(TwoFrames, SecondFrameMadeWhileTheFirstIsAliveStartsAndDraws) {
  auto first = std::make_unique<Frame>();
  ASSERT_EQ(first->Start(), 0);
  windows.push_back(first->window());
  ASSERT_EQ(first->frames, 1);
  ASSERT_TRUE(first->shown);
  const int firstLit = Lit(*first->shown);
  EXPECT_GT(firstLit, 0);

  // The first frame's manager is released yet still the default.
  std::unique_ptr<Frame> second;
  ASSERT_NO_THROW(second = std::make_unique<Frame>());
  EXPECT_EQ(ka::MessageBoxes().size(), 0u);
  first.reset();

  ASSERT_EQ(second->Start(), 0);
  windows.push_back(second->window());
  EXPECT_EQ(second->frames, 1);
  ASSERT_TRUE(second->shown);
  EXPECT_EQ(Lit(*second->shown), firstLit);
  EXPECT_EQ(ka::MessageBoxes().size(), 0u);
}

TEST_F(TwoFrames, TextMadeWhileTheDefaultManagerHasNoDeviceStaysUncreated) {
  Frame frame;
  ASSERT_EQ(frame.Start(), 0);
  windows.push_back(frame.window());
  // The frame has ended: its manager is still the default, with no device.
  std::optional<CKivText> text;
  ASSERT_NO_THROW(text.emplace());
  // Uncreated, as with no default manager at all: drawing says so.
  try {
    text->Draw("x", 0, 0, 0xFFFFFFFF, 0);
    ADD_FAILURE() << "an uncreated text drew";
  } catch (const RokCommonException& e) {
    EXPECT_NE(std::string(e.szMsg).find("InitAndCreate()"), std::string::npos) << e.szMsg;
  }
}

}  // namespace
