// The process-wide list of traced calls in progress, outermost first.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class CRokStackTrace {
 public:
  CRokStackTrace();
  virtual ~CRokStackTrace();

  void Push(const char* name);
  // Removes the innermost entry unless it is the only one: the first name
  // ever traced stays at the bottom for the life of the process.
  void Pop();
  size_t Size() const;
  std::vector<std::string> Entries() const;
  // The calls innermost first: "C()->\nB()->\nA()" for [A, B, C].
  std::string GetTraceText() const;

 private:
  mutable std::mutex m_mutex;  // several threads run traced calls
  std::vector<std::string> m_entries;
};

extern CRokStackTrace g_stackTrace;

// Lives for the length of a traced call.
class CRokStackTraceScope {
 public:
  explicit CRokStackTraceScope(const char* name);
  ~CRokStackTraceScope();
  CRokStackTraceScope(const CRokStackTraceScope&) = delete;
  CRokStackTraceScope& operator=(const CRokStackTraceScope&) = delete;

 private:
  CRokStackTrace& m_trace;
};
