// The messages a test's window procedure saw, for the test to read while
// another thread may still be adding to them.
#pragma once

#include <kiv/platform/windows.h>

#include <mutex>
#include <vector>

namespace kivtest {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

class MessageRecord {
 public:
  void Add(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    std::lock_guard lock(m_mutex);
    m_seen.push_back(Seen{h, msg, wp, lp});
  }
  std::vector<Seen> Of(UINT msg) {
    std::lock_guard lock(m_mutex);
    std::vector<Seen> out;
    for (auto& s : m_seen)
      if (s.msg == msg) out.push_back(s);
    return out;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_seen.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<Seen> m_seen;
};

}  // namespace kivtest
