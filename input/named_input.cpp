/*
 * Lets a caller query keyboard and joystick input by a text name such as "kb_a" or "joy0-btn2".
 * Init must succeed first and sets up the keyboard, the joysticks and the mouse. IsOn upper-cases
 * the name, splits off the device prefix and hands the rest to IsOnJoy or IsOnKbd. GetIsOnEvent
 * builds on IsOn and remembers the last state per name, so that a held input is reported once.
 */
#include <kiv/input/named_input.h>

#include <kiv/frame/window.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxName = 255;

struct KeyName {
  const char* name;
  unsigned char dik;
};

constexpr KeyName kKeyNames[] = {
    {"ESC", DIK_ESCAPE},    {"ESCAPE", DIK_ESCAPE}, {"ENTER", DIK_RETURN},
    {"RETURN", DIK_RETURN}, {"SPACE", DIK_SPACE},   {"LCTRL", DIK_LCONTROL},
    {"DIK_LCONTROL", DIK_LCONTROL}, {"UP", DIK_UP}, {"DOWN", DIK_DOWN},
    {"LEFT", DIK_LEFT},     {"RIGHT", DIK_RIGHT},
};

bool StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool IsSeparator(char c) { return c == '_' || c == '-'; }

}  // namespace

// Returns 1 when parsing stops at the end of the string: "12" gives 1, while "12A" stores 12 and
// gives 0.
int ec_atoi(const char* str, int* pValue) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(str, &end, 10);
  // long may be wider than int, so the value is clamped before the cast instead of wrapping:
  // 3000000000 becomes INT_MAX.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *pValue = static_cast<int>(v);
  return *end == '\0' ? 1 : 0;
}

CKivInput::CKivInput() : m_bInitialized(0) { SetEtClass("CKivInput"); }

CKivInput::~CKivInput() = default;

void CKivInput::Init(HWND hWnd, DWORD coopFlags) {
  if (m_bInitialized == 1)
    KivThrow(0x15000309, "CKivInput::Init()  このメソッドは既に呼び出されています。");
  if (!hWnd) hWnd = GetDefaultHwnd();
  // These objects were attached to devices of m_joyMgr, so they go before the manager releases
  // those devices.
  m_joys.clear();
  // Devices left by an Init that failed part-way are given back, so that a
  // retry can enumerate again.
  m_joyMgr.Release();
  CKivKeyboardInput::Init(hWnd, coopFlags);
  m_joyMgr.ExInit(hWnd, coopFlags);
  for (int i = 0; i < m_joyMgr.GetJoyCount(); ++i) {
    CKivJoyInput joy;
    joy.Attach(m_joyMgr.GetJoyDevice(i));
    m_joys.push_back(joy);
  }
  // The mouse always shares the window non-exclusively in the foreground.
  m_mouse.Init(hWnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
  // Set last, so that an exception above leaves the object uninitialised and Init may be called
  // again.
  m_bInitialized = 1;
}

void CKivInput::UpdateBuffer() {
  CKivKeyboardInput::UpdateStateBuf();
  m_mouse.UpdateStateBuf();
}

int CKivInput::IsOn(const char* szInputName) {
  SetEtMethod("IsOn");
  if (m_bInitialized != 1)
    KivThrow(0x15000309, "Init()を実行するまでこのメソッドを呼び出すことは出来ません。");
  char name[kMaxName + 1];
  // At most 255 characters are taken, which leaves room for the terminator; the rest of a longer
  // name is ignored.
  size_t len = strnlen(szInputName, kMaxName);
  for (size_t i = 0; i < len; ++i)
    name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(szInputName[i])));
  name[len] = '\0';

  if (StartsWith(name, "JOY")) {
    // For a bare "JOY" this is the terminator, which fails the digit test before name[4] is read.
    char digit = name[3];
    if (digit < '0' || digit > '9') KivThrow(0x15000301, "szInputName \"%s\" は不正です。", szInputName);
    if (!IsSeparator(name[4])) KivThrow(0x15000302, "szInputName \"%s\" は不正です。", szInputName);
    int joyNo = digit - '0';
    CHKJOYNO(joyNo);
    return IsOnJoy(&m_joys[joyNo], name + 5);
  }
  // "KBD" has to be tried before "KB": "KBD_A" matches both, and with a prefix of 2 the 'D' would
  // stand where the separator is expected.
  size_t prefix = StartsWith(name, "KBD") ? 3 : StartsWith(name, "KB") ? 2 : 0;
  if (!prefix) KivThrow(0x15000309, "szInputName \"%s\" は不正です。", szInputName);
  if (!IsSeparator(name[prefix])) KivThrow(0x15000305, "szInputName \"%s\" は不正です。", szInputName);
  return IsOnKbd(name + prefix + 1);
}

int CKivInput::IsOnJoy(CKivJoyInput* pJoy, const char* joyName) {
  if (StartsWith(joyName, "BTN")) {
    int button = 0;
    if (!ec_atoi(joyName + 3, &button))
      KivThrow(0x15000303, "CKivInput::IsOnJoy() JOYx-\"%s\" は不正です。", joyName);
    return pJoy->IsPushBotton(button);
  }
  if (std::strcmp(joyName, "UP") == 0) return pJoy->IsUp();
  if (std::strcmp(joyName, "DOWN") == 0) return pJoy->IsDown();
  if (std::strcmp(joyName, "LEFT") == 0) return pJoy->IsLeft();
  if (std::strcmp(joyName, "RIGHT") == 0) return pJoy->IsRight();
  KivThrow(0x15000304, "CKivInput::IsOnJoy() JOYx-\"%s\" は不正です。", joyName);
}

int CKivInput::IsOnKbd(const char* keyName) {
  if (!*keyName) KivThrow(0x15000306, "szInputName (KBD) \"%s\" は不正です。", keyName);
  unsigned char dik = 0;
  // A single character is resolved by GetDik, a longer name by the table; in both cases a dik of 0
  // means not found.
  if (keyName[1] == '\0') {
    dik = GetDik(keyName[0]);
    if (!dik)
      KivThrow(0x1500030A, "szInputName (KBD) \"%s\" は不明なキーボード文字を表現しています。",
               keyName);
  } else {
    for (const KeyName& k : kKeyNames)
      if (std::strcmp(keyName, k.name) == 0) dik = k.dik;
    if (!dik)
      KivThrow(0x1500030B, "szInputName (KBD) \"%s\" は不明なキーボード文字を表現しています。",
               keyName);
  }
  // Refreshes the keyboard on the spot, so a key query does not depend on an earlier UpdateBuffer.
  CKivKeyboardInput::UpdateStateBuf();
  return IsPressKey(dik);
}

int CKivInput::GetIsOnEvent(const char* szInputName) {
  std::string key(szInputName);
  // The key is the name as spelled, so "kb_a" and "KB_A" keep separate histories. Nothing is
  // stored until IsOn has returned, so a name it rejects leaves no entry.
  auto it = m_onEvents.find(key);
  int on = IsOn(szInputName);
  if (it == m_onEvents.end()) {
    m_onEvents.emplace(key, on);
    return on;
  }
  int before = it->second;
  it->second = on;
  // Only the change to pressed is reported: states 1, 1, 0, 1 on successive calls return 1, 0, 0,
  // 1.
  return before == 1 ? 0 : on;
}

// The name must have been through GetIsOnEvent before. Storing 0 makes a held input report once
// more; storing 1 mutes it until a call has seen it released.
void CKivInput::SetOnEvent(const char* szInputName, int value) {
  auto it = m_onEvents.find(szInputName);
  if (it == m_onEvents.end()) KivThrow(0x15000307, "szInputName \"%s\" は存在しません。", szInputName);
  it->second = value;
}

int CKivInput::GetJoyCount() { return static_cast<int>(m_joys.size()); }

CKivJoyInput& CKivInput::GetJoyRef(int joyNo) {
  CHKJOYNO(joyNo);
  return m_joys[joyNo];
}

void CKivInput::SetJoyStickInfo(int joyNo, LONG centerX, LONG centerY, LONG range) {
  CHKJOYNO(joyNo);
  m_joys[joyNo].SetJoyStickInfo(centerX, centerY, range);
}

void CKivInput::CHKJOYNO(int joyNo) {
  if (joyNo < 0 || joyNo >= GetJoyCount()) RokThrow(227, "%d のJOYは存在しません。", joyNo);
}
