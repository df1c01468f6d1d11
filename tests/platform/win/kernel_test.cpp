// Kernel services over POSIX: threads and waits, modules and dynamic
// libraries, local time, file access, and COM's class registry.
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>

#include "com_internal.h"
#include "kiv_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Both are shared by several tests. A test resets the one it uses before it creates its thread, or
// a value left by an earlier test would be taken for the new thread's.
std::atomic<bool> g_release{false};
std::atomic<long> g_spins{0};

// The number travels in the pointer itself and nothing is dereferenced. The cast keeps the low 32
// bits, which is all an exit code holds.
DWORD WINAPI ReturnParam(void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

DWORD WINAPI WaitForRelease(void*) {
  while (!g_release.load()) Sleep(1);
  return 5;
}

// Never returns, so a test that starts it has to terminate it. The counter tells the test both
// that the thread has begun and, once it stands still, that it has stopped.
DWORD WINAPI Spin(void*) {
  for (;;) g_spins.fetch_add(1);
}

TEST(Threads, ExitCodeIsStillActiveUntilTheProcedureReturns) {
  // Closed before the thread exists; a true left from an earlier run would let the procedure
  // return before the first exit code is read.
  g_release = false;
  HANDLE h = CreateThread(nullptr, 0, WaitForRelease, nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  // 259 is the still-active code. It is reported with a successful call, so the code alone can't
  // tell a running thread from one that returned 259; the wait below can.
  EXPECT_EQ(code, 259u);
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
  g_release = true;
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 5u);
  EXPECT_TRUE(CloseHandle(h));
  // The first close ends the handle's life. From here each call has to refuse it, and the wait
  // answers WAIT_FAILED, not WAIT_TIMEOUT, even with a timeout of zero.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_FALSE(GetExitCodeThread(h, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
}

TEST(Threads, ExitCodesAreFullUnsigned32Bit) {
  // The values lie at the edges of the signed and unsigned ranges. 0xFFFFFFFE would come back
  // changed if the code were cut to a byte, as a POSIX process status is.
  for (uintptr_t value : {uintptr_t{0}, uintptr_t{1}, uintptr_t{0x7FFFFFFF}, uintptr_t{0xFFFFFFFE}}) {
    HANDLE h = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<void*>(value), 0, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, static_cast<DWORD>(value));
    CloseHandle(h);
  }
}

TEST(Threads, SuspendedThreadStartsOnResume) {
  HANDLE h = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<void*>(9), CREATE_SUSPENDED,
                          nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
  // The result is the suspend count before the call: 1 means the thread was suspended once and now
  // runs.
  EXPECT_EQ(ResumeThread(h), 1u);
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 9u);
  CloseHandle(h);
}

TEST(Threads, TerminateEndsABusyThreadWithTheGivenCode) {
  // Zeroed before the thread starts, so a count above zero can come from this thread alone and the
  // termination hits a procedure that is already running.
  g_spins = 0;
  HANDLE h = CreateThread(nullptr, 0, Spin, nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  while (g_spins.load() == 0) Sleep(1);
  EXPECT_TRUE(TerminateThread(h, 0xFFFFFFFFu));
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 0xFFFFFFFFu);
  // Read after the wait has reported the end. If the thread were merely marked as ended and still
  // ran, the counter would move on during the 20 ms sleep.
  long at = g_spins.load();
  Sleep(20);
  EXPECT_EQ(g_spins.load(), at);
  CloseHandle(h);
}

TEST(Threads, TerminateOfAThreadNotYetStartedAndOfAnEndedOne) {
  HANDLE h = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<void*>(3), CREATE_SUSPENDED,
                          nullptr);
  // No wait follows: the exit code has to be 77 as soon as the call returns, though the thread
  // never began its procedure.
  EXPECT_TRUE(TerminateThread(h, 77));
  DWORD code = 0;
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(ResumeThread(h), 1u);  // too late: the procedure never runs
  Sleep(10);
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 77u);
  CloseHandle(h);

  h = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<void*>(4), 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  // Ending a thread that has already returned counts as success, yet 88 is dropped and the 4 it
  // returned stays.
  EXPECT_TRUE(TerminateThread(h, 88));
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 4u);  // an ended thread keeps its own code
  CloseHandle(h);
}

std::atomic<bool> g_unblock{false};

// Blocks the signals first and counts afterwards, so a count above zero tells the test that the
// mask is in place. After g_unblock it lets them through again and spins without end, so the
// thread can't finish by returning.
DWORD WINAPI SpinWithSignalsBlocked(void*) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  g_spins.fetch_add(1);
  while (!g_unblock.load()) g_spins.fetch_add(1);
  pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
  for (;;) g_spins.fetch_add(1);
}

// A thread that cannot be ended now is not reported as ended; it ends once it
// lets the signal through, with the code it was given.
TEST(Threads, TerminateOfAThreadThatBlocksItFailsUntilItUnblocks) {
  g_spins = 0;
  g_unblock = false;
  HANDLE h = CreateThread(nullptr, 0, SpinWithSignalsBlocked, nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  while (g_spins.load() == 0) Sleep(1);
  // The mask is known to be set here, so the request can't take effect at once. The caller gets
  // ERROR_ACCESS_DENIED and the exit code still reads 259.
  EXPECT_FALSE(TerminateThread(h, 21));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 259u);
  g_unblock = true;
  // TerminateThread is not called a second time. The refused request stays pending and ends the
  // thread once the mask is lifted, which is where the 21 comes from.
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 21u);
  CloseHandle(h);
}

std::atomic<DWORD> g_idSeen{0};

// Stores what the thread believes its id to be. The test reads it after waiting for the thread, so
// the store has happened by then.
DWORD WINAPI NoteOwnId(void*) {
  g_idSeen = GetCurrentThreadId();
  return 0;
}

// The id CreateThread reports is the one the thread itself is known by, also
// for a thread that has yet to start.
TEST(Threads, ReportedIdIsTheThreadsOwn) {
  for (DWORD flags : {DWORD{0}, DWORD{CREATE_SUSPENDED}}) {
    g_idSeen = 0;
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, NoteOwnId, nullptr, flags, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    // Guards against an id taken in the creating thread, which would be nonzero but the wrong one.
    EXPECT_NE(id, GetCurrentThreadId());
    // The suspended thread needs this or the wait below would time out. Its id was already handed
    // out before it ran.
    if (flags) ResumeThread(h);
    ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(g_idSeen.load(), id) << flags;
    CloseHandle(h);
  }
}

TEST(Threads, CreateRefusesANullProcedure) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Modules, FileNameIsTheExecutablesPath) {
  char buf[4096];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  // The result counts the characters without the closing NUL.
  EXPECT_EQ(n, std::strlen(buf));
  fs::path p(buf);
  EXPECT_TRUE(p.is_absolute());
  EXPECT_EQ(p.filename(), "test_platform_win");
  EXPECT_TRUE(fs::equivalent(p, fs::canonical("/proc/self/exe")));
  // A null module and the handle that GetModuleHandleA gives for null both mean the executable, so
  // the two lengths agree.
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buf, sizeof buf), n);

  char small[6] = "xxxxx";
  // A size of 5 leaves room for 4 characters and the NUL. The result is the size itself, 5, not
  // the 4 characters stored, and that with the last error is how a caller learns of the cut.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, 5), 5u);
  EXPECT_EQ(std::string(small), p.string().substr(0, 4));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Modules, LibraryNamesFollowTheDllRules) {
  // Beside the executable, by its platform name.
  HMODULE h = LoadLibraryA("KivProbe.dll");
  ASSERT_NE(h, nullptr);
  // GetProcAddress returns a generic function pointer; going through void* turns it into the real
  // signature before the call.
  auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(h, "KivProbeAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(h));

  EXPECT_EQ(LoadLibraryA("NoSuchLibraryAnywhere.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));

  // With a folder given, in that folder only; both separators.
  kivtest::TempDir dir;
  // The copy has a name found nowhere else, so a successful load shows that "Elsewhere.dll" was
  // turned into "libElsewhere.so" within the given folder.
  fs::copy_file(KIV_PROBE_FILE, dir.path() / "libElsewhere.so");
  std::string back = dir.path().string() + "\\Elsewhere.dll";
  h = LoadLibraryA(back.c_str());
  ASSERT_NE(h, nullptr) << back;
  EXPECT_NE(GetProcAddress(h, "KivProbeAnswer"), nullptr);
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(h, path, sizeof path), 0u);
  EXPECT_EQ(fs::path(path).filename(), "libElsewhere.so");
  FreeLibrary(h);
  // KivProbe.dll was loaded by its bare name above, from beside the executable. With a folder in
  // the name there is no fallback to that place, so the load fails.
  EXPECT_EQ(LoadLibraryA((dir.path().string() + "/KivProbe.dll").c_str()), nullptr);

  // Beside the library itself.
  HMODULE kiv = GetModuleHandleA("kiv.dll");
  ASSERT_NE(kiv, nullptr);
  ASSERT_GT(GetModuleFileNameA(kiv, path, sizeof path), 0u);
  fs::path besideLib = fs::path(path).parent_path() / "libKivProbeBesideLib.so";
  // Overwrites a copy that an interrupted run may have left, which would otherwise make copy_file
  // throw.
  fs::copy_file(KIV_PROBE_FILE, besideLib, fs::copy_options::overwrite_existing);
  h = LoadLibraryA("KivProbeBesideLib.dll");
  // Removed before the assertion, so a failed load leaves no file beside the library. On POSIX a
  // loaded library stays mapped after its file is unlinked.
  fs::remove(besideLib);
  ASSERT_NE(h, nullptr);
  FreeLibrary(h);

  // Names that are not platform names go to the system's search as they are.
  h = LoadLibraryA("libm.so.6");
  ASSERT_NE(h, nullptr);
  EXPECT_NE(GetProcAddress(h, "cos"), nullptr);
  FreeLibrary(h);
  EXPECT_EQ(GetModuleHandleA("NoSuchLibraryAnywhere.dll"), nullptr);
}

TEST(LocalTime, MatchesTheSystemsLocalClock) {
  // The clock is read before and after the call. Equal seconds on both sides mean that
  // GetLocalTime fell within the same second, so its fields can be compared exactly; otherwise the
  // attempt is repeated, three times at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::time_t before = std::time(nullptr);
    SYSTEMTIME st{};
    GetLocalTime(&st);
    std::time_t after = std::time(nullptr);
    if (before != after) continue;  // a second boundary fell in between
    std::tm t{};
    localtime_r(&before, &t);
    EXPECT_EQ(st.wYear, t.tm_year + 1900);
    // tm_mon counts from 0 and wMonth from 1, so June is 5 in one and 6 in the other. Years differ
    // by 1900, while weekdays count from Sunday as 0 in both.
    EXPECT_EQ(st.wMonth, t.tm_mon + 1);
    EXPECT_EQ(st.wDay, t.tm_mday);
    EXPECT_EQ(st.wDayOfWeek, t.tm_wday);
    EXPECT_EQ(st.wHour, t.tm_hour);
    EXPECT_EQ(st.wMinute, t.tm_min);
    EXPECT_EQ(st.wSecond, t.tm_sec);
    // time() has no finer unit to compare with, so just the range is checked.
    EXPECT_LT(st.wMilliseconds, 1000);
    return;
  }
  FAIL() << "the clock did not hold still for a second";
}

TEST(Access, ModesAndSeparators) {
  kivtest::TempDir dir;
  fs::create_directories(dir.path() / "sub");
  fs::path file = dir.path() / "sub" / "f.txt";
  std::ofstream(file) << "x";
  std::string back = dir.path().string() + "\\sub\\f.txt";
  // mode is 0 to ask whether the name exists, 2 for writing and 4 for reading; 6 asks for both.
  // The result is 0 when all that is asked is granted and -1 otherwise.
  struct Case {
    std::string path;
    int mode;
    int expect;
  } cases[] = {
      {file.string(), 0, 0},
      {back, 0, 0},
      {back, 4, 0},
      {back, 6, 0},
      {(dir.path() / "sub").string(), 0, 0},
      {(dir.path() / "missing.txt").string(), 0, -1},
      {dir.path().string() + "\\missing\\f.txt", 4, -1},
  };
  for (auto& c : cases) EXPECT_EQ(_access(c.path.c_str(), c.mode), c.expect) << c.path << " " << c.mode;
  EXPECT_EQ(_access(nullptr, 0), -1);
  if (geteuid() != 0) {  // the superuser may write anything
    // Replaces the whole set of permissions, so writing is refused while reading still works, and
    // the backslash name has to reach the same file.
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(_access(back.c_str(), 2), -1);
    EXPECT_EQ(_access(back.c_str(), 4), 0);
  }
}

// A class of the platform's own, counted so a test sees every release.
const IID IID_ITestThing = {0x6b1d0a01, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}};
// TestThing never answers to this id, which makes it the unsupported interface below. It also
// serves as a class id that nobody registered. The three ids differ in their first field alone.
const IID IID_IOther = {0x6b1d0a02, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}};
const CLSID CLSID_TestThing = {0x6b1d0a03, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}};
// Rises in TestThing's constructor and falls in its destructor, so a reference that was never
// released shows as a count that stays too high.
std::atomic<int> g_live{0};

// Starts with one reference, owned by whoever made it, and deletes itself when the last one goes.
// After a successful creation the factory's reference has to be given up, leaving the caller the
// one that QueryInterface added.
struct TestThing : IUnknown {
  std::atomic<ULONG> refs{1};
  TestThing() { ++g_live; }
  ~TestThing() override { --g_live; }
  // The reference is added before the pointer is handed out. A refusal sets the result to null, so
  // the caller never holds a pointer it has no reference to.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ITestThing) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // The new count is kept in a local because the member is gone after delete this.
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
};

// Hands the object's first reference to the caller, which must release it.
HRESULT MakeThing(IUnknown** out) {
  *out = new TestThing;
  return S_OK;
}

TEST(Com, InitialisationCountsPerThread) {
  EXPECT_FALSE(kiv::platform::ComInitializedOnThisThread());
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A repeated call on the same thread gives S_FALSE, which is still a success and still counts:
  // two calls need two CoUninitialize calls before the thread is uninitialised.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // Starts as true, so the false below must have been written by the other thread, which doesn't
  // share this thread's count.
  bool other = true;
  std::thread([&] { other = kiv::platform::ComInitializedOnThisThread(); }).join();
  EXPECT_FALSE(other);
  CoUninitialize();
  EXPECT_TRUE(kiv::platform::ComInitializedOnThisThread());
  CoUninitialize();
  EXPECT_FALSE(kiv::platform::ComInitializedOnThisThread());
  CoUninitialize();  // one too many does no harm
  // S_OK, not S_FALSE, shows that the count is back at zero; had the extra call taken it below
  // zero, the thread would not start afresh here.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(Com, CreatesRegisteredClassesByTheirIds) {
  kiv::platform::RegisterComClass(CLSID_TestThing, MakeThing);
  // A pointer that isn't null, so that the null seen afterwards proves the failing call cleared
  // it.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &obj),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(obj, nullptr);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);

  struct Case {
    const CLSID* clsid;
    DWORD context;
    bool outer;
    const IID* iid;
    HRESULT expect;
  } cases[] = {
      {&CLSID_TestThing, CLSCTX_INPROC_SERVER, false, &IID_ITestThing, S_OK},
      {&CLSID_TestThing, CLSCTX_ALL, false, &IID_IUnknown, S_OK},
      {&CLSID_TestThing, CLSCTX_INPROC_SERVER, false, &IID_IOther, E_NOINTERFACE},
      {&CLSID_TestThing, CLSCTX_LOCAL_SERVER, false, &IID_ITestThing, REGDB_E_CLASSNOTREG},
      {&IID_IOther, CLSCTX_INPROC_SERVER, false, &IID_ITestThing, REGDB_E_CLASSNOTREG},
      {&CLSID_TestThing, CLSCTX_INPROC_SERVER, true, &IID_ITestThing, CLASS_E_NOAGGREGATION},
  };
  // Stands in as the outer object for the aggregation case. It lives on the stack, so its first
  // reference must never be released, or Release would delete it. It also accounts for the 1 that
  // g_live shows after each case.
  TestThing outer;
  for (auto& c : cases) {
    obj = reinterpret_cast<void*>(1);
    HRESULT hr = CoCreateInstance(*c.clsid, c.outer ? &outer : nullptr, c.context, *c.iid, &obj);
    EXPECT_EQ(hr, c.expect);
    if (SUCCEEDED(hr)) {
      ASSERT_NE(obj, nullptr);
      auto* thing = static_cast<TestThing*>(static_cast<IUnknown*>(obj));
      EXPECT_EQ(thing->refs.load(), 1u);  // the caller holds the only reference
      thing->Release();
    } else {
      EXPECT_EQ(obj, nullptr);
    }
    // The E_NOINTERFACE case matters most here: the class is found, so an object can be made
    // before the interface is refused, and it has to be released again.
    EXPECT_EQ(g_live.load(), 1) << "only the stack object lives";
  }
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, nullptr),
            E_POINTER);
  // Registrations outlast a test, so the class is taken out again. The creation below then fails
  // as for an id never registered, although COM is still initialised.
  kiv::platform::UnregisterComClass(CLSID_TestThing);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &obj),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

// Both calls fail on request with the asked result, leaving nothing behind.
TEST(Com, CallsFailOnRequest) {
  namespace ka = kiv::automation;
  // Drops requests left by other tests, which would otherwise use up or add to the failures asked
  // for here.
  ka::ClearFaults();
  // The 1 asks for one failure: the next CoInitialize fails and the one after it works.
  ka::SetFault("CoInitialize", E_OUTOFMEMORY, 1);
  EXPECT_EQ(CoInitialize(nullptr), E_OUTOFMEMORY);
  EXPECT_FALSE(kiv::platform::ComInitializedOnThisThread());
  // S_OK, and not S_FALSE, shows that the failed call was not counted.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  kiv::platform::RegisterComClass(CLSID_TestThing, MakeThing);
  ka::SetFault("CoCreateInstance", E_OUTOFMEMORY, 1);
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &obj),
            E_OUTOFMEMORY);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(g_live.load(), 0);
  // The same arguments work now, because the single requested failure is used up. No object was
  // left by the failed call, so g_live goes from 0 to 1 and back on Release.
  ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &obj),
            S_OK);
  static_cast<IUnknown*>(obj)->Release();
  EXPECT_EQ(g_live.load(), 0);
  kiv::platform::UnregisterComClass(CLSID_TestThing);
  CoUninitialize();
}

}  // namespace
