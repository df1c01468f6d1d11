/*
 * Builds RokCommonException and KivException objects and throws them by value. The Rok functions
 * format their message into a local buffer and end in RaiseCommon, which writes the message and
 * the stack trace to g_debugLog before it throws. KivThrow instead adds the class and method names
 * stored in its object and throws without logging.
 */
#include <kiv/core/debug_log.h>
#include <kiv/core/exception.h>
#include <kiv/core/safe_format.h>
#include <kiv/core/stack_trace.h>

#include <cstring>

namespace {

[[noreturn]] void RaiseCommon(int code, const char* message) {
  RokCommonException e;
  std::memset(&e, 0, sizeof e);
  e.nErrCode = code;
  kiv::core::CopyBounded(e.szMsg, sizeof e.szMsg, message);
  g_debugLog.Print("%s", "");  // time and indentation only
  g_debugLog.Print("<<ThrowException>>  %s", e.szMsg);
  // The trace has to be read before the throw: unwinding destroys the CRokStackTraceScope objects
  // on the way, and they pop entries.
  std::string trace = g_stackTrace.GetTraceText();
  g_debugLog.Print("StackTrace:\n%s", trace.c_str());
  throw e;
}


}  // namespace

void RokThrow(int code, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  SafeVsnprintf(message, sizeof message, format, args);
  // va_end has to come first because RaiseCommon never returns.
  va_end(args);
  RaiseCommon(code, message);
}

void RokThrow2(int code, int /*libCode*/, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  SafeVsnprintf(message, sizeof message, format, args);
  va_end(args);
  RaiseCommon(code, message);
}

// Only equality passes: result 1 against expected 0 throws with nErrCode 1, even where 1 counts as
// a success code.
void RokAssert(LONG result, LONG expected, const char* format, ...) {
  if (result == expected) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  SafeVsnprintf(message, sizeof message, format, args);
  va_end(args);
  RaiseCommon(result, message);
}

void RokAssert2(LONG result, LONG expected, int code, const char* format, ...) {
  if (result == expected) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  SafeVsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The text is final: it goes on as the message, not as another format.
  RokThrow2(result, code, "%s", message);
}

CKivExceptionThrowerBase::CKivExceptionThrowerBase() = default;
CKivExceptionThrowerBase::CKivExceptionThrowerBase(const CKivExceptionThrowerBase& other) =
    default;
CKivExceptionThrowerBase& CKivExceptionThrowerBase::operator=(
    const CKivExceptionThrowerBase& other) = default;
CKivExceptionThrowerBase::~CKivExceptionThrowerBase() = default;

// A null name clears the stored one; KivThrow reads whatever was set last.
void CKivExceptionThrowerBase::SetEtClass(const char* name) { m_strEtClass = name ? name : ""; }
void CKivExceptionThrowerBase::SetEtMethod(const char* name) { m_strEtMethod = name ? name : ""; }

void CKivExceptionThrowerBase::KivThrow(int code, const char* format, ...) {
  KivException e;
  // Zeroing the raw bytes is valid only while KivException stays plain data; a std::string member
  // would be broken by it.
  std::memset(&e, 0, sizeof e);
  e.nErrCode = code;
  kiv::core::CopyBounded(e.szClass, sizeof e.szClass, m_strEtClass.c_str());
  kiv::core::CopyBounded(e.szMethod, sizeof e.szMethod, m_strEtMethod.c_str());
  va_list args;
  va_start(args, format);
  SafeVsnprintf(e.szMsg, sizeof e.szMsg, format, args);
  va_end(args);
  throw e;
}
