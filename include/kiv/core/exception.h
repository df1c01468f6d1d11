// The library's exceptions and the functions that raise them. Every failure
// is thrown; nothing returns an error code.
#pragma once

#include <kiv/platform/windef.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#define KIV_PRINTF_LIKE(fmt_index, first_arg) \
  __attribute__((format(printf, fmt_index, first_arg)))

// A failed check or platform call: the code (the failing result, or 0 for a
// state check) and the formatted message. Thrown and caught by value.
struct RokCommonException {
  int32_t nErrCode;
  char szMsg[1024];
};

// Thrown by classes built on CKivExceptionThrowerBase: the code plus where it
// was raised. Thrown and caught by value.
struct KivException {
  int32_t nErrCode;
  int32_t nReserved;
  char szClass[64];
  char szMethod[64];
  char szMsg[512];
};
static_assert(sizeof(KivException) == 648, "KivException layout");
static_assert(sizeof(RokCommonException) == 1028, "RokCommonException layout");

namespace zel {

class CZelException {
 public:
  CZelException() = default;
  explicit CZelException(const char* msg) : m_strMsg(msg ? msg : "") {}
  explicit CZelException(std::string msg) : m_strMsg(std::move(msg)) {}
  virtual ~CZelException() = default;
  const char* GetMessage() const { return m_strMsg.c_str(); }

 protected:
  std::string m_strMsg;
};

// Thrown by a virtual operation that a subclass was required to override.
class CZelNotImplementedException : public CZelException {
 public:
  using CZelException::CZelException;
};

}  // namespace zel

// Base of the classes that throw KivException with their own class and method
// names.
class CKivExceptionThrowerBase {
 public:
  CKivExceptionThrowerBase();
  CKivExceptionThrowerBase(const CKivExceptionThrowerBase& other);
  CKivExceptionThrowerBase& operator=(const CKivExceptionThrowerBase& other);
  virtual ~CKivExceptionThrowerBase();

 protected:
  void SetEtClass(const char* name);
  void SetEtMethod(const char* name);
  [[noreturn]] void KivThrow(int code, const char* format, ...) KIV_PRINTF_LIKE(3, 4);

  std::string m_strEtClass;
  std::string m_strEtMethod;
};

// Raise a RokCommonException carrying `code`; the message, the exception and
// the calls in progress are written to the debug log first.
[[noreturn]] void RokThrow(int code, const char* format, ...) KIV_PRINTF_LIKE(2, 3);
// As RokThrow with the failing value `code`; `libCode` names the library's
// error for the reader of the call and is not carried by the record.
[[noreturn]] void RokThrow2(int code, int libCode, const char* format, ...)
    KIV_PRINTF_LIKE(3, 4);
// Returns at once when result == expected; otherwise raises as RokThrow with
// the result as the code.
void RokAssert(LONG result, LONG expected, const char* format, ...) KIV_PRINTF_LIKE(3, 4);
// As RokAssert, raising as RokThrow2 with (result, code).
void RokAssert2(LONG result, LONG expected, int code, const char* format, ...)
    KIV_PRINTF_LIKE(4, 5);

// Text of a Direct3D or COM result code. Written into one static buffer that
// stays valid until the next call.
const char* GetD3DResultString(DWORD result);
