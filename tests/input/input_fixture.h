// Shared set-up of the input tests: a headless window that is the library's
// default window, and helpers that catch the library's exceptions.
#pragma once

#include <kiv/frame/window.h>
#include <kiv/input.h>
#include <kiv/platform/automation.h>
#include <kiv/core/exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace kivtest {

// Foreground, non-exclusive: what the game frame asks for.
constexpr DWORD kCoop = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Takes the focus away once, which lets go of every key and button the
  // test left down, then destroys the window.
  void TearDown() override;

  void LoseFocus();
  void GainFocus();

  HWND m_hwnd = nullptr;
};

// The exception a call throws; a failure (and code -1) when it throws none.
template <class F>
KivException CatchKiv(F&& f) {
  try {
    f();
  } catch (const KivException& e) {
    return e;
  } catch (const RokCommonException& e) {
    ADD_FAILURE() << "RokCommonException " << e.nErrCode << " instead: " << e.szMsg;
  }
  KivException none{};
  none.nErrCode = -1;
  return none;
}

template <class F>
RokCommonException CatchRok(F&& f) {
  try {
    f();
  } catch (const RokCommonException& e) {
    return e;
  } catch (const KivException& e) {
    ADD_FAILURE() << "KivException " << e.nErrCode << " instead: " << e.szMsg;
  }
  RokCommonException none{};
  none.nErrCode = -1;
  return none;
}

struct SetUpFault {
  const char* fault;
  HRESULT hr;
  const char* message;
};
// Each fault in turn makes the next matching platform call fail once;
// `setUp` (run on a fresh object) must then throw that result and message.
void ExpectSetUpFaults(std::initializer_list<SetUpFault> cases, const std::function<void()>& setUp);

}  // namespace kivtest
