// A window with a game-alive flag of its own.
#include <kiv/frame/window.h>

CRokEzGameManager::CRokEzGameManager() : m_bGameAlive(1) {}

CRokEzGameManager::CRokEzGameManager(const CRokEzGameManager& other)
    : CRokEzWindow(other), m_bGameAlive(other.m_bGameAlive) {}

CRokEzGameManager& CRokEzGameManager::operator=(const CRokEzGameManager& other) {
  CRokEzWindow::operator=(other);
  m_bGameAlive = other.m_bGameAlive;
  return *this;
}

CRokEzGameManager::~CRokEzGameManager() {}

// The window is asked first: once it is closed the result is 0 even without SetGameEnd, while
// SetGameEnd ends the game with the window still open.
int CRokEzGameManager::IsGameAlive() { return IsAlive() == 1 ? m_bGameAlive : 0; }

void CRokEzGameManager::SetGameEnd() { m_bGameAlive = 0; }
