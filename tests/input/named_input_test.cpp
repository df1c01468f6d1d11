// The named input: the naming grammar and its error codes, keys and joystick
// controls by name, the event memory, and the set-up rules.
#include "input_fixture.h"
#include "sdl_platform.h"

#include <memory>
#include <string>

using namespace kiv::automation;
using kivtest::CatchKiv;
using kivtest::CatchRok;
using kivtest::kCoop;

namespace {

class NamedInputTest : public kivtest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // The controller has to be plugged before Init, which makes the list of joysticks once and
    // does not add to it later.
    if (WithPad()) {
      pad = std::make_unique<VirtualJoystick>(2, 8, 0, "named pad");
      ASSERT_TRUE(pad->Ok());
    }
    in.Init(m_hwnd, kCoop);
    // A real controller would shift the numbers in the JOY names, so any count other than the
    // expected one skips the test.
    if (in.GetJoyCount() != (WithPad() ? 1 : 0))
      GTEST_SKIP() << "a real game controller is attached";
  }
  // Overridden by the fixture with a controller. This works because SetUp runs after construction,
  // when the override is already in effect.
  virtual bool WithPad() const { return false; }

  // Declared before the input object, so it is destroyed after it.
  std::unique_ptr<VirtualJoystick> pad;
  CKivInput in;
};

class NamedInputPadTest : public NamedInputTest {
 protected:
  bool WithPad() const override { return true; }
};

struct GrammarCase {
  const char* name;
  int32_t code;
  const char* message;
};

// Checks the whole exception. The method recorded is IsOn for every case, including those whose
// message text speaks of IsOnJoy.
void ExpectKiv(CKivInput& in, const GrammarCase& c) {
  SCOPED_TRACE(c.name);
  KivException e = CatchKiv([&] { in.IsOn(c.name); });
  EXPECT_EQ(c.code, e.nErrCode) << std::hex << e.nErrCode;
  EXPECT_STREQ(c.message, e.szMsg);
  EXPECT_STREQ("CKivInput", e.szClass);
  EXPECT_STREQ("IsOn", e.szMethod);
}

TEST_F(NamedInputTest, GrammarErrorsCarryTheirCodes) {
  // The code tells how far the name was understood. KB or KBD without a separator is 305, JOY
  // without a number 301, JOY0 without a separator 302, and an unknown start 309. After KBD- an
  // empty key is 306, a single unknown byte 30A and a longer unknown word 30B. The byte E3 alone
  // is thus 30A, while a multi-byte character is 30B. The key part is echoed in capitals, but a
  // name refused as a whole is echoed as written.
  const GrammarCase cases[] = {
      {"KBD SPACE", 0x15000305, "szInputName \"KBD SPACE\" は不正です。"},
      {"kb", 0x15000305, "szInputName \"kb\" は不正です。"},
      {"KBDSPACE", 0x15000305, "szInputName \"KBDSPACE\" は不正です。"},
      {"JOYA-UP", 0x15000301, "szInputName \"JOYA-UP\" は不正です。"},
      {"joy", 0x15000301, "szInputName \"joy\" は不正です。"},
      {"JOY0LEFT", 0x15000302, "szInputName \"JOY0LEFT\" は不正です。"},
      {"JOY0 LEFT", 0x15000302, "szInputName \"JOY0 LEFT\" は不正です。"},
      {"mouse-left", 0x15000309, "szInputName \"mouse-left\" は不正です。"},
      {"", 0x15000309, "szInputName \"\" は不正です。"},
      {"K-A", 0x15000309, "szInputName \"K-A\" は不正です。"},
      {"KBD-", 0x15000306, "szInputName (KBD) \"\" は不正です。"},
      {"KBD-;", 0x1500030A, "szInputName (KBD) \";\" は不明なキーボード文字を表現しています。"},
      {"KBD-=", 0x1500030A, "szInputName (KBD) \"=\" は不明なキーボード文字を表現しています。"},
      {"KBD-\r", 0x1500030A, "szInputName (KBD) \"\r\" は不明なキーボード文字を表現しています。"},
      {"KBD-\xE3", 0x1500030A, "szInputName (KBD) \"\xE3\" は不明なキーボード文字を表現しています。"},
      {"KBD-TAB", 0x1500030B, "szInputName (KBD) \"TAB\" は不明なキーボード文字を表現しています。"},
      {"kbd-esca", 0x1500030B, "szInputName (KBD) \"ESCA\" は不明なキーボード文字を表現しています。"},
      {"KBD-あ", 0x1500030B, "szInputName (KBD) \"あ\" は不明なキーボード文字を表現しています。"},
      {"KB-RCTRL", 0x1500030B, "szInputName (KBD) \"RCTRL\" は不明なキーボード文字を表現しています。"},
  };
  for (const GrammarCase& c : cases) ExpectKiv(in, c);
}

TEST_F(NamedInputTest, MissingJoystickIsAPlainLibraryError) {
  // The number is checked against the list before the control name is looked at, so JOY3-NONSENSE
  // complains about the missing joystick and not about the name. A different exception type is
  // used than for grammar errors, so a caller has to catch both.
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"JOY0-LEFT", "0 のJOYは存在しません。"},
               {"joy0_btn1", "0 のJOYは存在しません。"},
               {"JOY9-UP", "9 のJOYは存在しません。"},
               {"JOY3-NONSENSE", "3 のJOYは存在しません。"}};
  for (const auto& c : cases) {
    RokCommonException e = CatchRok([&] { in.IsOn(c.name); });
    EXPECT_EQ(227, e.nErrCode) << c.name;
    EXPECT_STREQ(c.message, e.szMsg);
  }
  EXPECT_EQ(0, in.GetJoyCount());
  // The direct accessors apply the same check and code as the names do.
  EXPECT_STREQ("-1 のJOYは存在しません。", CatchRok([&] { in.GetJoyRef(-1); }).szMsg);
  EXPECT_EQ(227, CatchRok([&] { in.SetJoyStickInfo(0, 1, 1, 1); }).nErrCode);
}

TEST_F(NamedInputTest, KeyNamesAndTheirKeys) {
  // Case is ignored and either - or _ separates the parts. Only the first separator counts, so
  // KBD-- is the minus key. A key can be given by word, by DIK name or as the character itself,
  // control characters included.
  struct Case {
    const char* name;
    unsigned char dik;
  } cases[] = {
      {"KBD-SPACE", DIK_SPACE},  {"kbd-space", DIK_SPACE},  {"KBD_SPACE", DIK_SPACE},
      {"KB-Space", DIK_SPACE},   {"KBD- ", DIK_SPACE},      {"KBD-ESC", DIK_ESCAPE},
      {"KBD-ESCAPE", DIK_ESCAPE}, {"KBD-\x1B", DIK_ESCAPE}, {"KB_enter", DIK_RETURN},
      {"KBD-RETURN", DIK_RETURN}, {"KBD-\n", DIK_RETURN},   {"KBD-LCTRL", DIK_LCONTROL},
      {"kbd-dik_lcontrol", DIK_LCONTROL}, {"KBD-UP", DIK_UP}, {"KBD-DOWN", DIK_DOWN},
      {"KBD-LEFT", DIK_LEFT},    {"KBD-RIGHT", DIK_RIGHT},  {"KBD-A", DIK_A},
      {"kb_a", DIK_A},           {"KB-a", DIK_A},           {"KBD-z", DIK_Z},
      {"KBD-0", DIK_0},          {"KBD-7", DIK_7},          {"KBD-,", DIK_COMMA},
      {"KBD--", DIK_MINUS},      {"KBD-.", DIK_PERIOD},     {"KBD-/", DIK_SLASH},
      {"KBD-\t", DIK_TAB},       {"KBD-\b", DIK_BACK},      {"KBD-\x7F", DIK_DELETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(0, in.IsOn(c.name));
    // No update follows the press or the release, because asking for a keyboard name reads the
    // device itself.
    PressDik(c.dik);
    EXPECT_EQ(1, in.IsOn(c.name));
    // Another key's name stays off.
    EXPECT_EQ(0, in.IsOn(c.dik == DIK_Q ? "KBD-W" : "KBD-Q"));
    ReleaseDik(c.dik);
    EXPECT_EQ(0, in.IsOn(c.name));
  }
}

TEST_F(NamedInputTest, OnlyTheFirst255CharactersCount) {
  // The prefix takes 4 characters and the 251 letters fill the name up to exactly 255.
  std::string name = "KBD-" + std::string(251, 'q');
  std::string want =
      "szInputName (KBD) \"" + std::string(251, 'Q') + "\" は不明なキーボード文字を表現しています。";
  // Lengths of 255, 259 and 855 must give the same message, which shows that the surplus is
  // dropped before the name is judged and echoed.
  for (const std::string& n : {name, name + "ZZZZ", name + std::string(600, 'z')}) {
    KivException e = CatchKiv([&] { in.IsOn(n.c_str()); });
    EXPECT_EQ(0x1500030B, e.nErrCode);
    EXPECT_EQ(want, e.szMsg);
  }
  // A valid name cut short stays judged on its first 255 characters.
  EXPECT_EQ(0x1500030B, CatchKiv([&] { in.IsOn(("KB-" + std::string(300, 'A')).c_str()); }).nErrCode);
}

TEST_F(NamedInputTest, EveryKeyboardNameReadsTheKeyboardAgain) {
  in.UpdateBuffer();
  PressDik(DIK_A);
  EXPECT_EQ(0, in.IsPressKey(DIK_A));  // not read yet
  EXPECT_EQ(1, in.IsOn("KBD-A"));      // read now
  EXPECT_EQ('A', in.GetOnKey('A'));    // and the previous state moved with it
  EXPECT_EQ(1, in.IsOn("KBD-A"));
  EXPECT_EQ(0, in.GetOnKey('A'));
  // By now A has been down over several reads, so the frame update does not report it as just
  // pressed. Mixing named queries with GetOnKey in this way makes the result depend on the order
  // of the calls.
  in.UpdateBuffer();
  EXPECT_EQ(0, in.GetOnKey('A'));
  ReleaseDik(DIK_A);
}

TEST_F(NamedInputTest, EventMemoryOverFramesAndAfterRelease) {
  PressDik(DIK_A);
  // The event query remembers its last answer for the name and reports 1 only when the input goes
  // from off to on, so a held key gives 1, 0, 0.
  int frames[3];
  for (int& f : frames) {
    in.UpdateBuffer();
    f = in.GetIsOnEvent("KBD-A");
  }
  EXPECT_EQ(1, frames[0]);
  EXPECT_EQ(0, frames[1]);
  EXPECT_EQ(0, frames[2]);
  // A different spelling is an entry of its own: its first ask is an event.
  EXPECT_EQ(1, in.GetIsOnEvent("kbd-a"));
  ReleaseDik(DIK_A);
  in.UpdateBuffer();
  // Asking while the key is up answers 0, and the press that follows is an event again.
  EXPECT_EQ(0, in.GetIsOnEvent("KBD-A"));
  EXPECT_EQ(0, in.GetIsOnEvent("KBD-A"));
  PressDik(DIK_A);
  in.UpdateBuffer();
  EXPECT_EQ(1, in.GetIsOnEvent("KBD-A"));
  EXPECT_EQ(0, in.GetIsOnEvent("KBD-A"));
  // Resetting makes a held input report again; setting 1 suppresses it.
  in.ResetOnEvent("KBD-A");
  EXPECT_EQ(1, in.GetIsOnEvent("KBD-A"));
  ReleaseDik(DIK_A);
  EXPECT_EQ(0, in.GetIsOnEvent("KBD-A"));
  // A stored 1 means the input was already on, so even the fresh press below is not reported.
  in.SetOnEvent("KBD-A", 1);
  PressDik(DIK_A);
  EXPECT_EQ(0, in.GetIsOnEvent("KBD-A"));
  // A stored value other than 0 or 1 reports the input as it is.
  in.SetOnEvent("KBD-A", 7);
  EXPECT_EQ(1, in.GetIsOnEvent("KBD-A"));
  ReleaseDik(DIK_A);
}

// In a game that presents frames, a tap that is over before the frame's
// update is on for every query of that frame, and off from the next.
TEST_F(NamedInputTest, TapIsOnForEveryQueryOfTheFrameThatSeesIt) {
  // Noting a present marks the frame boundary, and the update then reads the input for the new
  // frame. The tests above leave this out, and there each query acts as a read of its own.
  auto frame = [&] {
    kiv::platform::NotePresent();
    in.UpdateBuffer();
  };
  // Two empty frames come first so that the tap falls into a game that is already presenting.
  frame();
  frame();
  PressDik(DIK_X);
  ReleaseDik(DIK_X);
  PressMouseButton(1);
  ReleaseMouseButton(1);
  frame();
  // The key is physically up by now. Four queries in different forms must still agree, so one
  // query may not use the tap up for the others.
  EXPECT_EQ('X', in.GetOnKey());
  EXPECT_EQ(1, in.IsOn("KBD-X"));
  EXPECT_EQ(1, in.GetIsOnEvent("KBD-X"));
  EXPECT_EQ(1, in.IsOn("kb_x"));
  // The mouse follows the same frame: down here, and up in the next one.
  EXPECT_EQ(1, in.m_mouse.IsOnDownRightButton());
  frame();
  EXPECT_EQ(0, in.GetOnKey());
  EXPECT_EQ(0, in.IsOn("KBD-X"));
  EXPECT_EQ(0, in.GetIsOnEvent("KBD-X"));
  EXPECT_EQ(1, in.m_mouse.IsOnUpRightButton());
  // A tap between two queries of a frame: on from the next query to the
  // frame's end, not seen again by the next frame's update.
  PressDik(DIK_X);
  ReleaseDik(DIK_X);
  // The last ask for this name, in this same frame, answered 0, so the tap counts as a new event.
  EXPECT_EQ(1, in.GetIsOnEvent("KBD-X"));
  EXPECT_EQ(1, in.IsOn("KBD-X"));
  frame();
  // The tap was already delivered in the frame before, so the update must not bring it back as a
  // fresh press.
  EXPECT_EQ(0, in.GetOnKey());
  EXPECT_EQ(0, in.IsOn("KBD-X"));
}

TEST_F(NamedInputTest, EventMemoryNeedsANameAskedBefore) {
  for (auto* call : {+[](CKivInput& i) { i.ResetOnEvent("KBD-A"); },
                     +[](CKivInput& i) { i.SetOnEvent("KBD-A", 1); }}) {
    KivException e = CatchKiv([&] { call(in); });
    EXPECT_EQ(0x15000307, e.nErrCode);
    EXPECT_STREQ("szInputName \"KBD-A\" は存在しません。", e.szMsg);
  }
  // An invalid name throws in the ask and is not remembered.
  EXPECT_EQ(0x1500030B, CatchKiv([&] { in.GetIsOnEvent("KBD-TAB"); }).nErrCode);
  // The code is 307, not the grammar error 30B: the memory is searched for the text as given, and
  // the failed ask left no entry.
  EXPECT_EQ(0x15000307, CatchKiv([&] { in.ResetOnEvent("KBD-TAB"); }).nErrCode);
  // An ask that answers 0 is enough to create the entry. The lookup is by exact spelling, so the
  // lower-case form below is still unknown.
  in.GetIsOnEvent("KBD-SPACE");
  in.ResetOnEvent("KBD-SPACE");
  EXPECT_EQ(0x15000307, CatchKiv([&] { in.ResetOnEvent("kbd-space"); }).nErrCode);
}

TEST_F(NamedInputTest, InitOnlyOnceAndTheFirstStaysIntact) {
  KivException e = CatchKiv([&] { in.Init(m_hwnd, kCoop); });
  // This code also stands for an unknown name and for use before Init, so the message is needed to
  // tell them apart.
  EXPECT_EQ(0x15000309, e.nErrCode);
  EXPECT_STREQ("CKivInput::Init()  このメソッドは既に呼び出されています。", e.szMsg);
  EXPECT_STREQ("CKivInput", e.szClass);
  // The rest shows that the refused call did no harm: keyboard, mouse and character table still
  // work.
  PressDik(DIK_SPACE);
  EXPECT_EQ(1, in.IsOn("KBD-SPACE"));
  PressMouseButton(0);
  in.UpdateBuffer();
  EXPECT_EQ(1, in.m_mouse.IsPressLeftButton());
  EXPECT_EQ(DIK_SPACE, in.GetDik(' '));
  ReleaseDik(DIK_SPACE);
  ReleaseMouseButton(0);
}

using NamedInputBareTest = kivtest::InputTest;

TEST_F(NamedInputBareTest, NamesNeedInitButUpdatesDoNot) {
  CKivInput in;
  // Even a valid name is refused until Init has run.
  KivException e = CatchKiv([&] { in.IsOn("KBD-A"); });
  EXPECT_EQ(0x15000309, e.nErrCode);
  EXPECT_STREQ("Init()を実行するまでこのメソッドを呼び出すことは出来ません。", e.szMsg);
  EXPECT_EQ(0x15000309, CatchKiv([&] { in.GetIsOnEvent("KBD-A"); }).nErrCode);
  // The keyboard and mouse set themselves up on the default window; the
  // character table stays empty until Init.
  PressDik(DIK_K);
  PressMouseButton(2);
  // Before Init, codes and buttons can be read, but character queries answer 0.
  in.UpdateBuffer();
  EXPECT_EQ(1, in.IsPressKey(DIK_K));
  EXPECT_EQ(0, in.GetOnKey('K'));
  EXPECT_EQ(1, in.m_mouse.IsPressCenterButton());
  // The devices that set themselves up earlier do not count as an Init, so this call is accepted
  // and names work from here on.
  in.Init(m_hwnd, kCoop);
  in.UpdateBuffer();
  EXPECT_EQ(1, in.IsOn("KBD-K"));
  ReleaseDik(DIK_K);
  ReleaseMouseButton(2);
}

TEST_F(NamedInputBareTest, InitThatFailedPartWayCanBeRetried) {
  VirtualJoystick pad(2, 2, 0);
  ASSERT_TRUE(pad.Ok());
  CKivInput in;
  // The failure is placed at the mouse and lasts for one call, so the attempt breaks off part way
  // and the next one can succeed.
  SetFault("IDirectInputDevice8A::SetDataFormat:Mouse", DIERR_INVALIDPARAM, 1);
  EXPECT_EQ(DIERR_INVALIDPARAM, CatchRok([&] { in.Init(m_hwnd, kCoop); }).nErrCode);
  // A failed Init leaves the object counted as not set up, so names are still refused and the
  // retry is not.
  EXPECT_EQ(0x15000309, CatchKiv([&] { in.IsOn("KBD-A"); }).nErrCode);
  in.Init(m_hwnd, kCoop);
  // One controller and not two: the broken attempt adds nothing to the list of the second.
  EXPECT_EQ(1, in.GetJoyCount());
  pad.SetButton(1, true);
  EXPECT_EQ(1, in.IsOn("JOY0-BTN1"));
}

TEST_F(NamedInputBareTest, TheMouseIsAlwaysForegroundWhateverTheFlags) {
  CKivInput in;
  // The flags ask for background access; the keyboard follows them and the mouse does not.
  in.Init(m_hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  PressDik(DIK_M);
  PressMouseButton(0);
  in.UpdateBuffer();
  ASSERT_EQ(1, in.m_mouse.IsPressLeftButton());
  ASSERT_EQ(1, in.IsOn("KBD-M"));
  // Background: the keyboard keeps reading what it is sent, the mouse stops.
  ASSERT_TRUE(InjectFocus(m_hwnd, false));
  PressDik(DIK_M);
  in.UpdateBuffer();
  EXPECT_EQ(1, in.IsPressKey(DIK_M));
  // Losing focus makes the mouse read as released although no button event was sent, so the held
  // button also reports an up.
  EXPECT_EQ(0, in.m_mouse.IsPressLeftButton());
  EXPECT_EQ(1, in.m_mouse.IsOnUpLeftButton());
  ReleaseDik(DIK_M);
}

TEST_F(NamedInputPadTest, JoystickNames) {
  in.SetJoyStickInfo(0, 32767, 32767, 1000);
  EXPECT_EQ(0x15000302, CatchKiv([&] { in.IsOn("JOY0LEFT"); }).nErrCode);
  // A name that starts with BTN but does not end with the number is 303, and a trailing space is
  // enough for that. Anything else that is not exactly a known control is 304, so UPWARD does not
  // pass as UP.
  const GrammarCase bad[] = {
      {"JOY0-BTN1X", 0x15000303, "CKivInput::IsOnJoy() JOYx-\"BTN1X\" は不正です。"},
      {"joy0-btn1x", 0x15000303, "CKivInput::IsOnJoy() JOYx-\"BTN1X\" は不正です。"},
      {"JOY0-BTN1 ", 0x15000303, "CKivInput::IsOnJoy() JOYx-\"BTN1 \" は不正です。"},
      {"JOY0-JUMP", 0x15000304, "CKivInput::IsOnJoy() JOYx-\"JUMP\" は不正です。"},
      {"JOY0-", 0x15000304, "CKivInput::IsOnJoy() JOYx-\"\" は不正です。"},
      {"JOY0-UPWARD", 0x15000304, "CKivInput::IsOnJoy() JOYx-\"UPWARD\" は不正です。"},
  };
  for (const GrammarCase& c : bad) ExpectKiv(in, c);
  EXPECT_STREQ("1 のJOYは存在しません。", CatchRok([&] { in.IsOn("JOY1-UP"); }).szMsg);

  struct Case {
    const char* name;
    int before, after;
  };
  pad->SetButton(0, false);
  pad->SetButton(3, true);
  pad->SetAxis(0, -32768);
  pad->SetAxis(1, 32767);
  // The number may have a leading space, a plus sign or zeros, the forms ec_atoi accepts. BTN
  // alone means button 0, which is off at first and checked again once pressed. Numbers outside
  // the record, such as -3 and 999, are valid names that read as off.
  const Case on[] = {{"JOY0-BTN3", 0, 1}, {"joy0_btn3", 0, 1}, {"JOY0-BTN+3", 0, 1},
                     {"JOY0-BTN 3", 0, 1}, {"JOY0-BTN", 0, 0},  {"JOY0-BTN03", 0, 1},
                     {"JOY0-LEFT", 0, 1},  {"joy0-right", 0, 0}, {"JOY0_UP", 0, 0},
                     {"JOY0-DOWN", 0, 1},  {"JOY0-BTN-3", 0, 0}, {"JOY0-BTN999", 0, 0}};
  for (const Case& c : on) EXPECT_EQ(c.after, in.IsOn(c.name)) << c.name;
  pad->SetButton(0, true);
  EXPECT_EQ(1, in.IsOn("JOY0-BTN"));
  // Joystick names read the device at the moment of asking, not at the update.
  pad->SetAxis(0, 32767);
  // The full throw to the right reads 65535, above the limit of 32767 + 1000 = 33767, with no
  // update in between.
  EXPECT_EQ(1, in.IsOn("JOY0-RIGHT"));
  EXPECT_EQ(0, in.IsOn("JOY0-LEFT"));
  // The accessor returns a reference to one stored reader, not a new one for each call.
  EXPECT_EQ(&in.GetJoyRef(0), &in.GetJoyRef(0));
}

TEST_F(NamedInputPadTest, ControllersComingAndGoingWhileRunning) {
  in.SetJoyStickInfo(0, 32767, 32767, 1000);
  pad->SetButton(2, true);
  pad->SetAxis(0, -32768);
  // The event memory now holds on for this name, so the asks during the unplugged frames have
  // something to clear.
  ASSERT_EQ(1, in.GetIsOnEvent("JOY0-BTN2"));
  ASSERT_EQ(1, in.IsOn("JOY0-LEFT"));
  pad->Unplug();
  for (int frame = 0; frame < 3; ++frame) {
    in.UpdateBuffer();
    EXPECT_EQ(0, in.IsOn("JOY0-BTN2"));
    EXPECT_EQ(0, in.IsOn("JOY0-LEFT"));
    // Asking while the controller is away records the button as off. That is why the press after
    // plugging back is an event.
    EXPECT_EQ(0, in.GetIsOnEvent("JOY0-BTN2"));
  }
  // A controller that arrives later is not taken: the list is made at Init.
  VirtualJoystick late(2, 4, 0, "late pad");
  ASSERT_TRUE(late.Ok());
  EXPECT_EQ(1, in.GetJoyCount());
  EXPECT_EQ(227, CatchRok([&] { in.IsOn("JOY1-BTN0"); }).nErrCode);
  late.SetButton(2, true);
  // The same button is held on the newcomer, so an answer of 1 would mean that JOY0 had switched
  // to the other controller.
  EXPECT_EQ(0, in.IsOn("JOY0-BTN2"));
  // The same controller plugged back is JOY0 again; it starts released, so
  // its first press is an event.
  pad->Plug();
  ASSERT_TRUE(pad->Plugged());
  EXPECT_EQ(0, in.IsOn("JOY0-BTN2"));
  pad->SetButton(2, true);
  EXPECT_EQ(1, in.GetIsOnEvent("JOY0-BTN2"));
  EXPECT_EQ(0, in.GetIsOnEvent("JOY0-BTN2"));
  pad.reset();  // gone for good
  EXPECT_EQ(0, in.IsOn("JOY0-BTN2"));
}

TEST_F(NamedInputPadTest, DirectionsNeedTheCentreFirst) {
  // This test leaves out SetJoyStickInfo. The error of the joystick reader comes through
  // unchanged, as a RokCommonException with its own code.
  RokCommonException e = CatchRok([&] { in.IsOn("JOY0-UP"); });
  EXPECT_EQ(2121, e.nErrCode);
  EXPECT_STREQ("CKivJoyInput::SetJoyStickInfo()を実行してください。", e.szMsg);
  EXPECT_EQ(0, in.IsOn("JOY0-BTN1"));  // buttons need no centre
}

TEST(EcAtoi, ConvertsLikeStrtolAndTellsWhetherAllWasUsed) {
  // `whole` is 1 when nothing is left after the number. Leading blanks are skipped but a trailing
  // one counts as left over, so "3 " gives 3 and 0. "0x10" is read as decimal and stops at the x
  // with 0. An empty text gives 0 and counts as fully used, while a lone minus does not.
  struct Case {
    const char* text;
    int value, whole;
  } cases[] = {{"", 0, 1},      {"42", 42, 1},  {"  -17", -17, 1}, {"+8", 8, 1},
               {"007", 7, 1},   {"12x", 12, 0}, {"x", 0, 0},       {"3 ", 3, 0},
               {"0x10", 0, 0},  {"-", 0, 0},    {"\t5", 5, 1},     {"2147483647", 2147483647, 1}};
  for (const Case& c : cases) {
    // The odd starting value shows that the result is written even when no digit could be
    // converted.
    int v = -999;
    EXPECT_EQ(c.whole, ec_atoi(c.text, &v)) << '"' << c.text << '"';
    EXPECT_EQ(c.value, v) << '"' << c.text << '"';
  }
}

}  // namespace
