// A time-stamped, indented log file. Entries beginning with "+" and "-" mark
// entry into and exit from an operation and indent what lies between.
#pragma once

#include <kiv/core/exception.h>

#include <cstdarg>
#include <memory>
#include <mutex>

class CRokDebugLog {
 public:
  CRokDebugLog();
  // Copies share the file: closing one closes it for all of them.
  CRokDebugLog(const CRokDebugLog& other);
  CRokDebugLog& operator=(const CRokDebugLog& other);
  virtual ~CRokDebugLog();

  // Creates or empties the file; stays closed when it cannot be opened.
  void Open(const char* path);
  void Close();
  void Print(const char* format, ...) KIV_PRINTF_LIKE(2, 3);
  void VPrint(const char* format, va_list args) KIV_PRINTF_LIKE(2, 0);

  bool IsOpen() const;
  int GetIndent() const;

  struct Stream;

 private:
  mutable std::mutex m_mutex;  // the indentation is shared by every thread
  std::shared_ptr<Stream> m_fp;
  int m_nIndent;
};

// The library's log, opened on "KivDebugLog.log" in the current directory
// when the library is loaded.
extern CRokDebugLog g_debugLog;

namespace KivManager {
void EnableDebugLog();
void DisableDebugLog();
}  // namespace KivManager

namespace kiv::core {
// "hh:mm:ss.mmm" as the log writes it; buffer of at least 13 bytes.
void FormatLogTime(char* out, int hour, int minute, int second, int millisecond);
}  // namespace kiv::core
