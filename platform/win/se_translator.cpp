// Processor faults as C++ exceptions. The fault signals are caught for the
// whole process; a thread that installed a translator gets the fault as an
// exception record and its translator throws out of the signal handler,
// which -fnon-call-exceptions and the unwinder's knowledge of signal frames
// allow. Threads without a translator keep the fault's default effect.
#include <kiv/platform/eh.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

namespace {

thread_local _se_translator_function t_translator = nullptr;

// Records live per thread in a small ring, so a fault raised while a handler
// still reads an earlier record does not overwrite it.
constexpr int kRing = 8;
struct FaultSlot {
  EXCEPTION_RECORD record;
  CONTEXT context;
  EXCEPTION_POINTERS pointers;
};
thread_local FaultSlot t_slots[kRing];
thread_local unsigned t_nextSlot = 0;

constexpr int kSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

struct sigaction* PreviousFor(int sig) {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    if (kSignals[i] == sig) return &g_previous[i];
  return nullptr;
}

DWORD CodeOf(int sig, int code) {
  switch (sig) {
    case SIGFPE:
      switch (code) {
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
        default: return EXCEPTION_INT_DIVIDE_BY_ZERO;
      }
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGBUS: return code == BUS_ADRERR ? EXCEPTION_IN_PAGE_ERROR : EXCEPTION_ACCESS_VIOLATION;
    default: return EXCEPTION_ACCESS_VIOLATION;
  }
}

void FillContext(const ucontext_t* uc, CONTEXT& c, void*& pc, ULONG_PTR& accessKind) {
  std::memset(&c, 0, sizeof c);
  pc = nullptr;
  accessKind = 0;
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  c.Rax = g[REG_RAX], c.Rcx = g[REG_RCX], c.Rdx = g[REG_RDX], c.Rbx = g[REG_RBX];
  c.Rsp = g[REG_RSP], c.Rbp = g[REG_RBP], c.Rsi = g[REG_RSI], c.Rdi = g[REG_RDI];
  c.R8 = g[REG_R8], c.R9 = g[REG_R9], c.R10 = g[REG_R10], c.R11 = g[REG_R11];
  c.R12 = g[REG_R12], c.R13 = g[REG_R13], c.R14 = g[REG_R14], c.R15 = g[REG_R15];
  c.Rip = g[REG_RIP];
  c.EFlags = g[REG_EFL];
  pc = reinterpret_cast<void*>(g[REG_RIP]);
  // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
  greg_t err = g[REG_ERR];
  accessKind = (err & 0x10) ? 8 : (err & 0x2) ? 1 : 0;
#elif defined(__aarch64__)
  c.Rsp = uc->uc_mcontext.sp;
  c.Rip = uc->uc_mcontext.pc;
  pc = reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
#endif
}

// The fault's default effect: give the signal back to whoever had it before
// us, or to the system, and let the instruction fault again.
void PassOn(int sig, siginfo_t* info, void* uc) {
  struct sigaction* prev = PreviousFor(sig);
  if (prev && (prev->sa_flags & SA_SIGINFO) && prev->sa_sigaction) {
    prev->sa_sigaction(sig, info, uc);
    return;
  }
  if (prev && prev->sa_handler != SIG_DFL && prev->sa_handler != SIG_IGN && prev->sa_handler) {
    prev->sa_handler(sig);
    return;
  }
  signal(sig, SIG_DFL);
}

void OnFault(int sig, siginfo_t* info, void* ucv) {
  _se_translator_function translator = t_translator;
  if (!translator) {
    PassOn(sig, info, ucv);
    return;
  }
  auto* uc = static_cast<ucontext_t*>(ucv);
  FaultSlot& s = t_slots[t_nextSlot++ % kRing];
  std::memset(&s.record, 0, sizeof s.record);
  void* pc = nullptr;
  ULONG_PTR accessKind = 0;
  FillContext(uc, s.context, pc, accessKind);
  s.record.ExceptionCode = CodeOf(sig, info->si_code);
  s.record.ExceptionFlags = 0;
  s.record.ExceptionAddress = pc ? pc : info->si_addr;
  if (s.record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
      s.record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
    s.record.NumberParameters = 2;
    s.record.ExceptionInformation[0] = accessKind;
    s.record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  s.pointers.ExceptionRecord = &s.record;
  s.pointers.ContextRecord = &s.context;
  // Leaving the handler by an exception skips the mask's restore on return:
  // unblock the signal now, or the next fault of its kind would kill.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  translator(s.record.ExceptionCode, &s.pointers);
  // A translator that returns leaves the fault unhandled, as on the platform.
  PassOn(sig, info, ucv);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
      struct sigaction sa {};
      sa.sa_sigaction = OnFault;
      sa.sa_flags = SA_SIGINFO | SA_NODEFER;
      sigemptyset(&sa.sa_mask);
      sigaction(kSignals[i], &sa, &g_previous[i]);
    }
  });
}

}  // namespace

_se_translator_function _set_se_translator(_se_translator_function translator) {
  if (translator) InstallHandlers();
  _se_translator_function old = t_translator;
  t_translator = translator;
  return old;
}
