/*
 * Checks how errors are raised and how their text is kept within fixed-size fields. RokAssert and
 * the RokThrow functions end in a RokCommonException, while KivThrow fills a KivException with the
 * class and method names its object holds. CatchCommon and CatchKiv run the raising code and hand
 * back a copy of what was thrown, so the tests can look at it after the handler has ended. Logging
 * is measured with a FileMark on the process-wide log, which therefore has to be open wherever
 * logged entries are expected.
 */
#include "core_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using coretest::FileMark;
using coretest::Lines;
using coretest::Repeat;

namespace {

const char* kLog = "KivDebugLog.log";

RokCommonException CatchCommon(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const RokCommonException& e) {
    return e;
  }
  ADD_FAILURE() << "no RokCommonException was thrown";
  // Zeroed first, so that szMsg reads as an empty string in the caller's comparisons. The code
  // below is one that no test expects, and its top bit is clear, so it fits a signed int.
  RokCommonException none{};
  none.nErrCode = 0x7EADBEEF;
  return none;
}

class Thrower : public CKivExceptionThrowerBase {
 public:
  void Names(const char* cls, const char* method) {
    SetEtClass(cls);
    SetEtMethod(method);
  }
  // The message goes in as a value of "%s", so a percent sign inside it is not taken for a
  // conversion.
  [[noreturn]] void Raise(int code, const std::string& msg) { KivThrow(code, "%s", msg.c_str()); }
  const std::string& Class() const { return m_strEtClass; }
  const std::string& Method() const { return m_strEtMethod; }
};

// Takes the thrower from the caller because the names that end up in the record live in that
// object.
KivException CatchKiv(Thrower& t, int code, const std::string& msg) {
  try {
    t.Raise(code, msg);
  } catch (const KivException& e) {
    return e;
  }
  ADD_FAILURE() << "no KivException was thrown";
  return KivException{};
}

}  // namespace

TEST(RokAssert, EqualValuesReturnWithoutLogging) {
  ASSERT_TRUE(g_debugLog.IsOpen());
  FileMark mark(kLog);
  // The last pair is negative as a LONG: equality alone decides, so a failure code that was
  // expected passes quietly.
  const LONG cases[][2] = {{0, 0}, {5, 5}, {static_cast<LONG>(0x8876086Cu), static_cast<LONG>(0x8876086Cu)}};
  for (const auto& c : cases) EXPECT_NO_THROW(RokAssert(c[0], c[1], "never %s", "shown"));
  EXPECT_EQ(mark.Appended(), "");
}

TEST(RokAssert, FailureLogsThreeEntriesThenThrowsTheResult) {
  ASSERT_TRUE(g_debugLog.IsOpen());
  const int indent = g_debugLog.GetIndent();
  // Needed before the cast to size_t below, where a negative level would ask for a huge string.
  ASSERT_GE(indent, 0);
  // Taken before raising, to know which trace lines the log entry should show.
  const std::string trace = g_stackTrace.GetTraceText();
  FileMark mark(kLog);
  RokCommonException e = CatchCommon([] {
    RokAssert(static_cast<LONG>(0x8876086Cu), 0, "IDirect3DDevice8::%s に失敗", "Present");
  });
  // The code is held as a signed int and is negative here, so it is compared as unsigned to match
  // the hexadecimal constant.
  EXPECT_EQ(static_cast<uint32_t>(e.nErrCode), 0x8876086Cu);
  EXPECT_STREQ(e.szMsg, "IDirect3DDevice8::Present に失敗");

  std::vector<std::string> lines = Lines(mark.Appended());
  // The trace follows "StackTrace:" on lines of its own; an empty trace
  // leaves one empty line.
  std::vector<std::string> traceLines =
      trace.empty() ? std::vector<std::string>{""} : Lines(trace);
  // An empty trace still makes four lines: three stamped entries and the empty line after
  // "StackTrace:".
  ASSERT_EQ(lines.size(), 3 + traceLines.size());
  std::string pad(static_cast<size_t>(indent), ' ');
  std::string rest;
  ASSERT_TRUE(coretest::SplitEntry(lines[0], &rest));
  // The first entry has no text of its own, only the stamp and the current indentation.
  EXPECT_EQ(rest, pad);
  ASSERT_TRUE(coretest::SplitEntry(lines[1], &rest));
  EXPECT_EQ(rest, pad + "<<ThrowException>>  IDirect3DDevice8::Present に失敗");
  ASSERT_TRUE(coretest::SplitEntry(lines[2], &rest));
  EXPECT_EQ(rest, pad + "StackTrace:");
  for (size_t i = 0; i < traceLines.size(); ++i) EXPECT_EQ(lines[3 + i], traceLines[i]);
}

TEST(RaisingFunctions, CarryTheFailingValueAndTheMessage) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    uint32_t code;
    const char* message;
  };
  // The code thrown is the first argument: RokAssert2(1, 2, 0x202, ...) gives 1, neither the 2 it
  // was compared with nor 0x202. In "formats once" the value itself holds "%d" and "%s"; a second
  // formatting pass would look for arguments that were never given.
  const Case cases[] = {
      {"RokThrow", [] { RokThrow(0x63, "sprite %d", 7); }, 0x63, "sprite 7"},
      {"RokThrow negative", [] { RokThrow(-1, "x"); }, 0xFFFFFFFFu, "x"},
      {"RokThrow2 drops second", [] { RokThrow2(0, 0x12100007, "Direct3D %s", "無し"); }, 0,
       "Direct3D 無し"},
      {"RokThrow2 carries first", [] { RokThrow2(static_cast<int>(0x80004005u), 0x201, "f"); },
       0x80004005u, "f"},
      {"RokAssert2 formats once", [] { RokAssert2(1, 2, 0x202, "%s", "50%d %s done"); }, 1,
       "50%d %s done"},
      {"RokAssert2 with values", [] { RokAssert2(3, 0, 0x203, "%s=%d", "n", 4); }, 3, "n=4"},
  };
  for (const Case& c : cases) {
    RokCommonException e = CatchCommon(c.raise);
    EXPECT_EQ(static_cast<uint32_t>(e.nErrCode), c.code) << c.name;
    EXPECT_STREQ(e.szMsg, c.message) << c.name;
  }
}

TEST(RaisingFunctions, ThrowWithTheLogClosed) {
  KivManager::DisableDebugLog();
  ASSERT_FALSE(g_debugLog.IsOpen());
  RokCommonException e = CatchCommon([] { RokThrow(9, "closed"); });
  EXPECT_EQ(e.nErrCode, 9);
  EXPECT_STREQ(e.szMsg, "closed");
  // Other tests in this process assert that the log is open, so it has to be switched on again.
  KivManager::EnableDebugLog();
}

TEST(MessageBounds, CutAtTheFieldSizeOnACharacterBoundary) {
  struct Case {
    std::string message;
    size_t commonLength;  // what RokCommonException keeps
    size_t kivLength;     // what KivException keeps
  };
  // The limits leave one byte of each field for the terminating zero. For 4-byte characters, 255
  // take 1020 bytes and one more would need 1024, over 1023; likewise 127 take 508 and 128 would
  // need 512, over 511.
  const Case cases[] = {
      {Repeat("x", 2000), 1023, 511},
      {Repeat("y", 1023), 1023, 511},
      {Repeat("z", 511), 511, 511},
      // 3-byte characters: 1 + 3k bytes fit 1023 with k = 340, 511 with k = 170.
      {"a" + Repeat("あ", 700), 1 + 3 * 340, 1 + 3 * 170},
      // 2 + 3k: 1022 below 1023, 509 below 511.
      {"ab" + Repeat("漢", 700), 2 + 3 * 340, 2 + 3 * 169},
      // 4-byte characters.
      {Repeat("😀", 400), 4 * 255, 4 * 127},
  };
  Thrower t;
  for (const Case& c : cases) {
    RokCommonException ce = CatchCommon([&] { RokThrow(1, "%s", c.message.c_str()); });
    EXPECT_EQ(std::strlen(ce.szMsg), c.commonLength);
    // Length and prefix together show that the text was only shortened, with nothing put in to
    // mark the cut.
    EXPECT_EQ(std::string(ce.szMsg), c.message.substr(0, c.commonLength));
    EXPECT_TRUE(coretest::IsValidUtf8(ce.szMsg));
    KivException ke = CatchKiv(t, 2, c.message);
    EXPECT_EQ(std::strlen(ke.szMsg), c.kivLength);
    EXPECT_EQ(std::string(ke.szMsg), c.message.substr(0, c.kivLength));
    EXPECT_TRUE(coretest::IsValidUtf8(ke.szMsg));
  }
}

TEST(KivThrow, FillsTheRecordAndDoesNotLog) {
  struct Case {
    const char* cls;
    const char* method;
    std::string wantClass;
    std::string wantMethod;
  };
  const std::string longName = Repeat("N", 100);
  // The name fields keep at most 63 bytes. 31 of these characters take 62, and a 32nd would end at
  // 64, so one byte stays unused; the plain letters fill all 63.
  const std::string wide = Repeat("é", 40);  // 80 bytes, 2 each
  const Case cases[] = {
      {nullptr, nullptr, "", ""},
      {"CKivInput", "IsOn", "CKivInput", "IsOn"},
      {longName.c_str(), wide.c_str(), longName.substr(0, 63), wide.substr(0, 62)},
  };
  for (const Case& c : cases) {
    Thrower t;
    // Without names the setters are not called at all, which covers a thrower that never had any.
    if (c.cls) t.Names(c.cls, c.method);
    FileMark mark(kLog);
    KivException e = CatchKiv(t, 0x15000301, "bad name KBD-XYZ");
    EXPECT_EQ(static_cast<uint32_t>(e.nErrCode), 0x15000301u);
    EXPECT_EQ(e.nReserved, 0);
    EXPECT_EQ(std::string(e.szClass), c.wantClass);
    EXPECT_EQ(std::string(e.szMethod), c.wantMethod);
    EXPECT_STREQ(e.szMsg, "bad name KBD-XYZ");
    // Unlike a failed RokAssert, raising this way must leave the log file as it was.
    EXPECT_EQ(mark.Appended(), "");
  }
}

TEST(KivThrow, RecordTailIsZeroed) {
  Thrower t;
  t.Names("C", "M");
  KivException e = CatchKiv(t, 1, "m");
  // Each text is one character, with its terminating zero at index 1, so index 2 is the first byte
  // that only clearing the whole record would set.
  for (size_t i = 2; i < sizeof e.szClass; ++i) ASSERT_EQ(e.szClass[i], 0) << i;
  for (size_t i = 2; i < sizeof e.szMsg; ++i) ASSERT_EQ(e.szMsg[i], 0) << i;
}

TEST(ExceptionThrowerBase, CopiesCarryBothNames) {
  Thrower a;
  a.Names("CKivInput", "IsOn");
  Thrower b(a);
  Thrower c;
  // Assignment onto an existing object is a separate path from the copy constructor above, so both
  // are checked.
  c = a;
  for (const Thrower* t : {&b, &c}) {
    EXPECT_EQ(t->Class(), "CKivInput");
    EXPECT_EQ(t->Method(), "IsOn");
  }
}

TEST(ZelException, NotImplementedIsCaughtAsZelException) {
  const char* msg = "Can't use CScreenBase::GetCurPos() because not Overrided.";
  std::string got;
  try {
    throw zel::CZelNotImplementedException(msg);
  } catch (const zel::CZelException& e) {
    // The copy is of the base type, so the message has to be held there and survive the loss of
    // the derived part.
    zel::CZelException copy = e;
    got = copy.GetMessage();
  }
  EXPECT_EQ(got, msg);
}

TEST(SafeSnprintf, BoundsAndResults) {
  struct Case {
    int size;
    const char* arg;
    int result;
    const char* text;
  };
  // The size counts the terminating zero, and the result is the length in bytes, or -1 once
  // anything was cut. "aあ" is 4 bytes: size 5 holds it, while size 4 leaves room for 3, which
  // would split the second character, so only "a" stays.
  const Case cases[] = {
      {16, "abc", 3, "abc"},
      {4, "abc", 3, "abc"},
      {3, "abc", -1, "ab"},
      {1, "abc", -1, ""},
      {6, "aあ", 4, "aあ"},
      {4, "aあ", -1, "a"},  // the cut would split the 3-byte character
      {5, "aあ", 4, "aあ"},
  };
  for (const Case& c : cases) {
    char buf[32];
    // The filler shows an overrun: the byte at index `size`, the first one past the allowed room,
    // must still be '#'.
    std::memset(buf, '#', sizeof buf);
    int r = SafeSnprintf(buf, c.size, "%s", c.arg);
    EXPECT_EQ(r, c.result) << c.size << " " << c.arg;
    EXPECT_STREQ(buf, c.text) << c.size << " " << c.arg;
    EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer";
  }
  // With size 0 there is no room even for a terminating zero, so nothing may be written. The array
  // is not terminated, hence the explicit length of 4 in the comparison.
  char untouched[4] = {'q', 'q', 'q', 'q'};
  EXPECT_EQ(SafeSnprintf(untouched, 0, "%s", "abc"), -1);
  EXPECT_EQ(std::string(untouched, 4), "qqqq");
}
