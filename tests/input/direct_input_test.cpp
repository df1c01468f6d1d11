// The shared DirectInput object and the device base with its two buffers.
#include "input_fixture.h"

#include <memory>

using namespace kiv::automation;
using kivtest::CatchRok;
using kivtest::kCoop;

namespace {

// Used only through its static members, so the shared pointer and the count can be read while no
// input object is alive.
struct DiProbe : CKivDirectInputBase {
  static IDirectInput8A* Di() { return m_pDi; }
  static int Ref() { return m_nRef; }
  using CKivDirectInputBase::InitBase;
};

struct DeviceProbe : CKivDirectInputDeviceBase {
  using CKivDirectInputDeviceBase::GetStateChanged;
  HWND Hwnd() const { return m_hWnd; }
  IDirectInputDevice8A* Dev() const { return m_pDevice; }
  // The 256 bytes match c_dfDIKeyboard, one per DIK code, so a DIK code indexes the state buffers
  // directly.
  void InitKeyboard(HWND h = nullptr) { Init(GUID_SysKeyboard, &c_dfDIKeyboard, 256, h, kCoop); }
};

class DirectInputBaseTest : public kivtest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // Every test starts with no input object alive, hence no DirectInput object.
    ASSERT_EQ(0, DiProbe::Ref());
    ASSERT_EQ(nullptr, DiProbe::Di());
  }
};

TEST_F(DirectInputBaseTest, CreatedOnceAndReleasedAtTheLastDestruction) {
  auto a = std::make_unique<DeviceProbe>();
  auto b = std::make_unique<DeviceProbe>();
  // Construction alone counts; neither device has been initialised yet.
  EXPECT_EQ(2, DiProbe::Ref());
  a->InitKeyboard();
  IDirectInput8A* first = DiProbe::Di();
  ASSERT_NE(nullptr, first);
  // A second creation would fail now; the second device must reuse the first.
  SetFault("DirectInput8Create", DIERR_OUTOFMEMORY);
  b->InitKeyboard();
  ClearFault("DirectInput8Create");
  EXPECT_EQ(first, DiProbe::Di());
  a.reset();
  // One of the two objects is left (count 2 to 1), so the shared object must outlive the device
  // that created it.
  EXPECT_EQ(first, DiProbe::Di());
  EXPECT_EQ(1, DiProbe::Ref());
  b.reset();
  EXPECT_EQ(nullptr, DiProbe::Di());
  EXPECT_EQ(0, DiProbe::Ref());
}

TEST_F(DirectInputBaseTest, FinalReleaseLeavesDevicesWorkingAndANewObjectComesLater) {
  DeviceProbe dev;
  dev.InitKeyboard();
  ASSERT_NE(nullptr, DiProbe::Di());
  // Drops the shared object while dev is still alive; dev goes on reading through its own device
  // pointer.
  CKivDirectInputBase::FinalRelease();
  EXPECT_EQ(nullptr, DiProbe::Di());
  PressDik(DIK_Q);
  unsigned char* state = dev.UpdateStateBuf();
  ASSERT_NE(nullptr, state);
  EXPECT_EQ(0x80, state[DIK_Q]);
  ReleaseDik(DIK_Q);
  // This new object must be gone again once dev is destroyed, or the next test's SetUp fails its
  // null check.
  DiProbe::InitBase();
  EXPECT_NE(nullptr, DiProbe::Di());
}

TEST_F(DirectInputBaseTest, CreationFailureThrowsTheResult) {
  SetFault("DirectInput8Create", DIERR_OUTOFMEMORY, 1);
  DeviceProbe dev;
  RokCommonException e = CatchRok([&] { dev.InitKeyboard(); });
  EXPECT_EQ(DIERR_OUTOFMEMORY, e.nErrCode);
  EXPECT_STREQ("CKivDirectInputBase::Init()  DirectInput8Create()に失敗", e.szMsg);
  // A pointer left set after the failure would pass for a usable shared object at the next Init.
  EXPECT_EQ(nullptr, DiProbe::Di());
}

TEST_F(DirectInputBaseTest, NullWindowTakesTheDefaultWindow) {
  DeviceProbe dev;
  dev.InitKeyboard(nullptr);
  EXPECT_EQ(m_hwnd, dev.Hwnd());
}

TEST_F(DirectInputBaseTest, NoDefaultWindowMeansNoSilentSetUp) {
  // Takes away the window SetUp registered, so the null handle has nothing to fall back on. The
  // expected code 0 still proves a throw, since CatchRok gives -1 when nothing is thrown.
  KivDefaultInitialize(nullptr);
  DeviceProbe dev;
  RokCommonException e = CatchRok([&] { dev.InitKeyboard(nullptr); });
  EXPECT_EQ(0, e.nErrCode);
  EXPECT_EQ(nullptr, dev.Dev());
  KivDefaultInitialize(m_hwnd);
}

TEST_F(DirectInputBaseTest, SetUpFailuresThrowWithTheResultAndTheStep) {
  // Each case sets up a fresh temporary probe, so a device half built by one failure cannot affect
  // the next case.
  kivtest::ExpectSetUpFaults(
      {{"IDirectInput8A::CreateDevice", DIERR_DEVICENOTREG,
        "CKivDirectInputDeviceBase::Init  m_pDi->CreateDevice()に失敗"},
       {"IDirectInputDevice8A::SetDataFormat:Keyboard", DIERR_INVALIDPARAM,
        "CKivDirectInputDeviceBase::Init  m_pDevice->SetDataFormat()に失敗"},
       {"IDirectInputDevice8A::SetCooperativeLevel", E_HANDLE,
        "CKivDirectInputDeviceBase::Init  m_pDevice->SetCooperativeLevel()に失敗"}},
      [] { DeviceProbe().InitKeyboard(); });
}

TEST_F(DirectInputBaseTest, BackgroundReadGivesNullAndAllZeroAndFallingBytes) {
  DeviceProbe dev;
  dev.InitKeyboard();
  PressDik(DIK_A);
  PressDik(DIK_SPACE);
  ASSERT_NE(nullptr, dev.UpdateStateBuf());
  LoseFocus();
  // The failed read still counts as an update: the last good state moves to the old buffer and the
  // current one is zeroed.
  EXPECT_EQ(nullptr, dev.UpdateStateBuf());
  const unsigned char* cur = dev.GetStateBuf();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(0, cur[i]) << i;
    // The change is current minus old as signed numbers, so a held key gives 0 - 0x80 = -0x80, a
    // release, and an untouched key gives 0.
    int want = (i == DIK_A || i == DIK_SPACE) ? -0x80 : 0;
    EXPECT_EQ(want, dev.GetStateChanged(i)) << i;
  }
}

TEST_F(DirectInputBaseTest, TwoIdenticalReadsChangeNothing) {
  DeviceProbe dev;
  dev.InitKeyboard();
  PressDik(DIK_Z);
  ASSERT_NE(nullptr, dev.UpdateStateBuf());
  EXPECT_EQ(0x80, dev.GetStateChanged(DIK_Z));
  // Now both buffers hold 0x80 for the key, so the difference is 0 although it is still down.
  ASSERT_NE(nullptr, dev.UpdateStateBuf());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(0, dev.GetStateChanged(i)) << i;
  EXPECT_EQ(0x80, dev.GetStateBuf()[DIK_Z]);
  EXPECT_EQ(0x80, dev.GetOldStateBuf()[DIK_Z]);
  ReleaseDik(DIK_Z);
}

TEST_F(DirectInputBaseTest, UpdateBeforeInitThrowsCode20) {
  DeviceProbe dev;
  // A missing Init throws, unlike a lost focus, which only makes the update return null.
  RokCommonException e = CatchRok([&] { dev.UpdateStateBuf(); });
  EXPECT_EQ(20, e.nErrCode);
  EXPECT_STREQ("CKivDirectInputDeviceBase: Init()を呼び出してください。", e.szMsg);
}

TEST_F(DirectInputBaseTest, SecondInitGivesTheFirstDeviceBack) {
  DeviceProbe dev;
  dev.InitKeyboard();
  IDirectInputDevice8A* first = dev.Dev();
  ASSERT_NE(nullptr, first);
  // Keeps the first device valid past the second Init and lets the Release below report the
  // remaining count; 0 means the probe gave back its own reference.
  first->AddRef();
  dev.InitKeyboard();
  EXPECT_NE(nullptr, dev.Dev());
  // Our own reference is the only one left on the first device.
  EXPECT_EQ(0u, first->Release());
  PressDik(DIK_W);
  ASSERT_NE(nullptr, dev.UpdateStateBuf());
  EXPECT_EQ(0x80, dev.GetStateBuf()[DIK_W]);
  ReleaseDik(DIK_W);
}

TEST_F(DirectInputBaseTest, ReleaseKeepsTheBuffersAndMayRunTwice) {
  DeviceProbe dev;
  dev.InitKeyboard();
  PressDik(DIK_E);
  dev.UpdateStateBuf();
  dev.Release();
  // The second call finds the device pointer already null and must do nothing.
  dev.Release();
  EXPECT_EQ(nullptr, dev.Dev());
  ASSERT_NE(nullptr, dev.GetStateBuf());
  EXPECT_EQ(0x80, dev.GetStateBuf()[DIK_E]);
  // With the device gone, an update fails just as it does before the first Init, though the
  // buffers can still be read.
  EXPECT_EQ(20, CatchRok([&] { dev.UpdateStateBuf(); }).nErrCode);
  ReleaseDik(DIK_E);
}

}  // namespace
