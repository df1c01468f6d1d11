// The GUI's base classes: mouse events, a control (a rectangle that receives
// events, can be dragged with the left button and draws itself) and a screen
// (a list of controls and the routing of every event to each of them).
#pragma once

#include <kiv/core/exception.h>
#include <kiv/platform/windef.h>

#include <cstdint>
#include <string>
#include <vector>

// The events that carry a cursor position, in their numbering 0 to 15.
// Only the button presses and releases are raised by the library; the others
// are routed alike when a game raises them.
#define ZEL_POSITION_EVENTS(X)                                                         \
  X(Event0) X(Event1) X(LButtonDown) X(LButtonUp) X(Event4) X(Event5) X(RButtonDown) \
  X(RButtonUp) X(Event8) X(Event9) X(MButtonDown) X(MButtonUp) X(Event12) X(Event13)  \
  X(Event14) X(Event15)

namespace zel {

struct _ZEL_POINT {
  int32_t x;
  int32_t y;
};

// What a GUI window asks its hook before it opens: the title, the client
// size and the full-screen flag are used.
struct WindowSetting {
  std::string m_strTitle;
  std::string m_strSecond;
  int32_t m_nReserved1 = 0;
  int32_t m_nReserved2 = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t* m_pbFullscreen = nullptr;
};

class CControlBase;

// Events 0..15 carry (x, y); 16, MouseMove, also the movement; 17 and 18 one
// value. On… is the event on this control, OnOut… the event while the cursor
// was outside it.
class CMouseEventBase {
 public:
#define ZEL_DECLARE_ON(name) virtual void On##name(int x, int y);
  ZEL_POSITION_EVENTS(ZEL_DECLARE_ON)
#undef ZEL_DECLARE_ON
  virtual void OnMouseMove(int x, int y, int dx, int dy);
  virtual void OnEvent17(int value);
  virtual void OnEvent18(int value);

#define ZEL_DECLARE_OUT(name) virtual void OnOut##name(int x, int y);
  ZEL_POSITION_EVENTS(ZEL_DECLARE_OUT)
#undef ZEL_DECLARE_OUT
  virtual void OnOutMouseMove(int x, int y, int dx, int dy);
  virtual void OnOutEvent17(int value);
  virtual void OnOutEvent18(int value);

  virtual ~CMouseEventBase();
};

class COtherEventBase {
 public:
  virtual ~COtherEventBase();
  // Never called by the library.
  virtual void OnOtherEvent();
};

class CControlBase : public CMouseEventBase, public COtherEventBase {
 public:
  CControlBase();
  CControlBase(const CControlBase& other) = default;
  CControlBase& operator=(const CControlBase& other) = default;
  ~CControlBase() override;

  // Dragging: a press on a draggable control starts it, any release of the
  // left button ends it, and every movement meanwhile moves the control by
  // the cursor's way from the press, also outside the control.
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseMove(int x, int y, int dx, int dy) override;
  void OnOutLButtonUp(int x, int y) override;
  void OnOutMouseMove(int x, int y, int dx, int dy) override;

  // Called once by the screen's set-up.
  virtual void OnInit();
  virtual void OnDraw();
  // Once a frame before its events, with the control under the cursor (or
  // the screen when none is).
  virtual bool OnFrameMouse(CControlBase* pUnder, int x, int y, int dx, int dy);
  virtual void SetRect(int left, int top, int right, int bottom);
  // Moves the top left corner only: the right and bottom stay where they are.
  virtual void SetPos(int x, int y);
  virtual void SetRect(const RECT& rect);
  virtual RECT* GetRect();
  virtual void SetDragEnable(int bEnable);
  virtual void DisableDrag();
  virtual void SetSecondFlag(int bFlag);
  virtual void ClearSecondFlag();

  // Bounds included on all four sides.
  bool IsInside(int x, int y);
  bool IsDragging() const { return m_bDragging != 0; }

 protected:
  std::vector<CControlBase*> m_controls;
  std::string m_strName;
  RECT m_rect;
  std::string m_strName2;
  uint8_t m_bDragEnable;
  uint8_t m_bSecondFlag;
  uint8_t m_bDragging;
  int32_t m_nPressX;
  int32_t m_nPressY;
  RECT m_rectDragStart;
};

// A control list and the routing: each event goes to every control (as "on"
// when the point lies inside it, "outside" otherwise), then to the screen
// (OnScreen… when no control held the point, OnScreenAfterControl…
// otherwise). The Send… operations hand an event to one control and may be
// overridden to filter what it receives.
class CScreenBase : public CControlBase {
 public:
  CScreenBase();
  ~CScreenBase() override;

  virtual void OnWindowSetting(WindowSetting* pSetting);
  // Raises CZelNotImplementedException unless a screen overrides it.
  virtual _ZEL_POINT GetCurPos();
  virtual void OnScreenEvent17(int value);
  virtual void OnScreenEvent18(int value);

#define ZEL_DECLARE_SCREEN(name)                                   \
  virtual void OnScreen##name(int x, int y);                       \
  virtual void SendOn##name(CControlBase* pControl, int x, int y); \
  virtual void OnScreenAfterControl##name(int x, int y);           \
  virtual void SendOut##name(CControlBase* pControl, int x, int y);
  ZEL_POSITION_EVENTS(ZEL_DECLARE_SCREEN)
#undef ZEL_DECLARE_SCREEN
  virtual void OnScreenMouseMove(int x, int y, int dx, int dy);
  virtual void SendOnMouseMove(CControlBase* pControl, int x, int y, int dx, int dy);
  virtual void OnScreenAfterControlMouseMove(int x, int y, int dx, int dy);
  virtual void SendOutMouseMove(CControlBase* pControl, int x, int y, int dx, int dy);

  // The screen's own events are routed to its controls.
#define ZEL_DECLARE_ROUTE(name) void On##name(int x, int y) override;
  ZEL_POSITION_EVENTS(ZEL_DECLARE_ROUTE)
#undef ZEL_DECLARE_ROUTE
  void OnMouseMove(int x, int y, int dx, int dy) override;
  void OnEvent17(int value) override;
  void OnEvent18(int value) override;
  // Draws every control in registration order, later ones on top.
  void OnDraw() override;

 protected:
  // The first control whose rectangle holds the point, or null.
  CControlBase* ControlAt(int x, int y);
};

}  // namespace zel
