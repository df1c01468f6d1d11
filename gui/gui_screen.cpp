// The GUI screen: one frame reads the mouse, raises its events, clears to the
// background colour, draws the controls and ends through the game frame.
#include <kiv/gui/gui_screen.h>

#include <kiv/core/exception.h>
#include <kiv/core/safe_format.h>

namespace {

// Read as ARGB this is full alpha, red FF, green 00 and blue FF, so only opaque magenta equals it.
constexpr DWORD kMagentaKey = 0xFFFF00FF;

// The GUI's boxes hold at most 255 characters of text.
constexpr int kBoxTextSize = 256;

}  // namespace

CKivguiScreen::CKivguiScreen()
    : m_pMouse(nullptr), m_hScreenWnd(nullptr), m_dwBkColor(0xFFFFFFFF), m_curPos{0, 0} {}

// The loop works on this object's members, so the wait comes before they are destroyed.
CKivguiScreen::~CKivguiScreen() { Wait(INFINITE); }

void CKivguiScreen::SetBackgroundColor(DWORD color) { m_dwBkColor = color; }

// _Setup must come first, because _Img looks the picture up in the cacher it hands over. The
// picture is loaded here, not at the first draw, since its size is needed for the rectangle. The
// rectangle is replaced by one at (0, 0), so a position has to be set after registration.
void CKivguiScreen::RegistControl(CKivZelImage* pControl) {
  pControl->_Setup(&grp, &m_imgCacher);
  CKivImage* image = pControl->_Img();
  pControl->SetRect(RECT{0, 0, static_cast<LONG>(image->GetBmpWidth()),
                         static_cast<LONG>(image->GetBmpHeight())});
  _RegistControl(pControl);
}

// Keeps the bare pointer, so the control must stay alive as long as the screen routes events to it
// or draws it.
void CKivguiScreen::_RegistControl(zel::CControlBase* pControl) { m_controls.push_back(pControl); }

void CKivguiScreen::AutoLoopThreadStart() {
  if (Execute() != 1) RokThrow(0xFDA1, "CKivguiScreen: CRokThreadBase::Execute() failed.");
}

// Initialises on the loop's own thread, then runs frames until DoFrame returns false. A
// RokCommonException from Init is shown here, while one from a frame is already handled in
// DoFrame. A CZelException passes through DoFrame and ends the loop here. The result is true in
// each of these cases.
bool CKivguiScreen::ThreadFunc() {
  try {
    HWND hWnd = CKivEzGameFrame::GetWindowHandle();
    Init(hWnd, m_nWidth, m_nHeight);
    while (DoFrame()) {
    }
  } catch (RokCommonException& e) {
    char text[kBoxTextSize];
    SafeSnprintf(text, sizeof text, "次のエラーが発生したためアプリケーションを終了します。\r\n\r\n%s",
                 e.szMsg);
    ::MessageBoxA(m_hScreenWnd, text, "Application Error", MB_ICONERROR);
  } catch (zel::CZelException& e) {
    char text[kBoxTextSize];
    SafeSnprintf(text, sizeof text,
                 "次のエラーが発生したためアプリケーションを終了します。\r\n\r\nZEL : %s",
                 e.GetMessage());
    ::MessageBoxA(m_hScreenWnd, text, "Application Error", MB_ICONERROR);
  }
  return true;
}

// The cacher, mouse and window are ready before OnInit runs, so that hook can already register
// controls, which load their pictures through the cacher.
void CKivguiScreen::Init(HWND hWnd, int, int) {
  m_imgCacher.Init(&grp);
  m_pMouse = &input.m_mouse;
  m_hScreenWnd = hWnd;
  OnInit();
}

// False ends the loop in ThreadFunc: either DoFpsWait returned 0 or the frame raised an error that
// has just been shown.
bool CKivguiScreen::DoFrame() {
  try {
    OnFrameMouseInput();
    ScreenUpdate();
    return DoFpsWait() != 0;
  } catch (RokCommonException& e) {
    ::MessageBoxA(nullptr, e.szMsg, nullptr, MB_ICONERROR);
    return false;
  }
}

void CKivguiScreen::ScreenUpdate() {
  grp.Clear(m_dwBkColor);
  OnDraw();
}

void CKivguiScreen::OnDraw() { zel::CScreenBase::OnDraw(); }

// The result tells whether a move or button event was raised; the OnFrameMouse call made in each
// frame does not count.
bool CKivguiScreen::OnFrameMouseInput() {
  if (!m_pMouse) m_pMouse = &input.m_mouse;
  POINT p = m_pMouse->GetCursorPos();
  m_curPos = zel::_ZEL_POINT{p.x, p.y};
  int x = p.x, y = p.y;
  int dx = m_pMouse->GetXMoveCount(), dy = m_pMouse->GetYMoveCount();

  zel::CControlBase* under = ControlAt(x, y);
  // Goes to the first control under the cursor, or to the screen itself when there is none.
  OnFrameMouse(under ? under : this, x, y, dx, dy);

  bool raised = false;
  // The move goes out before the buttons, so in the frame of a release a dragged control still
  // takes its last position before OnLButtonUp ends the drag.
  if (dx != 0 || dy != 0) {
    OnMouseMove(x, y, dx, dy);
    raised = true;
  }
  // The far edges are outside: a width of 640 accepts x from 0 to 639.
  bool inClient = 0 <= x && x < m_nWidth && 0 <= y && y < m_nHeight;
  // DirectInput numbers the buttons 0 left, 1 right, 2 middle.
  if (inClient && m_pMouse->IsOnDownButton(2)) OnMButtonDown(x, y), raised = true;
  if (inClient && m_pMouse->IsOnDownButton(0)) OnLButtonDown(x, y), raised = true;
  if (inClient && m_pMouse->IsOnDownButton(1)) OnRButtonDown(x, y), raised = true;
  // Releases are raised outside the client area too, unlike presses; otherwise a drag let go
  // beyond the window would never end.
  if (m_pMouse->IsOnUpButton(2)) OnMButtonUp(x, y), raised = true;
  if (m_pMouse->IsOnUpButton(0)) OnLButtonUp(x, y), raised = true;
  if (m_pMouse->IsOnUpButton(1)) OnRButtonUp(x, y), raised = true;
  return raised;
}

zel::_ZEL_POINT CKivguiScreen::GetCurPos() { return m_curPos; }

// ------------------------------------------------------------------ window

namespace {
DWORD WINAPI GuiWindowThreadProc(LPVOID self) {
  return static_cast<CKivguiWindow*>(self)->__ThreadFunc() ? 1 : 0;
}
}  // namespace

CKivguiWindow::CKivguiWindow() = default;
CKivguiWindow::~CKivguiWindow() = default;

// The defaults are filled in before OnWindowSetting, so the hook changes only what it wants to.
// The full-screen flag is a local reached through a pointer, valid only during this call, and its
// value is therefore read out before the window starts.
void CKivguiWindow::Start() {
  int32_t fullscreen = 0;
  zel::WindowSetting setting;
  setting.m_strTitle = "Application";
  setting.m_nWidth = 640;
  setting.m_nHeight = 480;
  setting.m_pbFullscreen = &fullscreen;
  OnWindowSetting(&setting);
  // A hook that let go of the flag asks for no full screen.
  int bFullscreen = setting.m_pbFullscreen ? *setting.m_pbFullscreen : 0;
  StartWindowEx(setting.m_nWidth, setting.m_nHeight, GuiWindowThreadProc, this,
                setting.m_strTitle.c_str(), bFullscreen);
}

bool CKivguiWindow::__ThreadFunc() { return ThreadFunc(); }

// ------------------------------------------------------------------ image control

CKivZelImage::CKivZelImage() : m_pGdCtl(nullptr), m_pImgCacher(nullptr) {}
CKivZelImage::~CKivZelImage() = default;

// Only notes the name, with null taken as empty, and returns true without opening the file. A
// missing file shows up in _Img.
bool CKivZelImage::Load(const char* szFileName) {
  m_strLoadName = szFileName ? szFileName : "";
  m_strFileName = m_strLoadName;
  return true;
}

void CKivZelImage::_Setup(CKivGraphicManager* pGd, CKivImageCacher* pCacher) {
  m_pGdCtl = pGd;
  m_pImgCacher = pCacher;
}

// Loads on first use and needs _Setup before it. Pictures are kept by file name, so controls with
// the same name share one image.
CKivImage* CKivZelImage::_Img() {
  const char* name = m_strFileName.c_str();
  if (!m_pImgCacher->IsExist(name)) {
    CKivImage* image = m_pImgCacher->Add(name);
    try {
      image->CreateTextureFromFileEx(name, 0, 0, 0, kMagentaKey, D3DX_FILTER_NONE,
                                     D3DX_FILTER_NONE);
    } catch (...) {
      // Kept, the name would stand for an image that was never made and be
      // drawn as such ever after; the next use tries the file again.
      m_pImgCacher->Delete(name);
      throw;
    }
  }
  // The qualified name picks the base manager's Get, whatever the cacher declares under that name.
  return m_pImgCacher->CKivImageManager::Get(name);
}

// Nothing is drawn before registration has supplied the cacher. Only the rectangle's left and top
// are used, so a drag moves the picture but a larger rectangle does not stretch it.
void CKivZelImage::OnDraw() {
  if (!m_pImgCacher) return;
  _Img()->Draw(static_cast<float>(m_rect.left), static_cast<float>(m_rect.top), nullptr,
               0xFFFFFFFF, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f);
}
