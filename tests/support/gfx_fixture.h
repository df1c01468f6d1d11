// What the graphics tests share: a window to create devices on, managers
// initialised on it, the debug log's entries, images made in memory and the
// frames the device presented.
#pragma once

#include <kiv/core.h>
#include <kiv/graphics.h>
#include <kiv/image.h>
#include <kiv/platform/automation.h>
#include <kiv/platform/windows.h>
#include <kiv_test.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace gfxtest {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Redirects the library's debug log into a file of the test's own.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // The entries written so far: the text after the time stamp and its two
  // blanks, indented relative to the log's indentation when the capture began
  // (an operation that raised part-way leaves the log indented).
  std::vector<std::string> Entries() const;

 private:
  kivtest::TempDir m_dir;
  std::string m_path;
  int m_baseIndent;
};

// The message of the RokCommonException `f` raises; fails the test when it
// raises nothing or something else.
struct Raised {
  bool thrown = false;
  int code = 0;
  std::string message;
};
Raised Catch(const std::function<void()>& f);

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Init as the game frame calls it, with the given mode and full-screen flag.
  void InitManager(CKivGraphicManager& gd, DWORD mode = 0xFFFFFFFF, int bFullscreen = 0);

  HWND m_hwnd = nullptr;
};

// A test with an initialised default manager.
class DeviceTest : public GfxTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Ends the sprite batch, presents and returns what was shown.
  kiv::automation::PresentedFrame Present();

  CKivGraphicManager* m_gd = nullptr;
};

// The draws the device trace recorded, with the vertices each one read.
struct TracedDraw {
  std::string call;  // e.g. "DrawPrimitive(5, 2)"
  std::vector<ROK_VERTEX> vertices;
};
std::vector<TracedDraw> TracedDraws();
// Runs `f` with the device trace on and returns its draws.
std::vector<TracedDraw> DrawsOf(const std::function<void()>& f);
// A pre-transformed vertex as a test expects it; z is 0 and rhw 1.
struct FlatVertex {
  float x, y;
  DWORD color;
  float tu, tv;
};
// `draws` is one draw, `call`, of exactly the vertices `want`.
void ExpectOneDraw(const std::vector<TracedDraw>& draws, const std::string& call,
                   const std::vector<FlatVertex>& want);

// A managed image of w x h filled by `colour(x, y)`.
void FillImage(CKivImage& image, int w, int h, const std::function<DWORD(int, int)>& colour);
// The image's pixels, row by row, GetBmpWidth() x GetBmpHeight(). A render
// target is first copied into a managed image of its size, as a game does.
std::vector<DWORD> ReadPixels(CKivImage& image);
// Pixels of `pixels` (w wide) equal to `colour` inside [x0, x1) x [y0, y1),
// alpha included.
int CountPixels(const std::vector<DWORD>& pixels, int w, DWORD colour, int x0, int y0, int x1,
                int y1);
// Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
DWORD Quadrant(int x, int y, int w, int h);
constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// Pixels of `frame` equal to `colour` inside [x0, x1) x [y0, y1).
int CountColour(const kiv::automation::PresentedFrame& frame, DWORD colour, int x0, int y0,
                int x1, int y1);
// Compares a frame with tests/data/graphics/<name>; KIV_UPDATE_GOLDEN=1
// writes it instead.
void ExpectGolden(const kiv::automation::PresentedFrame& frame, const std::string& name);

std::string DataFile(const std::string& name);

}  // namespace gfxtest
