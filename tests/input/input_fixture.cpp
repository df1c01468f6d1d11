/*
 * Gives each input test its own default window, moves that window's focus, and runs a set-up
 * routine against one injected fault at a time.
 */
#include "input_fixture.h"

#include <kiv/platform/windows.h>

#include "test_window.h"

namespace kivtest {

void InputTest::SetUp() {
  m_hwnd = MakeWindow({.title = "input", .x = 100, .y = 80});
  ASSERT_NE(nullptr, m_hwnd);
  KivDefaultInitialize(m_hwnd);
}

void InputTest::TearDown() {
  kiv::automation::ClearFaults();
  // TearDown runs even when SetUp failed to make the window.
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
    // Disarms a fault that setUp never reached, which would otherwise fire in the next case.
    kiv::automation::ClearFaults();
  }
}

void InputTest::LoseFocus() { ASSERT_TRUE(kiv::automation::InjectFocus(m_hwnd, false)); }
void InputTest::GainFocus() { ASSERT_TRUE(kiv::automation::InjectFocus(m_hwnd, true)); }

}  // namespace kivtest
