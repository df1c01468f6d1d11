/*
 * Gives graphics tests a window and a manager, and turns what they log, raise, draw or present
 * into values that can be compared. A test can look at drawing at two levels: the traced draw
 * calls with their vertices, or the pixels of an image or presented frame. The fault, trace, bit
 * depth and memory budget settings outlive a single test, so the fixtures put them back when it
 * ends. DeviceTest keeps a sprite batch open between calls, and Present closes it, shows the frame
 * and opens the next.
 */
#include "gfx_fixture.h"

#include "test_window.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace gfxtest {
namespace {

}  // namespace

// m_path is built from m_dir, so m_dir has to be declared before it. The indent at this moment is
// kept so that Entries can report nesting relative to it; a negative one counts as 0.
LogCapture::LogCapture()
    : m_path((m_dir.path() / "log.txt").string()), m_baseIndent(std::max(0, g_debugLog.GetIndent())) {
  g_debugLog.Open(m_path.c_str());
}

LogCapture::~LogCapture() { KivManager::EnableDebugLog(); }

// Strips the time stamp and the starting indent from each line. With a starting indent of 2, a
// stamp followed by five spaces and "Load" gives " Load": two spaces belong to the stamp and two
// to the indent. A line without a stamp is kept whole behind a "|", which shows that it continues
// an entry or was written raw.
std::vector<std::string> LogCapture::Entries() const {
  static const std::regex stamp("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  ");
  std::vector<std::string> out;
  std::istringstream in(kivtest::ReadFile(m_path));
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) {
      out.push_back("|" + line);
      continue;
    }
    std::string text = m.suffix();
    // Stops at the first character that is not a space, so an entry indented less than the start
    // loses no text.
    size_t cut = 0;
    while (cut < size_t(m_baseIndent) && cut < text.size() && text[cut] == ' ') ++cut;
    out.push_back(text.substr(cut));
  }
  return out;
}

// Only RokCommonException is caught; other exceptions pass on to the caller. When nothing is
// raised the test is marked failed, but the Raised is still returned and the caller goes on.
Raised Catch(const std::function<void()>& f) {
  Raised r;
  try {
    f();
  } catch (const RokCommonException& e) {
    r.thrown = true;
    r.code = e.nErrCode;
    r.message = e.szMsg;
  }
  EXPECT_TRUE(r.thrown) << "nothing was raised";
  return r;
}

void GfxTest::SetUp() {
  kiv::automation::ClearFaults();
  m_hwnd = kivtest::MakeWindow({.title = "graphics", .width = kWidth, .height = kHeight});
  ASSERT_NE(nullptr, m_hwnd);
}

// GoogleTest runs this even after a failed SetUp, hence the check of the window handle.
void GfxTest::TearDown() {
  kiv::automation::ClearFaults();
  kiv::automation::EnableD3dTrace(false);
  kiv::automation::ClearD3dTrace();
  kiv::automation::SetDesktopBitDepth(32);
  kiv::automation::SetVideoMemoryBudget(256u << 20);  // the device's default
  if (m_hwnd) DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
}

void GfxTest::InitManager(CKivGraphicManager& gd, DWORD mode, int bFullscreen) {
  gd.Init(m_hwnd, kWidth, kHeight, bFullscreen, D3DFMT_A8R8G8B8, mode, 0);
}

void DeviceTest::SetUp() {
  GfxTest::SetUp();
  // A failed assertion in the base SetUp returns only from that function, so it has to be checked
  // here before the window is used.
  if (HasFatalFailure()) return;
  m_gd = new CKivGraphicManager;
  InitManager(*m_gd);
  m_gd->SpriteBegin();
}

void DeviceTest::TearDown() {
  // The manager was initialised with the window, so it goes before the base class destroys that
  // window.
  delete m_gd;
  m_gd = nullptr;
  GfxTest::TearDown();
}

kiv::automation::PresentedFrame DeviceTest::Present() {
  m_gd->SpriteEnd();
  // Read just ahead of UpdateScreen, so the check below proves that the update presented exactly
  // one frame. If no frame can be had, the test fails and an empty one is returned.
  uint64_t before = kiv::automation::PresentedFrameCount();
  m_gd->UpdateScreen();
  m_gd->SpriteBegin();
  EXPECT_EQ(kiv::automation::PresentedFrameCount(), before + 1);
  auto frame = kiv::automation::LastPresentedFrame();
  EXPECT_TRUE(frame.has_value());
  return frame ? *frame : kiv::automation::PresentedFrame{};
}

std::vector<TracedDraw> TracedDraws() {
  std::vector<TracedDraw> out;
  for (const auto& e : kiv::automation::D3dTrace()) {
    if (e.kind != kiv::automation::D3dTraceEntry::Draw) continue;
    TracedDraw d{e.text, {}};
    EXPECT_EQ(e.stride, sizeof(ROK_VERTEX)) << e.text;
    // A zero stride would never advance, so it ends the loop at once. An incomplete vertex at the
    // end is left out.
    for (size_t at = 0; e.stride && at + sizeof(ROK_VERTEX) <= e.vertices.size(); at += e.stride) {
      ROK_VERTEX v;
      // Copied rather than cast, since the bytes in the trace need not be aligned for a
      // ROK_VERTEX.
      std::memcpy(&v, e.vertices.data() + at, sizeof v);
      d.vertices.push_back(v);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Clears the trace on both sides, so the result holds only the draws of f and nothing is left for
// the next call. If f throws, tracing stays on until TearDown switches it off.
std::vector<TracedDraw> DrawsOf(const std::function<void()>& f) {
  kiv::automation::ClearD3dTrace();
  kiv::automation::EnableD3dTrace(true);
  f();
  kiv::automation::EnableD3dTrace(false);
  auto draws = TracedDraws();
  kiv::automation::ClearD3dTrace();
  return draws;
}

void ExpectOneDraw(const std::vector<TracedDraw>& draws, const std::string& call,
                   const std::vector<FlatVertex>& want) {
  // The two ASSERT lines return on failure, which keeps the indexing below within bounds.
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].call, call);
  ASSERT_EQ(draws[0].vertices.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const ROK_VERTEX& v = draws[0].vertices[i];
    EXPECT_FLOAT_EQ(v.x, want[i].x) << i;
    EXPECT_FLOAT_EQ(v.y, want[i].y) << i;
    EXPECT_EQ(v.z, 0.0f) << i;
    EXPECT_EQ(v.rhw, 1.0f) << i;
    EXPECT_EQ(v.color, want[i].color) << i;
    EXPECT_FLOAT_EQ(v.tu, want[i].tu) << i;
    EXPECT_FLOAT_EQ(v.tv, want[i].tv) << i;
  }
}

void FillImage(CKivImage& image, int w, int h, const std::function<DWORD(int, int)>& colour) {
  image.Create(w, h, 0);
  CKivBitmapData* data = image.GetIternalBitmapData();
  for (int y = 0; y < h; ++y) {
    // The address is asked for row by row, so no assumption is made about the distance between
    // rows.
    DWORD* line = data->GetLine(y, 0);
    for (int x = 0; x < w; ++x) line[x] = colour(x, y);
  }
  data->Unlock();
}

std::vector<DWORD> ReadPixels(CKivImage& image) {
  int w = int(image.GetBmpWidth()), h = int(image.GetBmpHeight());
  D3DSURFACE_DESC desc{};
  image.GetDirect3dTexturePtr()->GetLevelDesc(0, &desc);
  // A render target texture cannot in general be locked for reading, so its content is first
  // copied to an ordinary image. The copy is declared outside the branch because from may point to
  // it until the end.
  CKivImage copy;
  CKivImage* from = &image;
  if (desc.Usage & D3DUSAGE_RENDERTARGET) {
    copy.Create(w, h, 0);
    image.CopyRectToOther(&copy, nullptr, 0, 0);
    from = &copy;
  }
  std::vector<DWORD> out;
  CKivBitmapData* data = from->GetIternalBitmapData();
  for (int y = 0; y < h; ++y) {
    const DWORD* line = data->GetLine(y, D3DLOCK_READONLY);
    out.insert(out.end(), line, line + w);
  }
  data->Unlock();
  return out;
}

// Compares all 32 bits, alpha included, unlike CountColour. The rectangle is clipped to the image
// and excludes x1 and y1; the height follows from the size, so 12 pixels with w 4 make 3 rows.
int CountPixels(const std::vector<DWORD>& pixels, int w, DWORD colour, int x0, int y0, int x1,
                int y1) {
  int h = int(pixels.size()) / w, n = 0;
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) n += pixels[size_t(y) * w + x] == colour;
  return n;
}

// Red and green on top, blue and white below. An odd size gives the extra column or row to the
// right or bottom: with w 5, columns 0 and 1 are left.
DWORD Quadrant(int x, int y, int w, int h) {
  bool right = x >= w / 2, bottom = y >= h / 2;
  return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

int CountColour(const kiv::automation::PresentedFrame& frame, DWORD colour, int x0, int y0,
                int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(frame.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(frame.width, x1); ++x)
      n += (frame.At(x, y) | 0xFF000000) == (colour | 0xFF000000);
  return n;
}

std::string DataFile(const std::string& name) {
  return (kivtest::DataDir() / "graphics" / name).string();
}

void ExpectGolden(const kiv::automation::PresentedFrame& frame, const std::string& name) {
  std::string path = DataFile(name);
  // A value starting with 1 rewrites the stored picture from this frame and compares nothing.
  if (const char* u = std::getenv("KIV_UPDATE_GOLDEN"); u && *u == '1') {
    ASSERT_TRUE(kiv::automation::SavePng(frame, path)) << SDL_GetError();
    return;
  }
  SDL_Surface* loaded = IMG_Load(path.c_str());
  ASSERT_NE(nullptr, loaded) << path << ": " << IMG_GetError();
  // Brings whatever pixel format the file had to 32-bit ARGB, so that rows can be read as whole
  // words and compared with frame.At.
  SDL_Surface* golden = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(nullptr, golden);
  ASSERT_EQ(golden->w, frame.width);
  ASSERT_EQ(golden->h, frame.height);
  int differing = 0;
  for (int y = 0; y < golden->h; ++y) {
    // Rows are found through the pitch, which may be larger than four bytes times the width.
    auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(golden->pixels) +
                                                  y * golden->pitch);
    // The screen has no alpha of its own worth comparing: only colour counts.
    for (int x = 0; x < golden->w; ++x)
      differing += (row[x] & 0xFFFFFF) != (frame.At(x, y) & 0xFFFFFF);
  }
  SDL_FreeSurface(golden);
  // Differences are summed up into one failure, and the frame is saved so that it can be set
  // beside the stored picture.
  if (differing) {
    std::string actual = "actual_" + name;  // in the test's working folder
    kiv::automation::SavePng(frame, actual);
    ADD_FAILURE() << differing << " pixels differ from " << name << "; this run's picture: " << actual;
  }
}

}  // namespace gfxtest
