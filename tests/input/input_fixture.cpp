#include "input_fixture.h"

#include <kiv/platform/windows.h>

namespace kivtest {
namespace {

constexpr const char* kClass = "kiv input test";

void RegisterOnce() {
  static bool done = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClass;
    return RegisterClassExA(&wc) != 0;
  }();
  ASSERT_TRUE(done);
}

}  // namespace

void InputTest::SetUp() {
  RegisterOnce();
  m_hwnd = CreateWindowExA(0, kClass, "input", WS_CAPTION | WS_SYSMENU, 100, 80, 320, 240,
                           GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, m_hwnd);
  KivDefaultInitialize(m_hwnd);
}

void InputTest::TearDown() {
  kiv::automation::ClearFaults();
  if (!m_hwnd) return;
  LoseFocus();
  KivDefaultInitialize(nullptr);
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
}

void ExpectSetUpFaults(std::initializer_list<SetUpFault> cases, const std::function<void()>& setUp) {
  for (const SetUpFault& c : cases) {
    SCOPED_TRACE(c.fault);
    kiv::automation::SetFault(c.fault, c.hr, 1);
    RokCommonException e = CatchRok(setUp);
    EXPECT_EQ(c.hr, e.nErrCode);
    EXPECT_STREQ(c.message, e.szMsg);
    kiv::automation::ClearFaults();
  }
}

void InputTest::LoseFocus() { ASSERT_TRUE(kiv::automation::InjectFocus(m_hwnd, false)); }
void InputTest::GainFocus() { ASSERT_TRUE(kiv::automation::InjectFocus(m_hwnd, true)); }

}  // namespace kivtest
