// Processor faults thrown as EXCEPTION_POINTERS* on translating threads only.
#include <kiv/platform/eh.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <thread>

#include <sys/resource.h>

namespace {

// Volatile, so storing a quotient or a loaded value here counts as a side effect and the faulting
// operation that feeds it is kept.
volatile int g_sink;

// Throws the pointer itself, so a handler must name EXCEPTION_POINTERS* to catch it.
void Translate(unsigned int, EXCEPTION_POINTERS* p) { throw p; }

__attribute__((noinline)) void DivideByZero() {
  // Volatile operands keep 7 / 0 from being folded at compile time; the processor has to divide.
  volatile int a = 7, b = 0;
  g_sink = a / b;
}

__attribute__((noinline)) void WriteNear(uintptr_t address) {
  // Volatile at both levels: the optimiser can't assume the address, and can't drop the store.
  volatile int* volatile p = reinterpret_cast<volatile int*>(address);
  *p = 1;
}
__attribute__((noinline)) void WriteNull() { WriteNear(0); }
__attribute__((noinline)) void WriteAt0x40() { WriteNear(0x40); }

__attribute__((noinline)) void ReadNull() {
  int* volatile p = nullptr;
  g_sink = *p;
}

__attribute__((noinline)) void Illegal() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("ud2");
#else
  __builtin_trap();
#endif
}

struct Case {
  const char* name;
  void (*run)();
  DWORD code;
  // Expected NumberParameters. Only when it is 2 are kind and address compared, so their zeros in
  // the other rows are fillers.
  DWORD params;
  ULONG_PTR kind;     // access violations: 0 read, 1 write
  ULONG_PTR address;  // access violations: the data address
};

const Case kCases[] = {
    {"divide by zero", DivideByZero, 0xC0000094u, 0, 0, 0},
    {"null write", WriteNull, 0xC0000005u, 2, 1, 0},
    {"write at 0x40", WriteAt0x40, 0xC0000005u, 2, 1, 0x40},
    {"null read", ReadNull, 0xC0000005u, 2, 0, 0},
    {"illegal instruction", Illegal, 0xC000001Du, 0, 0, 0},
};

class Translator : public ::testing::Test {
 protected:
  // The translator belongs to a thread, so this has to run on the thread that runs the test body,
  // as gtest does.
  void SetUp() override { m_old = _set_se_translator(Translate); }
  void TearDown() override { _set_se_translator(m_old); }
  _se_translator_function m_old = nullptr;
};

TEST_F(Translator, FaultsAreThrownWithTheirRecord) {
  // Twice each: a fault left by an exception must not stay blocked.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      // Fresh for each case; otherwise a pointer from the case before would hide a fault that
      // wasn't thrown.
      EXCEPTION_POINTERS* caught = nullptr;
      try {
        c.run();
      } catch (EXCEPTION_POINTERS* p) {
        caught = p;
      }
      ASSERT_NE(caught, nullptr);
      // Read after the handler has ended, so the record must outlive the catch block.
      const EXCEPTION_RECORD& r = *caught->ExceptionRecord;
      EXPECT_EQ(r.ExceptionCode, c.code);
      EXPECT_EQ(r.ExceptionFlags, 0u);
      EXPECT_EQ(r.NumberParameters, c.params);
      // For "write at 0x40" the record must hold 1, then 0x40.
      if (c.params == 2) {
        EXPECT_EQ(r.ExceptionInformation[0], c.kind);
        EXPECT_EQ(r.ExceptionInformation[1], c.address);
      }
#if defined(__x86_64__)
      // These are faults, not traps: the saved Rip still points at the instruction that failed.
      EXPECT_EQ(reinterpret_cast<uint64_t>(r.ExceptionAddress), caught->ContextRecord->Rip);
#endif
      EXPECT_NE(r.ExceptionAddress, nullptr);
    }
  }
}

TEST_F(Translator, TheFaultingInstructionIsTheAddress) {
  EXCEPTION_POINTERS* caught = nullptr;
  try {
    Illegal();
  } catch (EXCEPTION_POINTERS* p) {
    caught = p;
  }
  ASSERT_NE(caught, nullptr);
  auto at = reinterpret_cast<uintptr_t>(caught->ExceptionRecord->ExceptionAddress);
  auto fn = reinterpret_cast<uintptr_t>(&Illegal);
  // Illegal is tiny, so its trap must lie within 64 bytes of its entry; noinline keeps it there.
  EXPECT_GE(at, fn);
  EXPECT_LT(at, fn + 64);
}

struct Flag {
  bool* set;
  ~Flag() { *set = true; }
};

__attribute__((noinline)) void FaultWithLocal(bool* cleaned) {
  // Constructed before the fault, so unwinding has a destructor to run.
  Flag f{cleaned};
  // The store itself must stay: an optimiser may drop a plain store that
  // nothing reads.
  volatile int* volatile p = nullptr;
  *p = 1;
}

TEST_F(Translator, FramesOfTheFaultingFunctionAreUnwound) {
  bool cleaned = false;
  bool caught = false;
  try {
    FaultWithLocal(&cleaned);
  } catch (EXCEPTION_POINTERS*) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_TRUE(cleaned);
}

TEST(TranslatorInstall, ReturnsTheTranslatorItReplaces) {
  auto other = [](unsigned int, EXCEPTION_POINTERS*) {};
  _se_translator_function first = _set_se_translator(Translate);
  EXPECT_EQ(_set_se_translator(other), &Translate);
  // Puts the first translator back while checking that the lambda was installed.
  EXPECT_EQ(_set_se_translator(first), static_cast<_se_translator_function>(other));
}

TEST(TranslatorInstall, EachThreadHasItsOwn) {
  _se_translator_function old = _set_se_translator(Translate);
  // Starts non-null, so the check passes only if the new thread's call returned null.
  _se_translator_function seen = &Translate;
  std::thread([&] { seen = _set_se_translator(nullptr); }).join();
  EXPECT_EQ(seen, nullptr);
  _set_se_translator(old);
}

void NoCore() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// The faults keep their default effect, ending the process, on a thread
// without a translator, also while another thread has one, and when the
// translator returns instead of throwing.
TEST(TranslatorDeathTest, OtherThreadsAreNotTranslated) {
  // Runs the test binary anew for each child instead of continuing from a bare fork, which suits a
  // statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Death {
    void (*run)();
    int signal;
  } deaths[] = {{DivideByZero, SIGFPE}, {WriteNull, SIGSEGV}, {Illegal, SIGILL}};
  for (auto& d : deaths) {
    // Exit code 3 means the fault was translated on the wrong thread, 0 that it had no effect;
    // either fails, as only death by the signal is accepted.
    EXPECT_EXIT(
        {
          NoCore();
          _set_se_translator(Translate);
          std::thread t([&] {
            try {
              d.run();
            } catch (EXCEPTION_POINTERS*) {
              std::_Exit(3);
            }
          });
          t.join();
          std::_Exit(0);
        },
        ::testing::KilledBySignal(d.signal), "");
  }
  // Here the faulting thread has a translator, but it returns; reaching _Exit(0) would mean the
  // fault was swallowed.
  EXPECT_EXIT(
      {
        NoCore();
        _set_se_translator([](unsigned int, EXCEPTION_POINTERS*) {});
        DivideByZero();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGFPE), "");
}

}  // namespace
