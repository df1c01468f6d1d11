// GUI screens: a game frame that routes the mouse to its controls and draws
// them over a background colour every frame, with its loop on a thread of
// its own (CKivguiScreen) or as the game's main method (CKivguiWindow); and
// the image control.
#pragma once

#include <kiv/core/thread_base.h>
#include <kiv/frame/game_frame.h>
#include <kiv/gui/zel.h>
#include <kiv/image/image_manager.h>

#include <string>

class CKivZelImage;

class CKivguiScreen : public zel::CScreenBase, public CRokThreadBase, public CKivEzGameFrame {
 public:
  CKivguiScreen();
  // Waits for the loop thread, which uses the screen, to end.
  ~CKivguiScreen() override;
  // A frame owns its devices and cannot be copied, nor can a screen.
  CKivguiScreen(const CKivguiScreen&) = delete;
  CKivguiScreen& operator=(const CKivguiScreen&) = delete;

  void SetBackgroundColor(DWORD color);
  // Gives the control the screen's image cacher, loads its image, puts it
  // at the top left corner at the image's size and appends it.
  void RegistControl(CKivZelImage* pControl);
  // Starts the loop on a thread of its own; raises 0xFDA1 while the last
  // one still runs. Wait (CRokThreadBase) waits for it to end.
  void AutoLoopThreadStart();

  // Reads the mouse and raises this frame's events; true when any was raised.
  bool OnFrameMouseInput();
  void OnDraw() override;

 protected:
  bool ThreadFunc() override;
  zel::_ZEL_POINT GetCurPos() override;

  CKivImageCacher m_imgCacher;
  CKivMouseInput* m_pMouse;
  HWND m_hScreenWnd;
  DWORD m_dwBkColor;
  zel::_ZEL_POINT m_curPos;

 private:
  void _RegistControl(zel::CControlBase* pControl);
  void Init(HWND hWnd, int width, int height);
  bool DoFrame();
  void ScreenUpdate();
};

// A GUI screen whose loop is the game's main method.
class CKivguiWindow : public CKivguiScreen {
 public:
  CKivguiWindow();
  ~CKivguiWindow() override;

  // Asks OnWindowSetting for the title, size and full-screen flag, opens the
  // window and runs the loop until it closes.
  void Start();
  // The screen's loop on the calling thread.
  bool __ThreadFunc();
};

// An image from a file, drawn at the control's top left corner at its own
// size; draggable once SetDragEnable(1) is called.
class CKivZelImage : public zel::CControlBase {
 public:
  CKivZelImage();
  CKivZelImage(const CKivZelImage& other) = default;
  CKivZelImage& operator=(const CKivZelImage& other) = default;
  ~CKivZelImage() override;

  // Names the file; it is read when the control is registered or drawn.
  bool Load(const char* szFileName);

 protected:
  // Draws nothing until a screen has given the control its cacher.
  void OnDraw() override;

 private:
  friend class CKivguiScreen;
  void _Setup(CKivGraphicManager* pGd, CKivImageCacher* pCacher);
  CKivImage* _Img();

  CKivGraphicManager* m_pGdCtl;
  CKivImageCacher* m_pImgCacher;
  std::string m_strLoadName;
  std::string m_strFileName;
};
