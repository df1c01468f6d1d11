/*
 * Covers the call trace at two levels: separate trace objects for the text format and the push and
 * pop rules, and the process-wide list as scope objects fill and empty it. Popping never removes
 * the last remaining entry, and this shapes the scope tests: they first put a "bottom" entry in
 * place, or require an empty list, so that sizes before and after can be compared.
 */
#include "core_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using coretest::Repeat;

TEST(TraceText, InnermostFirstWithArrows) {
  struct Case {
    std::vector<std::string> entries;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{"A"}, "A()"},
      {{"A", "B", "C"}, "C()->\nB()->\nA()"},
      {{"CRokEzWindow::StartWindow", "CKivGraphicManager::Init"},
       "CKivGraphicManager::Init()->\nCRokEzWindow::StartWindow()"},
  };
  for (const Case& c : cases) {
    CRokStackTrace trace;
    for (const std::string& e : c.entries) trace.Push(e.c_str());
    EXPECT_EQ(trace.GetTraceText(), c.text);
  }
}

TEST(TraceText, ArrowOnlyAsFarAsThePieceStaysWithinItsBound) {
  struct Case {
    size_t nameLength;
    std::string tail;  // what follows "name()" of the inner entry
  };
  // A piece holds at most 1023 characters: "name()" plus what fits of "->\n".
  const Case cases[] = {{1017, "->\n"}, {1018, "->\n"}, {1019, "->"}, {1020, "-"}, {1021, ""}};
  for (const Case& c : cases) {
    CRokStackTrace trace;
    trace.Push("outer");
    std::string inner = Repeat("i", c.nameLength);
    trace.Push(inner.c_str());
    EXPECT_EQ(trace.GetTraceText(), inner + "()" + c.tail + "outer()") << c.nameLength;
  }
}

TEST(TraceText, LongNameIsCutWithinItsPiece) {
  CRokStackTrace trace;
  std::string name = Repeat("n", 1500);
  trace.Push(name.c_str());
  // The name alone fills the piece, so not even "()" follows it.
  EXPECT_EQ(trace.GetTraceText(), name.substr(0, 1023));
}

TEST(StackTrace, PopKeepsTheBottomEntry) {
  CRokStackTrace trace;
  trace.Pop();
  EXPECT_EQ(trace.Size(), 0u);
  trace.Push("first");
  trace.Push("second");
  trace.Pop();
  trace.Pop();
  // One pop more than there are entries to give up; "first" has to survive it.
  trace.Pop();
  ASSERT_EQ(trace.Size(), 1u);
  EXPECT_EQ(trace.Entries()[0], "first");
}

// The process-wide list: needs the fresh process each test runs in.
TEST(StackTraceScope, FirstTracedCallStaysAtTheBottom) {
  // A list that already has an entry would keep that one at the bottom, and the sizes below would
  // not hold.
  if (g_stackTrace.Size() != 0) GTEST_SKIP() << "the process already traced a call";
  { CRokStackTraceScope scope("CRokEzWindow::StartWindow"); }
  ASSERT_EQ(g_stackTrace.Size(), 1u);
  {
    CRokStackTraceScope scope("CKivGraphicManager::Init");
    EXPECT_EQ(g_stackTrace.GetTraceText(),
              "CKivGraphicManager::Init()->\nCRokEzWindow::StartWindow()");
  }
  EXPECT_EQ(g_stackTrace.Entries(), std::vector<std::string>{"CRokEzWindow::StartWindow"});
}

TEST(StackTraceScope, ExceptionPassingThroughRemovesTheEntry) {
  // Without an entry beneath it, the inner scope's entry could be the last one and would stay
  // after the unwinding.
  CRokStackTraceScope bottom("bottom");
  const size_t before = g_stackTrace.Size();
  std::string traceAtThrow;
  try {
    CRokStackTraceScope scope("CKivLayers4::HitTest3");
    // Read before the throw, because the scope is already destroyed when the handler runs.
    traceAtThrow = g_stackTrace.GetTraceText();
    RokThrow(0x3E7, "pLayer is 0xcdcdcdcd.");
  } catch (const RokCommonException& e) {
    EXPECT_EQ(e.nErrCode, 0x3E7);
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(traceAtThrow.rfind("CKivLayers4::HitTest3()->\n", 0), 0u);
  EXPECT_EQ(g_stackTrace.Size(), before);
}

// Eight threads each push, read and pop 2000 times on the one list. Their entries interleave in no
// fixed order, so only the final size is checked.
TEST(StackTraceScope, ThreadsShareOneListSafely) {
  CRokStackTraceScope bottom("bottom");
  const size_t before = g_stackTrace.Size();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&go, t] {
      while (!go) std::this_thread::yield();
      std::string name = "worker" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        CRokStackTraceScope scope(name.c_str());
        (void)g_stackTrace.GetTraceText();
      }
    });
  }
  // The workers spin until this is set, so that they overlap instead of running one after another
  // as they are created.
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(g_stackTrace.Size(), before);
}
