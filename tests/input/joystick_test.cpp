// Joysticks through virtual controllers: the manager's enumeration, the
// reader's buttons, axes and direction thresholds, and controllers that come
// and go while the game runs.
#include "input_fixture.h"

#include <cstring>
#include <memory>

using namespace kiv::automation;
using kivtest::CatchRok;
using kivtest::kCoop;

namespace {

// Physical controllers on the test machine would change the counts below.
int AttachedControllers() {
  // This manager lives only for the count and is gone on return, so the test's own manager still
  // gets its first ExInit. It passes no window and asks for background access, since a count reads
  // no input.
  CKivJoyManager probe;
  probe.ExInit(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  return probe.GetJoyCount();
}

// One virtual controller, the manager that found it and a reader of it.
struct OnePad {
  // The order of the members does the work here: pad is built in the initializer list, so the
  // controller exists before the body lets mgr enumerate. Swapping pad and mgr would change
  // nothing in the body but would reverse their destruction. Attach is skipped unless exactly one
  // controller was found, because GetJoyDevice(0) throws when there is none.
  explicit OnePad(HWND hwnd, int buttons = 4) : pad(2, buttons, 0) {
    mgr.ExInit(hwnd, kCoop);
    if (mgr.GetJoyCount() == 1) joy.Attach(mgr.GetJoyDevice(0));
  }
  // A constructor cannot hold a fatal gtest assertion, so each test asserts this right after
  // building the rig. Without it a missing controller would show up as unattached-reader errors
  // further down.
  bool Ok() { return pad.Ok() && mgr.GetJoyCount() == 1; }
  // Members are destroyed in reverse, so the reader and the manager go before the controller they
  // refer to.
  VirtualJoystick pad;
  CKivJoyManager mgr;
  CKivJoyInput joy;
};

class JoystickTest : public kivtest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // A skip raised in SetUp also keeps the test body from running. The check must come before a
    // test plugs its virtual controllers, or it would count those.
    if (AttachedControllers() != 0) GTEST_SKIP() << "a real game controller is attached";
  }

  // The SDL axis value that reads as `want` in the record, found through the
  // reader itself.
  static int16_t AxisValueFor(VirtualJoystick& pad, CKivJoyInput& joy, LONG want) {
    // Binary search for the smallest raw value whose reading is not below `want`. It relies on the
    // reading never falling as the raw value rises. The 65536 possible values shrink to one in 16
    // rounds; the first probe is -32768 + 65535 / 2 = -1.
    int lo = -32768, hi = 32767;
    while (lo < hi) {
      // The arithmetic stays in int because the first difference, 65535, does not fit in int16_t.
      int mid = lo + (hi - lo) / 2;
      pad.SetAxis(0, static_cast<int16_t>(mid));
      LONG x = -1;
      EXPECT_EQ(1, joy.GetX(&x));
      if (x < want) lo = mid + 1;
      else hi = mid;
    }
    // The axis is left at the last value probed, which need not be the one returned, so the caller
    // has to set it again.
    return static_cast<int16_t>(lo);
  }
};

TEST_F(JoystickTest, NoControllerMeansCountZeroAndNoDevice) {
  CKivJoyManager mgr;
  mgr.ExInit(m_hwnd, kCoop);
  EXPECT_EQ(0, mgr.GetJoyCount());
  // With nothing enumerated even index 0 is out of range. The error is a RokCommonException with
  // code 0, so the message is what identifies it.
  RokCommonException e = CatchRok([&] { mgr.GetJoyDevice(0); });
  EXPECT_EQ(0, e.nErrCode);
  EXPECT_STREQ("CKivJoyInput::IsPushBotton  ジョイデバイス番号 0 は存在しません。", e.szMsg);
  // Finding none is no reason to refuse a second enumeration.
  VirtualJoystick pad(2, 4, 0);
  ASSERT_TRUE(pad.Ok());
  mgr.ExInit(m_hwnd, kCoop);
  EXPECT_EQ(1, mgr.GetJoyCount());
  // The refusal depends on the first run having found something: the ExInit that counted zero
  // could be repeated, this one cannot. The check after it shows that the refused call leaves the
  // existing list alone.
  RokCommonException again = CatchRok([&] { mgr.ExInit(m_hwnd, kCoop); });
  EXPECT_EQ(200, again.nErrCode);
  EXPECT_STREQ("CKivJoyManager::ExInit()  既にこのメソッドは実行されています。", again.szMsg);
  EXPECT_EQ(1, mgr.GetJoyCount());
  // Both sides of the valid range are tried; with one controller, index 0 is the sole valid one.
  EXPECT_STREQ("CKivJoyInput::IsPushBotton  ジョイデバイス番号 -5 は存在しません。",
               CatchRok([&] { mgr.GetJoyDevice(-5); }).szMsg);
  EXPECT_STREQ("CKivJoyInput::IsPushBotton  ジョイデバイス番号 1 は存在しません。",
               CatchRok([&] { mgr.GetJoyDevice(1); }).szMsg);
  mgr.Release();
  EXPECT_EQ(0, mgr.GetJoyCount());
  mgr.ExInit(m_hwnd, kCoop);  // after Release it may run again
  EXPECT_EQ(1, mgr.GetJoyCount());
}

TEST_F(JoystickTest, EveryAttachedControllerIsTaken) {
  VirtualJoystick a(2, 2, 0, "pad a");
  VirtualJoystick b(2, 2, 0, "pad b");
  VirtualJoystick c(2, 2, 0, "pad c");
  ASSERT_TRUE(a.Ok() && b.Ok() && c.Ok());
  CKivJoyManager mgr;
  mgr.ExInit(m_hwnd, kCoop);
  ASSERT_EQ(3, mgr.GetJoyCount());
  // Each device reads its own controller, in enumeration order.
  b.SetButton(1, true);
  // The controllers were plugged in the order a, b, c, so index 1 has to be b. Pressing a button
  // on the middle one alone would expose both a reversed list and three readers sharing one
  // device.
  CKivJoyInput joys[3];
  for (int i = 0; i < 3; ++i) joys[i].Attach(mgr.GetJoyDevice(i));
  EXPECT_EQ(0, joys[0].IsPushBotton(1));
  EXPECT_EQ(1, joys[1].IsPushBotton(1));
  EXPECT_EQ(0, joys[2].IsPushBotton(1));
}

TEST_F(JoystickTest, DefaultWindowFormOfExInit) {
  CKivJoyManager mgr;
  // The form without a window takes the default window, which the fixture has to have set by now;
  // the second half shows the error when it is null.
  mgr.ExInit(kCoop);
  EXPECT_EQ(0, mgr.GetJoyCount());
  KivDefaultInitialize(nullptr);
  CKivJoyManager other;
  RokCommonException e = CatchRok([&] { other.ExInit(kCoop); });
  EXPECT_EQ(0, e.nErrCode);
  EXPECT_STREQ("g_hWndDefault が NULL です。", e.szMsg);
  // The default window is shared global state, so it is put back for whatever runs next in this
  // process.
  KivDefaultInitialize(m_hwnd);
}

TEST_F(JoystickTest, SetUpFailuresNameTheDevice) {
  VirtualJoystick a(2, 2, 0);
  ASSERT_TRUE(a.Ok());
  // Each row gives the call to fail, the result it returns and the message expected. One
  // controller must be plugged, because the last two calls are made per device and would not be
  // reached with an empty list. The lambda builds a new manager for each row, so no run is refused
  // as a second ExInit.
  kivtest::ExpectSetUpFaults(
      {{"IDirectInput8A::EnumDevices", DIERR_GENERIC, "CKivJoyManager::ExInit()  EnumDevices()に失敗"},
       {"IDirectInputDevice8A::SetDataFormat:Joystick", DIERR_INVALIDPARAM,
        "CKivJoyManager::ExInit()  pDev[0]->SetDataFormat()に失敗"},
       {"IDirectInputDevice8A::SetCooperativeLevel:Joystick", E_HANDLE,
        "CKivJoyManager::ExInit()  pDev[0]->SetCooperativeLevel()に失敗"}},
      [&] { CKivJoyManager().ExInit(m_hwnd, kCoop); });
}

TEST_F(JoystickTest, DirectionThresholdsAreStrict) {
  OnePad rig(m_hwnd);
  ASSERT_TRUE(rig.Ok());
  VirtualJoystick& pad = rig.pad;
  CKivJoyInput& joy = rig.joy;
  // Centre 500 and range 100 put the limits at 400 and 600. A reading equal to a limit is still
  // neutral, so 399 is left and 601 is right while 400 and 600 are neither.
  joy.SetJoyStickInfo(500, 500, 100);
  struct Case {
    LONG x;
    int left, right;
  } cases[] = {{399, 1, 0}, {400, 0, 0}, {500, 0, 0}, {600, 0, 0}, {601, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    pad.SetAxis(0, AxisValueFor(pad, joy, c.x));
    LONG x = 0;
    ASSERT_EQ(1, joy.GetX(&x));
    // The reading has to be exactly the wanted number. One count off would move the case across
    // the limit and the checks below would then prove nothing about strictness.
    ASSERT_EQ(c.x, x);
    EXPECT_EQ(c.left, joy.IsLeft());
    EXPECT_EQ(c.right, joy.IsRight());
  }
  // The default range: full throw reads 0 and 65535, rest 32767.
  joy.SetJoyStickInfo(32767, 32767, 16000);
  // The same sums give 32767 - 16000 = 16767 and 32767 + 16000 = 48767 as limits. The raw values
  // are fixed here, so this table also pins how they map to the record: 0 reads as 32767, not
  // 32768.
  struct YCase {
    int16_t sdl;
    LONG y;
    int up, down;
  } ycases[] = {{-32768, 0, 1, 0}, {0, 32767, 0, 0}, {32767, 65535, 0, 1}};
  for (const YCase& c : ycases) {
    pad.SetAxis(1, c.sdl);
    LONG y = -1;
    ASSERT_EQ(1, joy.GetY(&y));
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.up, joy.IsUp());
    EXPECT_EQ(c.down, joy.IsDown());
  }
}

TEST_F(JoystickTest, ChecksComeBeforeAnyRead) {
  CKivJoyInput unattached;
  // The unary plus turns each lambda into a plain function pointer. Without it the three lambdas
  // would have three different types and could not share one initializer list.
  for (auto* call : {+[](CKivJoyInput& j) { j.IsPushBotton(0); },
                     +[](CKivJoyInput& j) { LONG v; j.GetX(&v); },
                     +[](CKivJoyInput& j) { LONG v; j.GetY(&v); }}) {
    RokCommonException e = CatchRok([&] { call(unattached); });
    // A missing Attach and a missing SetJoyStickInfo share code 2121, so only the message tells a
    // caller which step was left out.
    EXPECT_EQ(2121, e.nErrCode);
    EXPECT_STREQ("CKivJoyInput::Attach()を実行してください。", e.szMsg);
  }
  OnePad rig(m_hwnd);
  ASSERT_TRUE(rig.Ok());
  CKivJoyInput& joy = rig.joy;
  LoseFocus();  // nothing can be read now; the info check still comes first
  for (auto* call : {+[](CKivJoyInput& j) { j.IsUp(); }, +[](CKivJoyInput& j) { j.IsDown(); },
                     +[](CKivJoyInput& j) { j.IsLeft(); }, +[](CKivJoyInput& j) { j.IsRight(); }}) {
    RokCommonException e = CatchRok([&] { call(joy); });
    EXPECT_EQ(2121, e.nErrCode);
    EXPECT_STREQ("CKivJoyInput::SetJoyStickInfo()を実行してください。", e.szMsg);
  }
}

TEST_F(JoystickTest, BackgroundReadsAnswerZeroAndLeaveTheCallersValue) {
  OnePad rig(m_hwnd);
  ASSERT_TRUE(rig.Ok());
  VirtualJoystick& pad = rig.pad;
  CKivJoyInput& joy = rig.joy;
  joy.SetJoyStickInfo(32767, 32767, 100);
  pad.SetButton(0, true);
  pad.SetAxis(0, -32768);
  pad.SetAxis(1, 32767);
  // Both answers are confirmed while the window has focus; otherwise the zeros below could come
  // from input that never arrived.
  EXPECT_EQ(1, joy.IsPushBotton(0));
  EXPECT_EQ(1, joy.IsLeft());
  LoseFocus();
  EXPECT_EQ(0, joy.IsPushBotton(0));
  // An unlikely starting value shows that a failed GetX does not write to its argument. Callers
  // must therefore look at the return value before using x.
  LONG x = -77;
  EXPECT_EQ(0, joy.GetX(&x));
  EXPECT_EQ(-77, x);
  EXPECT_EQ(0, joy.IsLeft());
  EXPECT_EQ(0, joy.IsDown());
  DIJOYSTATE2 s;
  // GetState behaves differently from GetX: it returns null but still clears the caller's record.
  // The non-zero fill makes any byte it skipped visible.
  std::memset(&s, 0x5A, sizeof s);
  EXPECT_EQ(nullptr, joy.GetState(&s));
  for (size_t i = 0; i < sizeof s; ++i) ASSERT_EQ(0, reinterpret_cast<unsigned char*>(&s)[i]) << i;
  GainFocus();
  // The button and the axes were held all along, so they read as on again as soon as focus
  // returns, with no new Attach.
  EXPECT_EQ(1, joy.IsPushBotton(0));
  EXPECT_EQ(1, joy.IsDown());
}

TEST_F(JoystickTest, ReadFailuresAfterTheirPoll) {
  OnePad rig(m_hwnd);
  ASSERT_TRUE(rig.Ok());
  rig.pad.SetButton(1, true);
  ASSERT_EQ(1, rig.joy.IsPushBotton(1));
  // Focus or controller lost between the poll and the read: nothing to read,
  // no error. Any other failed read is an error.
  for (HRESULT lost : {DIERR_INPUTLOST, DIERR_NOTACQUIRED}) {
    // The last argument limits the fault to one read. The first ask meets it and answers 0, and
    // the second shows that the reader recovers by itself.
    SetFault("IDirectInputDevice8A::GetDeviceState:Joystick", lost, 1);
    EXPECT_EQ(0, rig.joy.IsPushBotton(1)) << std::hex << lost;
    EXPECT_EQ(1, rig.joy.IsPushBotton(1));
  }
  SetFault("IDirectInputDevice8A::GetDeviceState:Joystick", DIERR_INVALIDPARAM, 1);
  // An unexpected result is thrown with the HRESULT as its code, so a programming error is not
  // mistaken for a released button.
  RokCommonException e = CatchRok([&] { rig.joy.IsPushBotton(1); });
  EXPECT_EQ(DIERR_INVALIDPARAM, e.nErrCode);
  EXPECT_STREQ("CKivJoyInput::GetState()  GetDeviceState()に失敗", e.szMsg);
  // A poll that fails otherwise does not stop the read.
  SetFault("IDirectInputDevice8A::Poll:Joystick", DIERR_GENERIC, 1);
  EXPECT_EQ(1, rig.joy.IsPushBotton(1));
}

TEST_F(JoystickTest, ButtonsOutsideTheRecordAreNeverDown) {
  OnePad rig(m_hwnd, 128);
  ASSERT_TRUE(rig.Ok());
  VirtualJoystick& pad = rig.pad;
  CKivJoyInput& joy = rig.joy;
  // 127 is the last index of the 128 button entries in the record, so the highest valid button is
  // proved to work before the indexes around it are refused.
  pad.SetButton(127, true);
  EXPECT_EQ(1, joy.IsPushBotton(127));
  // Bad indexes answer 0 here and do not throw, unlike the mouse button queries.
  for (int b : {-1, 128, 100000}) EXPECT_EQ(0, joy.IsPushBotton(b)) << b;
}

TEST_F(JoystickTest, UnpluggedControllerReadsAsReleasedAndComesBack) {
  // Held by pointer so that the test can destroy the controller while the manager and the reader
  // still refer to its device.
  auto pad = std::make_unique<VirtualJoystick>(2, 4, 0, "hot pad");
  ASSERT_TRUE(pad->Ok());
  CKivJoyManager mgr;
  mgr.ExInit(m_hwnd, kCoop);
  ASSERT_EQ(1, mgr.GetJoyCount());
  CKivJoyInput joy;
  joy.Attach(mgr.GetJoyDevice(0));
  joy.SetJoyStickInfo(32767, 32767, 100);
  pad->SetButton(2, true);
  ASSERT_EQ(1, joy.IsPushBotton(2));
  pad->Unplug();
  // Several rounds, because the read that first notices the loss and the reads after it may take
  // different paths. Each has to answer 0 and leave x alone.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0, joy.IsPushBotton(2));
    EXPECT_EQ(0, joy.IsUp());
    LONG x = 5;
    EXPECT_EQ(0, joy.GetX(&x));
    EXPECT_EQ(5, x);
  }
  pad->Plug();
  ASSERT_TRUE(pad->Plugged());
  pad->SetButton(3, true);
  // The reader picks the controller up again without another ExInit or Attach.
  EXPECT_EQ(1, joy.IsPushBotton(3));
  EXPECT_EQ(0, joy.IsPushBotton(2));  // a new connection starts released
  // Destroying the controller for good is no different for the reader.
  pad.reset();
  EXPECT_EQ(0, joy.IsPushBotton(3));
}

TEST_F(JoystickTest, CopiesReadTheSameDevice) {
  OnePad rig(m_hwnd);
  ASSERT_TRUE(rig.Ok());
  VirtualJoystick& pad = rig.pad;
  CKivJoyInput& joy = rig.joy;
  // The numbers hardly matter, as the info merely has to be set before the copy is made. With
  // centres of 1 and 2 and a range of 3 the lower limit is negative, so an axis at rest cannot
  // count as up.
  joy.SetJoyStickInfo(1, 2, 3);
  CKivJoyInput copy = joy;
  pad.SetButton(1, true);
  EXPECT_EQ(1, copy.IsPushBotton(1));
  EXPECT_EQ(0, copy.IsUp());  // the info came along: no throw
}

}  // namespace
