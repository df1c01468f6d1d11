/*
 * Keeps a table from call name to a result code that the named call is to return. SetFault,
 * ClearFault and ClearFaults edit the table and TakeSetFault uses its entries up, all under one
 * mutex. Every edit that can change the table's size also copies that size to the atomic
 * g_faultsSet before the mutex is let go.
 */
#include <kiv/platform/automation/faults.h>

#include "faults_internal.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

struct Fault {
  HRESULT result;
  int remaining;  // < 0: until cleared
};

std::mutex& FaultMutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<std::string, Fault>& Faults() {
  static std::unordered_map<std::string, Fault> faults;
  return faults;
}

}  // namespace

// Kept equal to Faults().size() under the mutex.
std::atomic<size_t> kiv::platform::detail::g_faultsSet{0};

namespace {
void NoteCount() { kiv::platform::detail::g_faultsSet.store(Faults().size(), std::memory_order_release); }
}  // namespace

namespace kiv::automation {

void SetFault(const std::string& call, HRESULT result, int times) {
  std::lock_guard lock(FaultMutex());
  if (times == 0) {
    Faults().erase(call);
    NoteCount();
    return;
  }
  Faults()[call] = Fault{result, times};
  NoteCount();
}

void ClearFault(const std::string& call) {
  std::lock_guard lock(FaultMutex());
  Faults().erase(call);
  NoteCount();
}

void ClearFaults() {
  std::lock_guard lock(FaultMutex());
  Faults().clear();
  NoteCount();
}

}  // namespace kiv::automation

namespace kiv::platform {

std::optional<HRESULT> detail::TakeSetFault(const char* call) {
  std::lock_guard lock(FaultMutex());
  auto& faults = Faults();
  auto it = faults.find(call);
  if (it == faults.end()) return std::nullopt;
  HRESULT hr = it->second.result;
  // A count of 2 gives the result twice: 2 becomes 1, then 0 erases the entry. A negative count
  // fails the first test and is not decremented.
  if (it->second.remaining > 0 && --it->second.remaining == 0) {
    faults.erase(it);
    NoteCount();
  }
  return hr;
}

}  // namespace kiv::platform
