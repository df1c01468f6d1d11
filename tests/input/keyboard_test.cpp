// The keyboard: keys by DIK code and by character, just-pressed keys, lists.
#include "input_fixture.h"

#include <vector>

using namespace kiv::automation;
using kivtest::CatchRok;
using kivtest::kCoop;

namespace {

// Exposes the protected device pointer so that tests can check when the device is made and
// released.
struct KeyboardProbe : CKivKeyboardInput {
  IDirectInputDevice8A* Dev() const { return m_pDevice; }
};

class KeyboardTest : public kivtest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // Each test starts with a ready device and a filled character table. Tests of the state before
    // Init use the plain fixture instead.
    kbd.Init(m_hwnd, kCoop);
  }
  KeyboardProbe kbd;
};

TEST_F(KeyboardTest, CharacterTableHasExactlyTheFortySixKeys) {
  struct Case {
    int c;
    unsigned char dik;
  } cases[] = {
      {8, DIK_BACK},     {9, DIK_TAB},     {10, DIK_RETURN}, {27, DIK_ESCAPE}, {' ', DIK_SPACE},
      {',', DIK_COMMA},  {'-', DIK_MINUS}, {'.', DIK_PERIOD}, {'/', DIK_SLASH}, {'0', DIK_0},
      {'1', DIK_1},      {'5', DIK_5},     {'9', DIK_9},     {'A', DIK_A},     {'B', DIK_B},
      {'C', DIK_C},      {'D', DIK_D},     {'E', DIK_E},     {'F', DIK_F},     {'G', DIK_G},
      {'H', DIK_H},      {'I', DIK_I},     {'J', DIK_J},     {'K', DIK_K},     {'L', DIK_L},
      {'M', DIK_M},      {'N', DIK_N},     {'O', DIK_O},     {'P', DIK_P},     {'Q', DIK_Q},
      {'R', DIK_R},      {'S', DIK_S},     {'T', DIK_T},     {'U', DIK_U},     {'V', DIK_V},
      {'W', DIK_W},      {'X', DIK_X},     {'Y', DIK_Y},     {'Z', DIK_Z},     {127, DIK_DELETE},
  };
  // The table lists 40 characters. The digits 2, 3, 4, 6, 7 and 8 are left out, and the count
  // below covers them.
  for (const Case& c : cases) EXPECT_EQ(c.dik, kbd.GetDik(static_cast<char>(c.c))) << c.c;
  int mapped = 0;
  for (int c = 0; c < 128; ++c)
    if (kbd.GetDik(static_cast<char>(c))) ++mapped;
  // 10 digits, 26 letters and 10 others make 46. An extra or a lost mapping changes the sum even
  // when every listed pair is right.
  EXPECT_EQ(46, mapped);
  for (int c : {13, int('a'), int('z'), int(';'), int('='), 0}) EXPECT_EQ(0, kbd.GetDik(static_cast<char>(c))) << c;
  // Where char is signed this value becomes -29, so it must not be used as a table index
  // unchecked.
  EXPECT_EQ(0, kbd.GetDik(static_cast<char>(0xE3)));  // a byte above 127 has no key
}

TEST_F(KeyboardTest, HeldKeyIsJustDownOnce) {
  PressDik(DIK_A);
  kbd.UpdateStateBuf();
  // The answer is the character or code asked for, not 1, so the caller compares it with zero or
  // with the key.
  EXPECT_EQ('A', kbd.GetOnKey('A'));
  EXPECT_EQ(DIK_A, kbd.GetOnDikey(DIK_A));
  EXPECT_EQ(1, kbd.IsPressKey(DIK_A));
  // Just-down compares the last two reads. After this update the key is down in both, so only the
  // pressed state stays on.
  kbd.UpdateStateBuf();
  EXPECT_EQ(0, kbd.GetOnKey('A'));
  EXPECT_EQ(0, kbd.GetOnDikey(DIK_A));
  EXPECT_EQ(1, kbd.IsPressKey(DIK_A));
  EXPECT_EQ(1, kbd.IsPressDikey(DIK_A));
  ReleaseDik(DIK_A);
  // An update that sees the key up has to come between two presses; it is what makes the second
  // press count as new.
  kbd.Update();
  EXPECT_EQ(0, kbd.IsPressKey(DIK_A));
  PressDik(DIK_A);
  kbd.Update();
  EXPECT_EQ('A', kbd.GetOnKey('A'));
  ReleaseDik(DIK_A);
}

TEST_F(KeyboardTest, TapBetweenUpdatesIsJustDownOnce) {
  // The key is up again before the first update, so a plain look at the current state would miss
  // it. The first row shows that the tap is held for one update and then dropped.
  PressDik(DIK_SPACE);
  ReleaseDik(DIK_SPACE);
  struct Update {
    int onKey, press;
  } updates[] = {{' ', 1}, {0, 0}, {0, 0}};
  for (const Update& u : updates) {
    kbd.UpdateStateBuf();
    EXPECT_EQ(u.onKey, kbd.GetOnKey(' '));
    EXPECT_EQ(u.press, kbd.IsPressKey(DIK_SPACE));
  }
}

TEST_F(KeyboardTest, LowerCaseHasNoKeyAndLettersComeInUpperCase) {
  PressDik(DIK_G);
  kbd.UpdateStateBuf();
  EXPECT_EQ(0, kbd.GetOnKey('g'));
  // Without an argument the query searches for a key and returns its table character, which for
  // letters is the capital.
  EXPECT_EQ('G', kbd.GetOnKey());
  EXPECT_EQ('G', kbd.GetPressKey());
  ReleaseDik(DIK_G);
}

TEST_F(KeyboardTest, LowestCodeWins) {
  // B goes down first, so an answer based on the order of pressing would give B. The character
  // query searches by character code and the other by DIK code; 3 is lower in both.
  PressDik(DIK_B);
  PressDik(DIK_3);
  kbd.UpdateStateBuf();
  EXPECT_EQ('3', kbd.GetOnKey());  // 51 before 66
  EXPECT_EQ(DIK_3, kbd.GetOnDikey());  // 0x04 before 0x30
  EXPECT_EQ('3', kbd.GetPressKey());
  ReleaseDik(DIK_B);
  ReleaseDik(DIK_3);
}

TEST_F(KeyboardTest, KeysWithoutCharacterAreListedByCodeOnly) {
  PressDik(DIK_UP);
  PressDik(DIK_LEFT);
  PressDik(DIK_F5);
  // There is no update before this call, so GetPressKey reads the device itself. When keys are
  // down but none has a character it answers -1 as a char, which is not the 0 that GetOnKey gives.
  EXPECT_EQ(static_cast<char>(-1), kbd.GetPressKey());
  // Both vectors start with a stray element to show that the list queries replace the contents and
  // do not append.
  std::vector<unsigned char> diks = {0xAA};
  EXPECT_EQ(3, kbd.GetPressDikeyList(diks));
  // The order is by code, 0x3F, 0xC8, 0xCB, and not the order of pressing.
  EXPECT_EQ((std::vector<unsigned char>{DIK_F5, DIK_UP, DIK_LEFT}), diks);
  std::vector<char> chars = {'x'};
  EXPECT_EQ(0, kbd.GetPressKeyList(chars));
  EXPECT_TRUE(chars.empty());
  EXPECT_EQ(0, kbd.GetOnKey());
  ReleaseDik(DIK_UP);
  ReleaseDik(DIK_LEFT);
  ReleaseDik(DIK_F5);
}

TEST_F(KeyboardTest, EnterIsLineFeed) {
  PressDik(DIK_RETURN);
  kbd.UpdateStateBuf();
  EXPECT_EQ(10, kbd.GetOnKey(10));
  // Carriage return has no entry in the table, so code that waits for 13 would not see Enter.
  EXPECT_EQ(0, kbd.GetOnKey(13));
  EXPECT_EQ(10, kbd.GetOnKey());
  ReleaseDik(DIK_RETURN);
}

TEST_F(KeyboardTest, ListQueryMovesThePreviousState) {
  kbd.UpdateStateBuf();  // frame update
  PressDik(DIK_S);
  std::vector<char> list;
  // The list query reads the device, and every read turns the current state into the previous one.
  // A game that lists keys between two updates therefore loses the just-down report of the next
  // update.
  EXPECT_EQ(1, kbd.GetPressKeyList(list));
  EXPECT_EQ('S', list.at(0));
  kbd.UpdateStateBuf();  // next frame update: S was already down at the list query
  EXPECT_EQ(0, kbd.GetOnKey('S'));
  EXPECT_EQ(1, kbd.IsPressKey(DIK_S));
  ReleaseDik(DIK_S);
}

TEST_F(KeyboardTest, JustDownQueriesDoNotReadTheDevice) {
  kbd.UpdateStateBuf();
  PressDik(DIK_D);
  // The press came after the last read, so it stays invisible until the next update. Queries
  // within one frame thus agree with each other.
  EXPECT_EQ(0, kbd.IsPressKey(DIK_D));
  EXPECT_EQ(0, kbd.GetOnKey('D'));
  EXPECT_EQ(0, kbd.GetOnDikey());
  kbd.UpdateStateBuf();
  EXPECT_EQ('D', kbd.GetOnKey('D'));
  ReleaseDik(DIK_D);
}

TEST_F(KeyboardTest, FailedReadReleasesEveryKey) {
  PressDik(DIK_X);
  PressDik(DIK_RCONTROL);
  kbd.UpdateStateBuf();
  ASSERT_EQ(1, kbd.IsPressKey(DIK_X));
  // Two failures are needed: a failed read is tried once more after re-acquiring, and a single
  // fault would be hidden by that retry.
  SetFault("IDirectInputDevice8A::GetDeviceState:Keyboard", DIERR_INPUTLOST, 2);
  kbd.UpdateStateBuf();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(0, kbd.IsPressKey(static_cast<unsigned char>(i))) << i;
  // One failure only: the retry after re-acquiring reads the keys again.
  SetFault("IDirectInputDevice8A::GetDeviceState:Keyboard", DIERR_INPUTLOST, 1);
  kbd.UpdateStateBuf();
  EXPECT_EQ(1, kbd.IsPressKey(DIK_X));
  // The failed update had cleared the state, so keys that were held all along count as newly
  // pressed once reading works again.
  EXPECT_EQ('X', kbd.GetOnKey('X'));
  ReleaseDik(DIK_X);
  ReleaseDik(DIK_RCONTROL);
}

TEST_F(KeyboardTest, SecondInitGivesTheFirstDeviceBack) {
  IDirectInputDevice8A* first = kbd.Dev();
  // The extra reference keeps the pointer valid through the second Init. When Release then returns
  // 0, the test held the last reference, which means the keyboard had already given up its own.
  first->AddRef();
  kbd.Init(m_hwnd, kCoop);
  EXPECT_EQ(0u, first->Release());
  EXPECT_EQ(DIK_A, kbd.GetDik('A'));
}

TEST_F(KeyboardTest, SetUpFailuresThrowWithTheResult) {
  // A new keyboard object is made for each row, so a failed set-up cannot influence the next one.
  kivtest::ExpectSetUpFaults(
      {{"IDirectInput8A::CreateDevice", DIERR_DEVICENOTREG,
        "CKivKeyboardInputBase::Init  m_pDi->CreateDevice()に失敗"},
       {"IDirectInputDevice8A::SetDataFormat:Keyboard", DIERR_INVALIDPARAM,
        "CKivKeyboardInputBase::Init  m_pDevice->SetDataFormat()に失敗"},
       {"IDirectInputDevice8A::SetCooperativeLevel:Keyboard", E_HANDLE,
        "CKivKeyboardInputBase::Init  m_pDevice->SetCooperativeLevel()に失敗"}},
      [&] { CKivKeyboardInput().Init(m_hwnd, kCoop); });
}

using LazyKeyboardTest = kivtest::InputTest;

TEST_F(LazyKeyboardTest, UsedBeforeInitSetsItselfUpWithNoCharacters) {
  KeyboardProbe kbd;
  PressDik(DIK_H);
  // The first update creates the device, using no window from the caller. Only Init fills the
  // character table, so queries by DIK code work here while those by character find nothing.
  kbd.UpdateStateBuf();
  EXPECT_NE(nullptr, kbd.Dev());
  EXPECT_EQ(1, kbd.IsPressKey(DIK_H));
  EXPECT_EQ(DIK_H, kbd.GetOnDikey());
  EXPECT_EQ(0, kbd.GetOnKey('H'));
  EXPECT_EQ(0, kbd.GetOnKey());
  // A key is down without a character to show for it, so the answer is -1, as for an arrow key
  // after Init.
  EXPECT_EQ(static_cast<char>(-1), kbd.GetPressKey());
  ReleaseDik(DIK_H);
}

}  // namespace
