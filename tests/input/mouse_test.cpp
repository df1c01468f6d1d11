// The mouse: movement counts, buttons and their transitions, the cursor.
#include "input_fixture.h"

#include <functional>
#include <initializer_list>

using namespace kiv::automation;
using kivtest::CatchRok;
using kivtest::kCoop;

namespace {

class MouseTest : public kivtest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // Set up with the same window and flags as the keyboard tests; the tests of an unprepared
    // mouse further down use the plain fixture.
    mouse.Init(m_hwnd, kCoop);
  }
  // The left button's answers after each of a run of updates.
  struct Frame {
    int press, down, up;
  };
  // Each row costs one update, so the length of the list is the number of frames simulated. The
  // fatal assertion returns from this helper alone; the calling test continues after it.
  void ExpectLeftButton(std::initializer_list<Frame> frames) {
    for (const Frame& f : frames) {
      ASSERT_NE(nullptr, mouse.UpdateStateBuf());
      EXPECT_EQ(f.press, mouse.IsPressLeftButton());
      EXPECT_EQ(f.down, mouse.IsOnDownLeftButton());
      EXPECT_EQ(f.up, mouse.IsOnUpLeftButton());
    }
  }
  CKivMouseInput mouse;
};

TEST_F(MouseTest, LeftButtonOverThreeUpdatesThenReleased) {
  PressMouseButton(0);
  // Down is reported in the first update after the press, while pressed stays on for as long as
  // the button is held.
  ExpectLeftButton({{1, 1, 0}, {1, 0, 0}, {1, 0, 0}});
  ReleaseMouseButton(0);
  mouse.UpdateStateBuf();
  EXPECT_EQ(0, mouse.IsPressLeftButton());
  EXPECT_EQ(0, mouse.IsOnDownLeftButton());
  // Up is a transition like down: it needs an update in which the button was pressed followed by
  // one in which it is not, and it is gone after the next.
  EXPECT_EQ(1, mouse.IsOnUpLeftButton());
  mouse.UpdateStateBuf();
  EXPECT_EQ(0, mouse.IsOnUpLeftButton());
}

TEST_F(MouseTest, ClickBetweenUpdatesIsSeenDownThenUp) {
  PressMouseButton(0);
  ReleaseMouseButton(0);
  // Both events were queued before the first update. They are handed out over two updates, press
  // first, so that a quick click still gives one down and one up in separate frames.
  ExpectLeftButton({{1, 1, 0}, {0, 0, 1}, {0, 0, 0}});
}

TEST_F(MouseTest, EachButtonAndItsFixedForms) {
  for (int b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    PressMouseButton(b);
    mouse.UpdateStateBuf();
    // All eight indexes are checked for each button, so an answer that leaks to a neighbour is
    // caught. The comparison gives a bool, which matches the 0 or 1 of the query.
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(i == b, mouse.IsPressButton(i));
      EXPECT_EQ(i == b, mouse.IsOnDownButton(i));
    }
    // The named forms are fixed indexes: 0 is left, 1 is right and 2 is the centre button.
    EXPECT_EQ(b == 1, mouse.IsPressRightButton());
    EXPECT_EQ(b == 2, mouse.IsPressCenterButton());
    EXPECT_EQ(b == 1, mouse.IsOnDownRightButton());
    EXPECT_EQ(b == 2, mouse.IsOnDownCenterButton());
    // Released before the next round, because a button still held would break the checks that the
    // others are off.
    ReleaseMouseButton(b);
    mouse.UpdateStateBuf();
    EXPECT_EQ(b == 1, mouse.IsOnUpRightButton());
    EXPECT_EQ(b == 2, mouse.IsOnUpCenterButton());
    EXPECT_EQ(1, mouse.IsOnUpButton(b));
  }
}

TEST_F(MouseTest, ButtonIndexBoundsWithTheirCodes) {
  mouse.UpdateStateBuf();
  struct Query {
    const char* name;
    // Wrapping the three methods in one function type lets a single loop check them. They differ
    // only in their codes and in the method named by the message.
    std::function<int(int)> call;
    int32_t code;
    const char* message;
  } queries[] = {
      {"IsPressButton", [&](int i) { return mouse.IsPressButton(i); }, 0x15400050,
       "CKivMouseInput::IsPressButton() 指定可能なボタンインデックスは0から7の範囲です。"},
      {"IsOnDownButton", [&](int i) { return mouse.IsOnDownButton(i); }, 0x15400051,
       "CKivMouseInput::IsOnDownButton() 指定可能なボタンインデックスは0から7の範囲です。"},
      {"IsOnUpButton", [&](int i) { return mouse.IsOnUpButton(i); }, 0x15400052,
       "CKivMouseInput::IsOnUpButton() 指定可能なボタンインデックスは0から7の範囲です。"},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    // 0 and 7 are the ends of the valid range and answer normally, so the refusals for -1 and 8
    // mark the exact limits.
    EXPECT_EQ(0, q.call(0));
    EXPECT_EQ(0, q.call(7));
    for (int bad : {-1, 8, 1000}) {
      RokCommonException e = CatchRok([&] { q.call(bad); });
      EXPECT_EQ(q.code, e.nErrCode) << bad;
      EXPECT_STREQ(q.message, e.szMsg);
    }
  }
}

TEST_F(MouseTest, FailedReadReleasesEveryButtonOnce) {
  PressMouseButton(0);
  PressMouseButton(4);
  ASSERT_NE(nullptr, mouse.UpdateStateBuf());
  // Two failures, because one alone can be made good by a retry within the same update.
  SetFault("IDirectInputDevice8A::GetDeviceState:Mouse", DIERR_INPUTLOST, 2);
  EXPECT_EQ(nullptr, mouse.UpdateStateBuf());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0, mouse.IsPressButton(i)) << i;
  // The failed update clears the buttons but keeps the state before it, so the two held buttons
  // appear to go up. Button 1 was not down and has no transition. A drag in progress therefore
  // ends cleanly when input is lost.
  EXPECT_EQ(1, mouse.IsOnUpButton(0));
  EXPECT_EQ(1, mouse.IsOnUpButton(4));
  EXPECT_EQ(0, mouse.IsOnUpButton(1));
  EXPECT_EQ(0, mouse.GetXMoveCount());
  ReleaseMouseButton(0);
  ReleaseMouseButton(4);
}

TEST_F(MouseTest, MovementIsSinceTheUpdateBefore) {
  // This update takes the counts up to now, so the sums below contain nothing from before.
  mouse.UpdateStateBuf();
  MoveMouse(7, -3);
  MoveMouse(-2, -1);
  TurnWheel(-2);
  mouse.UpdateStateBuf();
  // Movements between two updates are added up: 7 - 2 = 5 and -3 - 1 = -4. One wheel notch counts
  // 120, so two notches back give -240.
  EXPECT_EQ(5, mouse.GetXMoveCount());
  EXPECT_EQ(-4, mouse.GetYMoveCount());
  EXPECT_EQ(-240, mouse.GetZMoveCount());
  EXPECT_EQ(-240, mouse.GetWheelMoveCount());
  // An update without new movement gives zeros; the counts do not build up over frames.
  mouse.UpdateStateBuf();
  EXPECT_EQ(0, mouse.GetXMoveCount());
  EXPECT_EQ(0, mouse.GetYMoveCount());
  EXPECT_EQ(0, mouse.GetZMoveCount());
}

TEST_F(MouseTest, CursorIsInClientCoordinatesAndNotClipped) {
  // The negative positions lie left of or above the client area. They must come back as they are,
  // without being clamped to 0.
  struct Case {
    int x, y;
  } cases[] = {{10, 20}, {-5, 7}, {0, -12}, {319, 239}, {400, 300}};
  for (const Case& c : cases) {
    ASSERT_TRUE(InjectMouseMove(m_hwnd, c.x, c.y));
    // No update comes before this, since the cursor queries ask for the position at the time of
    // the call and do not use the buffered state.
    POINT p = mouse.GetCursorPos();
    EXPECT_EQ(c.x, p.x);
    EXPECT_EQ(c.y, p.y);
    EXPECT_EQ(c.x, mouse.GetCursorPosX());
    EXPECT_EQ(c.y, mouse.GetCursorPosY());
  }
}

TEST_F(MouseTest, SetUpFailureThrowsTheResult) {
  // The temporary mouse is built inside the lambda, so the device set-up under test runs from the
  // start.
  kivtest::ExpectSetUpFaults({{"IDirectInputDevice8A::SetDataFormat:Mouse", DIERR_INVALIDPARAM,
                              "CKivDirectInputDeviceBase::Init  m_pDevice->SetDataFormat()に失敗"}},
                             [&] { CKivMouseInput().Init(m_hwnd, kCoop); });
}

using LazyMouseTest = kivtest::InputTest;

TEST_F(LazyMouseTest, BeforeAnySetUpNothingIsPressedOrMoved) {
  CKivMouseInput mouse;
  // Queries on the buffered state do not set the device up; they answer as if nothing had
  // happened.
  EXPECT_EQ(nullptr, mouse.GetStateBuf());
  EXPECT_EQ(0, mouse.GetXMoveCount());
  EXPECT_EQ(0, mouse.GetYMoveCount());
  EXPECT_EQ(0, mouse.GetZMoveCount());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(0, mouse.IsPressButton(i));
    EXPECT_EQ(0, mouse.IsOnDownButton(i));
    EXPECT_EQ(0, mouse.IsOnUpButton(i));
  }
  // The cursor is different: its position has to be converted for a window, and there is none
  // before set-up, so the call throws where the others answer 0.
  RokCommonException e = CatchRok([&] { mouse.GetCursorPos(); });
  EXPECT_STREQ("ScreenToClient() に失敗", e.szMsg);
}

TEST_F(LazyMouseTest, FirstUpdateSetsUpOnTheDefaultWindow) {
  CKivMouseInput mouse;
  PressMouseButton(1);
  // The button went down before the mouse was used at all, and the first update still reports it.
  ASSERT_NE(nullptr, mouse.UpdateStateBuf());
  EXPECT_EQ(1, mouse.IsPressRightButton());
  ASSERT_TRUE(InjectMouseMove(m_hwnd, 33, 44));
  // The result is relative to the test window, which shows that the first update also settled
  // which window the cursor queries use.
  EXPECT_EQ(33, mouse.GetCursorPosX());
  ReleaseMouseButton(1);
}

}  // namespace

namespace {

// Motion injected by DirectInput deltas moves the cursor too, also when it
// names no window (it is then the window made last).
TEST_F(MouseTest, InjectedDeltasMoveTheCursor) {
  for (HWND target : {m_hwnd, static_cast<HWND>(nullptr)}) {
    MoveMouse(7, -3, target);
    // Only differences are compared, because the starting position depends on what moved the
    // cursor before. The first move makes sure there is a position to start from.
    POINT a = mouse.GetCursorPos();
    MoveMouse(4, 6, target);
    POINT b = mouse.GetCursorPos();
    EXPECT_EQ(a.x + 4, b.x);
    EXPECT_EQ(a.y + 6, b.y);
  }
}

}  // namespace
