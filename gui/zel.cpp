// The GUI base classes: event defaults, dragging and the routing of events.
#include <kiv/gui/zel.h>

namespace zel {

CMouseEventBase::~CMouseEventBase() = default;

// Gives an event its two empty handlers: On for a point inside the control and OnOut for a point
// outside it.
#define ZEL_DEFINE_NOTHING(name)                        \
  void CMouseEventBase::On##name(int, int) {}           \
  void CMouseEventBase::OnOut##name(int, int) {}
// The event list applies the macro once per name. The same list builds the screen's routing
// further down, so a name added to it gets both.
ZEL_POSITION_EVENTS(ZEL_DEFINE_NOTHING)
#undef ZEL_DEFINE_NOTHING
void CMouseEventBase::OnMouseMove(int, int, int, int) {}
void CMouseEventBase::OnOutMouseMove(int, int, int, int) {}
void CMouseEventBase::OnEvent17(int) {}
void CMouseEventBase::OnEvent18(int) {}
void CMouseEventBase::OnOutEvent17(int) {}
void CMouseEventBase::OnOutEvent18(int) {}

COtherEventBase::~COtherEventBase() = default;
void COtherEventBase::OnOtherEvent() {}

CControlBase::CControlBase()
    : m_rect{0, 0, 0, 0},
      m_bDragEnable(0),
      m_bSecondFlag(0),
      m_bDragging(0),
      m_nPressX(0),
      m_nPressY(0),
      m_rectDragStart{0, 0, 0, 0} {}

CControlBase::~CControlBase() = default;

// Keeps the press point and the rectangle as it was at the press. OnMouseMove works from these
// two, so they must not change while the drag lasts.
void CControlBase::OnLButtonDown(int x, int y) {
  if (m_bDragEnable == 1) {
    m_bDragging = 1;
    m_rectDragStart = m_rect;
  }
  m_nPressX = x;
  m_nPressY = y;
}

void CControlBase::OnLButtonUp(int, int) {
  if (m_bDragEnable == 1) m_bDragging = 0;
}

// The qualified call skips a derived class's OnLButtonUp: a release elsewhere ends the drag
// without looking like a release on this control.
void CControlBase::OnOutLButtonUp(int x, int y) { CControlBase::OnLButtonUp(x, y); }

// Places the control by the whole distance from the press point, not by adding up steps, so a
// missed move causes no drift. The size stays that of the start.
void CControlBase::OnMouseMove(int x, int y, int, int) {
  if (m_bDragEnable != 1 || !m_bDragging) return;
  // Pressed at (100, 50) with the rectangle {10, 20, 60, 70}, a move to (130, 45) gives dx 30 and
  // dy -5, and so {40, 15, 90, 65}.
  int dx = x - m_nPressX, dy = y - m_nPressY;
  m_rect = RECT{m_rectDragStart.left + dx, m_rectDragStart.top + dy, m_rectDragStart.right + dx,
                m_rectDragStart.bottom + dy};
}

// A drag follows the cursor also once it has left the control.
void CControlBase::OnOutMouseMove(int x, int y, int dx, int dy) { OnMouseMove(x, y, dx, dy); }

void CControlBase::OnInit() {}
void CControlBase::OnDraw() {}
bool CControlBase::OnFrameMouse(CControlBase*, int, int, int, int) { return true; }

void CControlBase::SetRect(int left, int top, int right, int bottom) {
  m_rect = RECT{left, top, right, bottom};
}

void CControlBase::SetPos(int x, int y) {
  m_rect.left = x;
  m_rect.top = y;
}

void CControlBase::SetRect(const RECT& rect) { m_rect = rect; }
RECT* CControlBase::GetRect() { return &m_rect; }
// Only the value 1 switches dragging on; any other number, such as 2 or -1, switches it off.
void CControlBase::SetDragEnable(int bEnable) { m_bDragEnable = bEnable == 1 ? 1 : 0; }
void CControlBase::DisableDrag() { m_bDragEnable = 0; }
void CControlBase::SetSecondFlag(int bFlag) { m_bSecondFlag = bFlag == 1 ? 1 : 0; }
void CControlBase::ClearSecondFlag() { m_bSecondFlag = 0; }

// All four edges count as inside, so even the initial {0, 0, 0, 0} contains the point (0, 0).
bool CControlBase::IsInside(int x, int y) {
  const RECT* r = GetRect();
  return r->left <= x && x <= r->right && r->top <= y && y <= r->bottom;
}

CScreenBase::CScreenBase() = default;
CScreenBase::~CScreenBase() = default;

void CScreenBase::OnWindowSetting(WindowSetting*) {}

// OnEvent17 and OnEvent18 ask for the cursor here, so a screen that receives them has to supply
// its own version, as CKivguiScreen does.
_ZEL_POINT CScreenBase::GetCurPos() {
  throw CZelNotImplementedException("Can't use CScreenBase::GetCurPos() because not Overrided.");
}

void CScreenBase::OnScreenEvent17(int) {}
void CScreenBase::OnScreenEvent18(int) {}

// Where controls overlap, the one registered first is found. Null means the point is on no
// control.
CControlBase* CScreenBase::ControlAt(int x, int y) {
  for (CControlBase* c : m_controls)
    if (c->IsInside(x, y)) return c;
  return nullptr;
}

// Every control is told; the screen hears of the event last.
#define ZEL_DEFINE_SCREEN(name)                                                                \
  void CScreenBase::OnScreen##name(int, int) {}                                               \
  void CScreenBase::SendOn##name(CControlBase* pControl, int x, int y) { pControl->On##name(x, y); } \
  void CScreenBase::OnScreenAfterControl##name(int, int) {}                                   \
  void CScreenBase::SendOut##name(CControlBase* pControl, int x, int y) {                     \
    pControl->OnOut##name(x, y);                                                               \
  }                                                                                            \
  void CScreenBase::On##name(int x, int y) {                                                   \
    bool hit = false;                                                                          \
    for (size_t i = 0; i < m_controls.size(); ++i) {                                           \
      CControlBase* c = m_controls[i];                                                         \
      if (c->IsInside(x, y)) {                                                                 \
        SendOn##name(c, x, y);                                                                 \
        hit = true;                                                                            \
      } else {                                                                                 \
        SendOut##name(c, x, y);                                                                \
      }                                                                                        \
    }                                                                                          \
    if (hit)                                                                                   \
      OnScreenAfterControl##name(x, y);                                                        \
    else                                                                                       \
      OnScreen##name(x, y);                                                                    \
  }
// Builds the routing for each position event. With the point inside controls A and B but not C, A
// and B both get On, C gets OnOut, and then the screen gets OnScreenAfterControl; with no control
// hit it gets OnScreen instead. Overlapping controls are thus all told, not just the first. SendOn
// and SendOut are the single places where a control's handler is called.
ZEL_POSITION_EVENTS(ZEL_DEFINE_SCREEN)
#undef ZEL_DEFINE_SCREEN

void CScreenBase::OnScreenMouseMove(int, int, int, int) {}
void CScreenBase::SendOnMouseMove(CControlBase* pControl, int x, int y, int dx, int dy) {
  pControl->OnMouseMove(x, y, dx, dy);
}
void CScreenBase::OnScreenAfterControlMouseMove(int, int, int, int) {}
void CScreenBase::SendOutMouseMove(CControlBase* pControl, int x, int y, int dx, int dy) {
  pControl->OnOutMouseMove(x, y, dx, dy);
}

// Routes like the position events, but is written out because a move also carries dx and dy, which
// the macro's two-argument handlers have no room for.
void CScreenBase::OnMouseMove(int x, int y, int dx, int dy) {
  bool hit = false;
  // Goes by index and reads the size anew each round, so a handler may register another control
  // meanwhile: iterators could go stale, and the new control is still told of this move.
  for (size_t i = 0; i < m_controls.size(); ++i) {
    CControlBase* c = m_controls[i];
    // The point is tested before the control is told: a dragged control
    // moves under the cursor while it hears of the move.
    if (c->IsInside(x, y)) {
      // The control's own handler may change its rectangle, but the choice between inside and
      // outside has already been made for it.
      SendOnMouseMove(c, x, y, dx, dy);
      hit = true;
    } else {
      SendOutMouseMove(c, x, y, dx, dy);
    }
  }
  // One of the two hooks runs for each move, after all the controls, so the screen sees them
  // already in their new places.
  if (hit)
    OnScreenAfterControlMouseMove(x, y, dx, dy);
  else
    OnScreenMouseMove(x, y, dx, dy);
}

// This event brings a value but no position, so the cursor is asked for. Unlike the position
// events it goes to one receiver only: the first control under the cursor, or else the screen's
// own hook. The other controls get no OnOutEvent17.
void CScreenBase::OnEvent17(int value) {
  _ZEL_POINT p = GetCurPos();
  if (CControlBase* c = ControlAt(p.x, p.y))
    c->OnEvent17(value);
  else
    OnScreenEvent17(value);
}

// Follows the same path as OnEvent17, with one receiver and no word to the rest.
void CScreenBase::OnEvent18(int value) {
  _ZEL_POINT p = GetCurPos();
  if (CControlBase* c = ControlAt(p.x, p.y))
    c->OnEvent18(value);
  else
    OnScreenEvent18(value);
}

// Draws in the order of registration, so a control registered later covers an earlier one where
// they overlap.
void CScreenBase::OnDraw() {
  for (size_t i = 0; i < m_controls.size(); ++i) m_controls[i]->OnDraw();
}

}  // namespace zel
