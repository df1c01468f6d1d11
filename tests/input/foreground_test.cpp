// Foreground cooperation: losing the window's focus makes every read fail and
// every control read as released; regaining it lets the library's re-acquire
// bring the devices back at the next update.
#include "input_fixture.h"
#include "test_window.h"

#include <memory>

using namespace kiv::automation;
using kivtest::kCoop;

namespace {

class ForegroundTest : public kivtest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    pad = std::make_unique<VirtualJoystick>(2, 4, 0, "foreground pad");
    ASSERT_TRUE(pad->Ok());
    in.Init(m_hwnd, kCoop);
    if (in.GetJoyCount() != 1) GTEST_SKIP() << "a real game controller is attached";
    in.SetJoyStickInfo(0, 32767, 32767, 1000);
  }

  // What a frame of the game sees.
  struct Seen {
    int key, keyJustDown, button, buttonJustDown, buttonJustUp, joyButton, joyLeft;
    LONG moved;
    bool operator==(const Seen&) const = default;
  };
  Seen Frame() {
    in.UpdateBuffer();
    return Seen{in.IsPressKey(DIK_SPACE),           in.GetOnKey(' ') ? 1 : 0,
                in.m_mouse.IsPressLeftButton(),     in.m_mouse.IsOnDownLeftButton(),
                in.m_mouse.IsOnUpLeftButton(),      in.GetJoyRef(0).IsPushBotton(2),
                in.GetJoyRef(0).IsLeft(),           in.m_mouse.GetXMoveCount()};
  }

  std::unique_ptr<VirtualJoystick> pad;
  CKivInput in;
};

TEST_F(ForegroundTest, LossReleasesEverythingAndRegainWorksAfterReacquire) {
  PressDik(DIK_SPACE);
  PressMouseButton(0);
  MoveMouse(4, 0);
  pad->SetButton(2, true);
  pad->SetAxis(0, -32768);
  EXPECT_EQ((Seen{1, 1, 1, 1, 0, 1, 1, 4}), Frame());
  EXPECT_EQ((Seen{1, 0, 1, 0, 0, 1, 1, 0}), Frame());

  LoseFocus();
  // Movement over a window in the background is not its input.
  MoveMouse(9, 9);
  EXPECT_EQ((Seen{0, 0, 0, 0, 1, 0, 0, 0}), Frame());
  EXPECT_EQ((Seen{0, 0, 0, 0, 0, 0, 0, 0}), Frame());
  EXPECT_EQ(0, in.IsOn("KBD-SPACE"));
  EXPECT_EQ(0, in.IsOn("JOY0-BTN2"));

  GainFocus();
  // Joysticks are polled, not sent: the held button is seen at once. Keys
  // and buttons held through the loss count only once pressed again.
  EXPECT_EQ((Seen{0, 0, 0, 0, 0, 1, 1, 0}), Frame());
  PressDik(DIK_SPACE);
  PressMouseButton(0);
  MoveMouse(-3, 0);
  EXPECT_EQ((Seen{1, 1, 1, 1, 0, 1, 1, -3}), Frame());
  EXPECT_EQ(1, in.IsOn("KBD-SPACE"));
  ReleaseDik(DIK_SPACE);
  ReleaseMouseButton(0);
}

TEST_F(ForegroundTest, DevicesSetUpInTheBackgroundWorkOnceTheFocusComes) {
  CKivInput late;
  LoseFocus();
  late.Init(m_hwnd, kCoop);  // acquisition fails now; that is no error
  PressDik(DIK_RETURN);
  late.UpdateBuffer();
  EXPECT_EQ(0, late.IsPressKey(DIK_RETURN));
  EXPECT_EQ(nullptr, late.m_mouse.UpdateStateBuf());
  GainFocus();
  PressDik(DIK_RETURN);
  PressMouseButton(1);
  late.UpdateBuffer();
  EXPECT_EQ(1, late.IsPressKey(DIK_RETURN));
  EXPECT_EQ(10, late.GetOnKey());
  EXPECT_EQ(1, late.m_mouse.IsOnDownRightButton());
  ReleaseDik(DIK_RETURN);
  ReleaseMouseButton(1);
}

TEST(ForegroundDevice, ReadsFailAsThePlatformFailsThem) {
  // The device layer on its own: which results the library's retry sees.
  HWND h = kivtest::MakeWindow({.title = "fg", .style = WS_CAPTION, .width = 50, .height = 50});
  ASSERT_NE(nullptr, h);
  IDirectInput8A* di = nullptr;
  ASSERT_EQ(DI_OK, DirectInput8Create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A,
                                      reinterpret_cast<void**>(&di), nullptr));
  IDirectInputDevice8A* kbd = nullptr;
  ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysKeyboard, &kbd, nullptr));
  ASSERT_EQ(DI_OK, kbd->SetDataFormat(&c_dfDIKeyboard));
  ASSERT_EQ(DI_OK, kbd->SetCooperativeLevel(h, kCoop));
  unsigned char keys[256];
  ASSERT_EQ(DI_OK, kbd->Acquire());
  ASSERT_EQ(DI_OK, kbd->GetDeviceState(256, keys));
  ASSERT_TRUE(InjectFocus(h, false));
  EXPECT_EQ(DIERR_INPUTLOST, kbd->GetDeviceState(256, keys));
  EXPECT_EQ(DIERR_NOTACQUIRED, kbd->GetDeviceState(256, keys));
  EXPECT_EQ(DIERR_OTHERAPPHASPRIO, kbd->Acquire());
  ASSERT_TRUE(InjectFocus(h, true));
  EXPECT_EQ(DIERR_NOTACQUIRED, kbd->GetDeviceState(256, keys));
  EXPECT_EQ(DI_OK, kbd->Acquire());
  EXPECT_EQ(DI_OK, kbd->GetDeviceState(256, keys));
  // A loss and regain between two reads is still a loss.
  ASSERT_TRUE(InjectFocus(h, false));
  ASSERT_TRUE(InjectFocus(h, true));
  EXPECT_EQ(DIERR_INPUTLOST, kbd->GetDeviceState(256, keys));
  kbd->Release();
  di->Release();
  DestroyWindow(h);
}

}  // namespace
