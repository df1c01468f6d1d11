/*
 * Keeps a mutex-guarded stack of names and renders it as text for error logs. CRokStackTraceScope
 * pushes a name when made and pops when destroyed, so leaving a scope through an exception pops
 * too.
 */
#include <kiv/core/safe_format.h>
#include <kiv/core/stack_trace.h>

CRokStackTrace::CRokStackTrace() = default;
CRokStackTrace::~CRokStackTrace() = default;

void CRokStackTrace::Push(const char* name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.emplace_back(name ? name : "");
}

void CRokStackTrace::Pop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The bottom entry stays: popping a stack of one changes nothing.
  if (m_entries.size() > 1) m_entries.pop_back();
}

size_t CRokStackTrace::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}

std::vector<std::string> CRokStackTrace::Entries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries;
}

// Works on a copy, so the lock is not held while formatting. The newest entry comes first: A
// pushed before B gives "B()->", a line feed and "A()".
std::string CRokStackTrace::GetTraceText() const {
  std::vector<std::string> entries = Entries();
  std::string text;
  for (size_t i = entries.size(); i-- > 0;) {
    char piece[1024];
    SafeSnprintf(piece, sizeof piece, "%s()", entries[i].c_str());
    if (i != 0) {
      // The arrow goes on only as far as the piece stays within its buffer.
      size_t len = std::char_traits<char>::length(piece);
      const char arrow[] = "->\n";
      for (size_t k = 0; arrow[k] && len < sizeof piece - 1; ++k) piece[len++] = arrow[k];
      piece[len] = '\0';
    }
    text += piece;
  }
  return text;
}

CRokStackTraceScope::CRokStackTraceScope(const char* name) : m_trace(g_stackTrace) {
  m_trace.Push(name);
}

CRokStackTraceScope::~CRokStackTraceScope() { m_trace.Pop(); }
