// Input names as a game passes them to IsOn and friends ("KBD-SPACE",
// "JOY0-3", ...): valid names answer, invalid ones throw the library's own
// exception, nothing else happens.
#include "fuzz_support.h"

#include <kiv/core/exception.h>
#include <kiv/input/named_input.h>
#include <kiv/platform/automation/input.h>

#include <memory>

namespace {

std::unique_ptr<kiv::automation::VirtualJoystick> g_pad;
std::unique_ptr<CKivInput> g_input;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  // One joystick plugged in, so that joystick names reach a device.
  g_pad = std::make_unique<kiv::automation::VirtualJoystick>(2, 8, 1, "kiv fuzz pad");
  g_input = std::make_unique<CKivInput>();
  g_input->Init(kivfuzz::Window(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  for (int call = 0; call < 3; ++call) {
    try {
      switch (call) {
        case 0: g_input->IsOn(name.c_str()); break;
        case 1: g_input->GetIsOnEvent(name.c_str()); break;
        default: g_input->SetOnEvent(name.c_str(), 1); break;
      }
    } catch (const RokCommonException&) {
    } catch (const KivException&) {
    }
  }
  return 0;
}
