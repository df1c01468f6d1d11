// The GUI screen and window, headless, driven by injected mouse input: which
// control hears each event "on" and which "outside", in what order, the
// screen's own events, dragging, drawing order and background by pixels, the
// window's settings hook, how the loop ends, and the loop on a thread of its
// own.
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

namespace ka = kiv::automation;
using guitest::LoggedImage;
using guitest::ScriptedWindow;

constexpr uint32_t kRed = 0xFFE02020, kBlue = 0xFF2040E0, kGreen = 0xFF20C040;

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ka::CaptureMessageBoxes(true);
    ka::ClearMessageBoxes();
    m_a = (m_dir.path() / "a.png").string();
    m_b = (m_dir.path() / "b.png").string();
    m_c = (m_dir.path() / "c.png").string();
    guitest::WritePng(m_a, 32, 16, kRed, true);  // left half is the colour key
    guitest::WritePng(m_b, 24, 24, kBlue);
    guitest::WritePng(m_c, 8, 8, kGreen);
  }
  void TearDown() override { ka::CaptureMessageBoxes(false); }

  // A 320 x 240 window with A (20,20)-(52,36), B (40,30)-(64,54) overlapping
  // its lower right corner, and C (200,150)-(208,158), registered in this
  // order.
  void Build(ScriptedWindow& w, std::vector<std::unique_ptr<LoggedImage>>& ctl) {
    w.settingHook = [](zel::WindowSetting* s) {
      s->m_nWidth = 320;
      s->m_nHeight = 240;
      s->m_strTitle = "gui test";
    };
    struct Place {
      const char* name;
      std::string file;
      RECT rect;
    } places[] = {{"A", m_a, {20, 20, 52, 36}},
                  {"B", m_b, {40, 30, 64, 54}},
                  {"C", m_c, {200, 150, 208, 158}}};
    for (auto& p : places) {
      ctl.push_back(std::make_unique<LoggedImage>(p.name, &w.log));
      ctl.back()->Load(p.file.c_str());
    }
    w.onInit = [&ctl, places](ScriptedWindow& self) {
      for (size_t i = 0; i < ctl.size(); ++i) {
        self.RegistControl(ctl[i].get());
        ctl[i]->SetRect(places[i].rect);
      }
    };
  }

  kivtest::TempDir m_dir;
  std::string m_a, m_b, m_c;
};

// The lines logged after the marker of frame `frame` up to the next marker,
// drawing left out.
std::vector<std::string> EventsOfFrame(const guitest::EventLog& log, int frame) {
  std::vector<std::string> out;
  std::string marker = "frame " + std::to_string(frame) + " ";
  bool in = false;
  for (const std::string& l : log.lines) {
    if (l.rfind("frame ", 0) == 0) {
      in = l.rfind(marker, 0) == 0;
      continue;
    }
    if (in && l.find(":draw") == std::string::npos) out.push_back(l);
  }
  return out;
}

std::string UnderOfFrame(const guitest::EventLog& log, int frame) {
  std::string marker = "frame " + std::to_string(frame) + " under ";
  for (const std::string& l : log.lines)
    if (l.rfind(marker, 0) == 0) return l.substr(marker.size());
  return "";
}

// The routing of one event to A, B and C: `inside` names the controls whose
// rectangle holds the point; every control hears it, then the screen.
std::vector<std::string> Routed(const std::string& ev, const std::string& args,
                                const std::string& inside) {
  std::vector<std::string> out;
  for (const char* name : {"A", "B", "C"})
    out.push_back(std::string(name) + (inside.find(name) != std::string::npos ? ":on:" : ":out:") +
                  ev + args);
  out.push_back(std::string("screen:") + (inside.empty() ? "screen:" : "after:") + ev + args);
  return out;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(GuiTest, EveryControlHearsEachEventOnOrOutsideThenTheScreen) {
  ScriptedWindow w;
  std::vector<std::unique_ptr<LoggedImage>> ctl;
  Build(w, ctl);
  w.logFrames = true;
  using S = ScriptedWindow;
  struct Case {
    const char* what;
    std::function<void(S&)> act;
    std::vector<std::string> expect;  // at the next frame
    const char* under;                // the control OnFrameMouse is given then
  } cases[] = {
      // A window's first motion carries no movement: only the cursor moves.
      {"placed in A", [](S& s) { s.MoveTo(25, 25); }, {}, "A"},
      {"left press in A", [](S& s) { s.Press(1); }, Routed("LButtonDown", "(25,25)", "A"), "A"},
      {"left release in A", [](S& s) { s.Release(1); }, Routed("LButtonUp", "(25,25)", "A"), "A"},
      {"move into A and B", [](S& s) { s.MoveTo(45, 32); },
       Routed("MouseMove", "(45,32,20,7)", "AB"), "A"},
      {"right press in both", [](S& s) { s.Press(3); }, Routed("RButtonDown", "(45,32)", "AB"), "A"},
      {"right release in both", [](S& s) { s.Release(3); }, Routed("RButtonUp", "(45,32)", "AB"), "A"},
      {"on A's right edge", [](S& s) { s.MoveTo(52, 25); }, Routed("MouseMove", "(52,25,7,-7)", "A"),
       "A"},
      {"middle press on the edge", [](S& s) { s.Press(2); }, Routed("MButtonDown", "(52,25)", "A"),
       "A"},
      {"middle release on the edge", [](S& s) { s.Release(2); }, Routed("MButtonUp", "(52,25)", "A"),
       "A"},
      {"one pixel beside A", [](S& s) { s.MoveTo(53, 25); }, Routed("MouseMove", "(53,25,1,0)", ""),
       "screen"},
      {"press beside all", [](S& s) { s.Press(1); }, Routed("LButtonDown", "(53,25)", ""), "screen"},
      {"release beside all", [](S& s) { s.Release(1); }, Routed("LButtonUp", "(53,25)", ""), "screen"},
      {"C's bottom right corner", [](S& s) { s.MoveTo(208, 158); },
       Routed("MouseMove", "(208,158,155,133)", "C"), "C"},
      {"past the client's right side", [](S& s) { s.MoveTo(330, 100); },
       Routed("MouseMove", "(330,100,122,-58)", ""), "screen"},
      {"press outside the client", [](S& s) { s.Press(1); }, {}, "screen"},
      {"release outside the client", [](S& s) { s.Release(1); },
       Routed("LButtonUp", "(330,100)", ""), "screen"},
      {"no input", [](S&) {}, {}, "screen"},
      {"move, middle and left press in one frame",
       [](S& s) {
         s.MoveTo(25, 25);
         s.Press(1);
         s.Press(2);
       },
       Join({Routed("MouseMove", "(25,25,-305,-75)", "A"), Routed("MButtonDown", "(25,25)", "A"),
             Routed("LButtonDown", "(25,25)", "A")}),
       "A"},
      {"left and middle release in one frame",
       [](S& s) {
         s.Release(1);
         s.Release(2);
       },
       Join({Routed("MButtonUp", "(25,25)", "A"), Routed("LButtonUp", "(25,25)", "A")}), "A"},
  };
  for (auto& c : cases) w.script.push_back(c.act);
  w.Start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    int frame = int(i) + 2;
    EXPECT_EQ(cases[i].expect, EventsOfFrame(w.log, frame)) << cases[i].what;
    EXPECT_EQ(cases[i].under, UnderOfFrame(w.log, frame)) << cases[i].what;
  }
  EXPECT_TRUE(ka::MessageBoxes().empty());
}

TEST_F(GuiTest, OneValueEventsGoToTheFirstControlUnderTheLastCursor) {
  ScriptedWindow w;
  std::vector<std::unique_ptr<LoggedImage>> ctl;
  Build(w, ctl);
  w.logFrames = true;
  w.script = {[](ScriptedWindow& s) { s.MoveTo(45, 32); },
              [](ScriptedWindow& s) { s.OnEvent17(5); },
              [](ScriptedWindow& s) { s.MoveTo(100, 100); },
              [](ScriptedWindow& s) { s.OnEvent17(6); }};
  w.Start();
  // Raised at frames 2 and 4, from the cursor read at the start of each.
  EXPECT_EQ(std::vector<std::string>{"A:on:Event17(5)"}, EventsOfFrame(w.log, 2));
  std::vector<std::string> f4 = EventsOfFrame(w.log, 4);
  ASSERT_FALSE(f4.empty());
  EXPECT_EQ("screen:screen:Event17(6)", f4.front());
}

TEST(GuiBase, ScreenWithoutCursorRaisesNotImplemented) {
  struct BareScreen : zel::CScreenBase {};
  BareScreen s;
  try {
    s.OnEvent18(1);
    FAIL() << "no exception";
  } catch (zel::CZelNotImplementedException& e) {
    EXPECT_STREQ("Can't use CScreenBase::GetCurPos() because not Overrided.", e.GetMessage());
  }
}

TEST(GuiBase, ControlDefaultsStoreTheirValues) {
  zel::CControlBase c;
  EXPECT_EQ(0, c.GetRect()->left);
  c.SetRect(1, 2, 30, 40);
  c.SetPos(5, 6);  // the corner alone moves
  RECT r = *c.GetRect();
  EXPECT_EQ((std::vector<LONG>{5, 6, 30, 40}), (std::vector<LONG>{r.left, r.top, r.right, r.bottom}));
  struct Probe {
    int x, y;
    bool inside;
  } probes[] = {{5, 6, true}, {30, 40, true}, {4, 6, false}, {31, 40, false}, {30, 41, false}};
  for (auto& p : probes) EXPECT_EQ(p.inside, c.IsInside(p.x, p.y)) << p.x << "," << p.y;
  // Drag flags compare with exactly 1: another value does not drag.
  for (int flag : {2, -1, 0}) {
    zel::CControlBase d;
    d.SetRect(0, 0, 10, 10);
    d.SetDragEnable(flag);
    d.OnLButtonDown(1, 1);
    d.OnMouseMove(4, 4, 3, 3);
    EXPECT_EQ(0, d.GetRect()->left) << flag;
  }
}

// The rectangle of a control at the start of each frame, as a step sees it.
struct RectLog {
  std::map<int, RECT> at;
  void Note(int frame, const RECT* r) { at[frame] = *r; }
};

TEST_F(GuiTest, DragMovesTheControlByTheCursorsWayUntilRelease) {
  ScriptedWindow w;
  std::vector<std::unique_ptr<LoggedImage>> ctl;
  Build(w, ctl);
  auto base = w.onInit;
  w.onInit = [&](ScriptedWindow& s) {
    base(s);
    ctl[0]->SetDragEnable(1);  // A drags; B, under the same cursor later, does not
  };
  RectLog a, b;
  auto note = [&](ScriptedWindow& s) {
    a.Note(s.frame, ctl[0]->GetRect());
    b.Note(s.frame, ctl[1]->GetRect());
  };
  using S = ScriptedWindow;
  std::vector<std::function<void(S&)>> acts = {
      [](S& s) { s.MoveTo(25, 25); },
      [](S& s) { s.Press(1); },
      [](S& s) { s.MoveTo(35, 45); },   // leaves A's rectangle at once
      [](S& s) { s.MoveTo(300, 10); },  // far, and back
      [](S& s) { s.MoveTo(90, 110); },
      [](S& s) { s.Release(1); },
      [](S& s) { s.MoveTo(150, 150); },  // after the release nothing follows
      [](S& s) { s.MoveTo(150, 151); },
  };
  for (auto& act : acts)
    w.script.push_back([&, act](S& s) {
      note(s);
      act(s);
    });
  std::optional<ka::PresentedFrame> picture;
  w.script.push_back([&](S& s) {
    note(s);
    picture = ka::LastPresentedFrame();
  });
  w.Start();
  // A step's input is seen by the next frame: the rectangle noted at frame n
  // follows the input of step n - 2.
  struct Expect {
    int frame;
    LONG left, top;
  } expects[] = {{3, 20, 20}, {4, 20, 20}, {5, 30, 40}, {6, 295, 5}, {7, 85, 105}, {8, 85, 105},
                 {9, 85, 105}};
  for (auto& e : expects) {
    const RECT& r = a.at.at(e.frame);
    EXPECT_EQ(e.left, r.left) << e.frame;
    EXPECT_EQ(e.top, r.top) << e.frame;
    EXPECT_EQ(32, r.right - r.left) << e.frame;
    EXPECT_EQ(16, r.bottom - r.top) << e.frame;
  }
  EXPECT_FALSE(ctl[0]->IsDragging());
  for (auto& [frame, r] : b.at) EXPECT_EQ(40, r.left) << frame;
  // Drawn where it was dragged: its unkeyed right half from x 85 + 16.
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(kRed, picture->At(85 + 20, 110));
  EXPECT_EQ(0xFFFFFFFFu, picture->At(85 + 20, 100));  // above it: the white background
  EXPECT_EQ(0xFFFFFFFFu, picture->At(25 + 10, 25));   // where it was
}

TEST_F(GuiTest, AReleaseOutsideTheControlEndsItsDrag) {
  ScriptedWindow w;
  std::vector<std::unique_ptr<LoggedImage>> ctl;
  Build(w, ctl);
  auto base = w.onInit;
  w.onInit = [&](ScriptedWindow& s) {
    base(s);
    ctl[0]->SetDragEnable(1);
  };
  RECT after{};
  using S = ScriptedWindow;
  w.script = {[](S& s) { s.MoveTo(25, 25); },
              [](S& s) { s.Press(1); },
              // The game puts A away from the cursor while it is held.
              [&](S& s) {
                ctl[0]->SetRect(RECT{200, 20, 232, 36});
                s.Release(1);
              },
              [](S& s) { s.MoveTo(60, 60); },
              [&](S&) {},
              [&](S&) { after = *ctl[0]->GetRect(); }};
  w.Start();
  std::vector<std::string> ups;
  for (auto& l : w.log.lines)
    if (l.rfind("A:", 0) == 0 && l.find("LButtonUp") != std::string::npos) ups.push_back(l);
  EXPECT_EQ(std::vector<std::string>{"A:out:LButtonUp(25,25)"}, ups);
  EXPECT_FALSE(ctl[0]->IsDragging());
  EXPECT_EQ(200, after.left);
  EXPECT_EQ(20, after.top);
}

TEST_F(GuiTest, ControlsDrawInRegistrationOrderOverTheBackground) {
  struct Case {
    bool bFirst;  // B registered before A
    uint32_t overlap;
  } cases[] = {{false, kBlue}, {true, kRed}};
  for (const Case& c : cases) {
    ScriptedWindow w;
    w.logFrames = true;
    std::vector<std::unique_ptr<LoggedImage>> ctl;
    Build(w, ctl);
    std::map<std::string, std::pair<std::string, RECT>> place = {
        {"A", {m_a, RECT{20, 20, 52, 36}}}, {"B", {m_b, RECT{40, 30, 64, 54}}}};
    std::vector<std::string> order = c.bFirst ? std::vector<std::string>{"B", "A"}
                                              : std::vector<std::string>{"A", "B"};
    ctl.clear();
    for (auto& n : order) {
      ctl.push_back(std::make_unique<LoggedImage>(n, &w.log));
      ctl.back()->Load(place[n].first.c_str());
    }
    w.onInit = [&](ScriptedWindow& s) {
      s.SetBackgroundColor(0xFF204060);
      for (size_t i = 0; i < ctl.size(); ++i) {
        s.RegistControl(ctl[i].get());
        ctl[i]->SetRect(place[order[i]].second);
      }
    };
    std::optional<ka::PresentedFrame> picture;
    w.script = {nullptr, nullptr, [&](ScriptedWindow&) { picture = ka::LastPresentedFrame(); }};
    w.Start();
    ASSERT_TRUE(picture.has_value());
    struct Probe {
      int x, y;
      uint32_t colour;
    } probes[] = {{45, 33, c.overlap},  // A's right half under B
                  {38, 22, kRed},       // A's right half alone
                  {25, 25, 0xFF204060}, // A's keyed left half shows the background
                  {60, 50, kBlue},      {100, 100, 0xFF204060}, {319, 239, 0xFF204060}};
    for (auto& p : probes)
      EXPECT_EQ(p.colour, picture->At(p.x, p.y)) << p.x << "," << p.y << " B first " << c.bFirst;
    // Every frame draws every control, in registration order.
    std::vector<std::string> draws;
    for (auto& l : w.log.lines)
      if (l.find(":draw") != std::string::npos) draws.push_back(l.substr(0, 1));
    ASSERT_GE(draws.size(), 4u);
    for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(order[i % 2], draws[i]) << i;
  }
}

TEST_F(GuiTest, RegistrationGivesTheImageSizeAtTheCornerAndSharesFiles) {
  ScriptedWindow w;
  w.settingHook = [](zel::WindowSetting* s) {
    s->m_nWidth = 160;
    s->m_nHeight = 120;
  };
  CKivZelImage one, two, three;
  one.Load(m_a.c_str());
  two.Load(m_a.c_str());
  three.Load(m_b.c_str());
  std::vector<RECT> rects;
  unsigned cached = 0;
  bool shared = false;
  w.onInit = [&](ScriptedWindow& s) {
    for (CKivZelImage* c : {&one, &two, &three}) {
      s.RegistControl(c);
      rects.push_back(*c->GetRect());
    }
    cached = s.Cacher().Size();
    shared = s.Cacher().Get(m_a.c_str()) != s.Cacher().Get(m_b.c_str());
  };
  w.Start();
  struct Expect {
    LONG w, h;
  } expects[] = {{32, 16}, {32, 16}, {24, 24}};
  ASSERT_EQ(3u, rects.size());
  for (size_t i = 0; i < rects.size(); ++i) {
    EXPECT_EQ(0, rects[i].left) << i;
    EXPECT_EQ(0, rects[i].top) << i;
    EXPECT_EQ(expects[i].w, rects[i].right) << i;
    EXPECT_EQ(expects[i].h, rects[i].bottom) << i;
  }
  EXPECT_EQ(2u, cached);  // one image for the two controls of one file
  EXPECT_TRUE(shared);
}

TEST_F(GuiTest, WindowOpensAsTheHookSetsItAndEndsWhenClosed) {
  struct Case {
    const char* what;
    std::function<void(zel::WindowSetting*)> hook;
    const char* title;
    int width, height, fullscreen;
  } cases[] = {
      {"no hook", nullptr, "Application", 640, 480, 0},
      {"hook", [](zel::WindowSetting* s) {
         s->m_strTitle = "settings";
         s->m_nWidth = 800;
         s->m_nHeight = 600;
         *s->m_pbFullscreen = 1;
       }, "settings", 800, 600, 1},
  };
  for (const Case& c : cases) {
    ScriptedWindow w;
    w.settingHook = c.hook;
    int fullAtHook = -1;
    auto hook = c.hook;
    w.settingHook = [&](zel::WindowSetting* s) {
      fullAtHook = s->m_pbFullscreen ? *s->m_pbFullscreen : -1;
      if (hook) hook(s);
    };
    char title[64] = {};
    int width = 0, height = 0, full = -1;
    w.script = {[&](ScriptedWindow& s) {
                  GetWindowTextA(s.Window(), title, sizeof title);
                  width = s.Width();
                  height = s.Height();
                  full = s.Fullscreen();
                },
                nullptr, nullptr};
    w.Start();
    EXPECT_EQ("Application", w.seenSetting.m_strTitle) << c.what;
    EXPECT_EQ("", w.seenSetting.m_strSecond) << c.what;
    EXPECT_EQ(0, w.seenSetting.m_nReserved1 | w.seenSetting.m_nReserved2) << c.what;
    EXPECT_EQ(640, w.seenSetting.m_nWidth) << c.what;
    EXPECT_EQ(480, w.seenSetting.m_nHeight) << c.what;
    EXPECT_EQ(0, fullAtHook) << c.what;
    EXPECT_STREQ(c.title, title) << c.what;
    EXPECT_EQ(c.width, width) << c.what;
    EXPECT_EQ(c.height, height) << c.what;
    EXPECT_EQ(c.fullscreen, full) << c.what;
    // Closed at the frame after the script: that frame's end is the last.
    EXPECT_EQ(int(w.script.size()) + 1, w.frame) << c.what;
  }
}

}  // namespace
