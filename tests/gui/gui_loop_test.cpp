// The screen's loop on a thread of its own, and what the loop shows when
// something is thrown: codes, texts, owners, captions and the bound of the
// boxes' text.
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

namespace ka = kiv::automation;

const char kEndPrefix[] = "次のエラーが発生したためアプリケーションを終了します。\r\n\r\n";
const char kNotAlive[] = "CRokEzWindow::GetWindowHandle()  ウインドウは生存状態にありません。";

// A screen started as a game frame: its main method starts the loop on a
// thread of its own and waits for it.
class ThreadScreen : public CKivguiScreen {
 public:
  std::function<void(ThreadScreen&)> main;
  std::function<void(ThreadScreen&, int)> perFrame;
  std::atomic<int> frames{0};
  std::atomic<DWORD> loopThread{0};
  DWORD mainThread = 0;
  HWND hwnd = nullptr;

  static DWORD WINAPI Main(LPVOID self) {
    // StartWindow hands over the frame part of the object.
    auto* s = static_cast<ThreadScreen*>(static_cast<CKivEzGameFrame*>(self));
    s->mainThread = GetCurrentThreadId();
    s->hwnd = s->GetWindowHandle();
    s->main(*s);
    return 0;
  }
  void Run() { StartWindow(160, 120, Main, "thread screen", 0); }

  bool OnFrameMouse(zel::CControlBase* under, int x, int y, int dx, int dy) override {
    loopThread = GetCurrentThreadId();
    int n = ++frames;
    if (perFrame) perFrame(*this, n);
    return CKivguiScreen::OnFrameMouse(under, x, y, dx, dy);
  }
};

RokCommonException CatchRok(const std::function<void()>& f) {
  try {
    f();
  } catch (RokCommonException& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was thrown";
  return RokCommonException{};
}

class GuiLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ka::CaptureMessageBoxes(true);
    ka::ClearMessageBoxes();
  }
  void TearDown() override { ka::CaptureMessageBoxes(false); }
};

TEST_F(GuiLoopTest, LoopThreadStartsOnceAtATimeAndAgainAfterItEnded) {
  ThreadScreen s;
  RokCommonException twice{};
  int framesAtFirstEnd = 0, waitWhileRunning = -1;
  s.perFrame = [](ThreadScreen& self, int n) {
    if (n == 5) self.SetBreak();
  };
  s.main = [&](ThreadScreen& self) {
    self.AutoLoopThreadStart();
    twice = CatchRok([&] { self.AutoLoopThreadStart(); });
    waitWhileRunning = self.Wait(0);
    self.Wait();
    framesAtFirstEnd = self.frames;
    // The break still stands: a second loop runs one frame and ends.
    self.AutoLoopThreadStart();
    self.Wait();
  };
  s.Run();
  EXPECT_EQ(0xFDA1, twice.nErrCode);
  EXPECT_STREQ("CKivguiScreen: CRokThreadBase::Execute() failed.", twice.szMsg);
  EXPECT_EQ(0, waitWhileRunning);
  EXPECT_EQ(5, framesAtFirstEnd);
  EXPECT_EQ(6, s.frames.load());
  EXPECT_NE(0u, s.loopThread.load());
  EXPECT_NE(s.mainThread, s.loopThread.load());
  for (auto& b : ka::MessageBoxes()) ADD_FAILURE() << "box: " << b.text;
}

TEST_F(GuiLoopTest, ThreadThatCannotBeMadeRaisesExecuteFailed) {
  ThreadScreen s;
  RokCommonException refused{};
  int loopsAfter = 0;
  s.perFrame = [](ThreadScreen& self, int) { self.SetBreak(); };
  s.main = [&](ThreadScreen& self) {
    ka::SetFault("CreateThread", 0, 1);
    refused = CatchRok([&] { self.AutoLoopThreadStart(); });
    ka::ClearFault("CreateThread");
    // Nothing stays taken: the next start makes its thread.
    self.AutoLoopThreadStart();
    self.Wait();
    loopsAfter = self.frames;
  };
  s.Run();
  EXPECT_EQ(0xFDA1, refused.nErrCode);
  EXPECT_STREQ("CKivguiScreen: CRokThreadBase::Execute() failed.", refused.szMsg);
  EXPECT_EQ(1, loopsAfter);
}

// A library exception the loop does not answer ends the loop's thread alone
// (on a thread of its own nothing else would catch it and the process would
// end); the log says so and the main method goes on.
TEST_F(GuiLoopTest, UnansweredExceptionEndsTheLoopThreadOnly) {
  struct Thrower : CKivExceptionThrowerBase {
    void Throw() {
      SetEtClass("Thrower");
      SetEtMethod("Throw");
      KivThrow(3, "unanswered");
    }
  };
  ThreadScreen s;
  int ended = 0;
  s.perFrame = [](ThreadScreen&, int n) {
    if (n == 2) Thrower().Throw();
  };
  s.main = [&](ThreadScreen& self) {
    self.AutoLoopThreadStart();
    ended = self.Wait(10000);
  };
  size_t logBefore = kivtest::ReadFile("KivDebugLog.log").size();
  s.Run();
  EXPECT_EQ(1, ended);
  EXPECT_EQ(2, s.frames.load());
  std::string log = kivtest::ReadFile("KivDebugLog.log").substr(logBefore);
  EXPECT_NE(std::string::npos, log.find("CRokThreadBase: the thread ended by an exception")) << log;
}

TEST_F(GuiLoopTest, LoopStartedOnAClosedWindowShowsWhyInTheScreensBox) {
  ThreadScreen s;
  s.perFrame = [](ThreadScreen& self, int n) {
    if (n == 3) ka::InjectClose(self.hwnd);
  };
  s.main = [&](ThreadScreen& self) {
    self.AutoLoopThreadStart();
    self.Wait();
    self.AutoLoopThreadStart();
    self.Wait();
  };
  s.Run();
  EXPECT_EQ(3, s.frames.load());  // the close ends the loop at that frame's end
  auto boxes = ka::MessageBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(std::string(kEndPrefix) + kNotAlive, boxes[0].text);
  EXPECT_EQ("Application Error", boxes[0].caption);
  EXPECT_EQ(s.hwnd, boxes[0].owner);  // the handle the first loop was set up with
  EXPECT_EQ(UINT(MB_ICONERROR), boxes[0].type);
}

// Whether a text is whole UTF-8 (no sequence cut short at its end).
bool WholeUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    i += n;
  }
  return true;
}

// Throws what a case asks for from the loop's set-up or from a frame.
class ThrowingWindow : public guitest::ScriptedWindow {
 public:
  std::function<void()> atInit;
  void OnInit() override {
    if (atInit) atInit();
  }
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(GuiLoopTest, ThrownInTheSetUpShowsTheApplicationErrorBoxCutTo255) {
  // The prefix is 85 bytes: "ab" + 56 three-byte characters fill 255 exactly;
  // with "a" the 255th byte would cut the next character and is left out.
  struct Case {
    const char* what;
    bool zel;
    std::string message;
  } cases[] = {
      {"common, short", false, "set-up failed"},
      {"common, exactly at the bound", false, "ab" + Repeat("あ", 80)},
      {"common, bound inside a character", false, "a" + Repeat("あ", 80)},
      {"zel, short", true, "no such control"},
      {"zel, bound inside a character", true, Repeat("é", 120)},
  };
  for (const Case& c : cases) {
    ka::ClearMessageBoxes();
    ThrowingWindow w;
    w.settingHook = [](zel::WindowSetting* s) {
      s->m_nWidth = 160;
      s->m_nHeight = 120;
    };
    HWND setUpOn = nullptr;
    w.atInit = [&] {
      setUpOn = w.Window();
      if (c.zel) throw zel::CZelException(c.message);
      RokThrow(0x1234, "%s", c.message.c_str());
    };
    w.Start();
    EXPECT_EQ(0, w.frame) << c.what;  // no frame ran
    auto boxes = ka::MessageBoxes();
    ASSERT_EQ(1u, boxes.size()) << c.what;
    std::string full = std::string(kEndPrefix) + (c.zel ? "ZEL : " : "") + c.message;
    const std::string& text = boxes[0].text;
    EXPECT_LE(text.size(), 255u) << c.what;
    EXPECT_TRUE(WholeUtf8(text)) << c.what;
    EXPECT_EQ(full.substr(0, text.size()), text) << c.what;
    // Only what did not fit is left out, and never more than a character.
    if (full.size() <= 255)
      EXPECT_EQ(full, text) << c.what;
    else
      EXPECT_GT(text.size(), 255u - 4) << c.what;
    EXPECT_EQ("Application Error", boxes[0].caption) << c.what;
    EXPECT_EQ(setUpOn, boxes[0].owner) << c.what;
    EXPECT_NE(nullptr, setUpOn) << c.what;
    EXPECT_EQ(UINT(MB_ICONERROR), boxes[0].type) << c.what;
  }
}

TEST_F(GuiLoopTest, ThrownDuringAFrameEndsTheLoopWithItsBox) {
  kivtest::TempDir dir;
  std::string file = (dir.path() / "p.png").string();
  guitest::WritePng(file, 8, 8, 0xFF808080);
  struct Case {
    const char* what;
    bool zel;
    std::string text;  // of the box
    bool caption;
  } cases[] = {
      // A common exception of a frame: its message alone, no owner, no caption.
      {"common, drawing", false, "draw failed here", false},
      // A zel exception passes the frame and reaches the loop's handler.
      {"zel, pressing", true, std::string(kEndPrefix) + "ZEL : pressed wrong", true},
  };
  for (const Case& c : cases) {
    ka::ClearMessageBoxes();
    guitest::ScriptedWindow w;
    w.settingHook = [](zel::WindowSetting* s) {
      s->m_nWidth = 160;
      s->m_nHeight = 120;
    };
    guitest::LoggedImage img("P", &w.log);
    img.Load(file.c_str());
    int drawn = 0;
    img.onDraw = [&] {
      if (!c.zel && ++drawn == 3) RokThrow(7, "draw failed here");
    };
    w.onInit = [&](guitest::ScriptedWindow& s) { s.RegistControl(&img); };
    w.script = {[](guitest::ScriptedWindow& s) { s.MoveTo(2, 2); },
                [&](guitest::ScriptedWindow& s) { s.Press(1); },
                nullptr, nullptr, nullptr, nullptr};
    // The zel case's control throws when pressed (seen at frame 3).
    struct PressThrow : CKivZelImage {
      void OnLButtonDown(int, int) override { throw zel::CZelException("pressed wrong"); }
    } presser;
    presser.Load(file.c_str());
    if (c.zel) w.onInit = [&](guitest::ScriptedWindow& s) { s.RegistControl(&presser); };
    w.Start();
    ka::ReleaseMouseButton(0);  // the press outlives the window otherwise
    EXPECT_EQ(3, w.frame) << c.what;  // the third frame was the last
    auto boxes = ka::MessageBoxes();
    ASSERT_EQ(1u, boxes.size()) << c.what;
    EXPECT_EQ(c.text, boxes[0].text) << c.what;
    EXPECT_EQ(c.caption, boxes[0].hasCaption) << c.what;
    if (c.caption) EXPECT_EQ("Application Error", boxes[0].caption) << c.what;
    EXPECT_EQ(c.caption ? w.Window() : nullptr, boxes[0].owner) << c.what;
    EXPECT_EQ(UINT(MB_ICONERROR), boxes[0].type) << c.what;
  }
}

TEST_F(GuiLoopTest, AnImageThatCannotBeLoadedRaisesAtRegistrationAndIsNotKept) {
  guitest::ScriptedWindow w;
  w.settingHook = [](zel::WindowSetting* s) {
    s->m_nWidth = 160;
    s->m_nHeight = 120;
  };
  CKivZelImage img;
  img.Load("no-such-picture.png");
  int code = 0;
  std::string message;
  int keptAfter = -1, raisedAgain = 0;
  w.onInit = [&](guitest::ScriptedWindow& s) {
    try {
      s.RegistControl(&img);
    } catch (RokCommonException& e) {
      code = e.nErrCode;
      message = e.szMsg;
    }
    keptAfter = s.Cacher().IsExist("no-such-picture.png");
    // A second try reads the file again rather than taking an empty image.
    try {
      s.RegistControl(&img);
    } catch (RokCommonException&) {
      raisedAgain = 1;
    }
  };
  w.Start();
  EXPECT_NE(0, code);
  EXPECT_NE(std::string::npos, message.find("no-such-picture.png")) << message;
  EXPECT_EQ(0, keptAfter);
  EXPECT_EQ(1, raisedAgain);
}

}  // namespace
