/*
 * Each override of the journal layer adds one text line to a shared journal and as a rule hands
 * the call on to the image layer, so the journal holds the order of calls across layers. The
 * fixture clears the screen to black at the start and after each shot, so a shot shows nothing of
 * earlier ones.
 */
#include "layer_fixture.h"

#include <cstdio>

namespace layertest {

// The journal is held by reference and the destructor still writes to it, so it must outlive the
// layer.
JournalLayer::JournalLayer(Journal& journal, std::string name, CKivImage* image)
    : CKivImageLayer(image), m_journal(journal), m_name(std::move(name)) {}

JournalLayer::~JournalLayer() { m_journal.push_back("destroy " + m_name); }

void JournalLayer::Draw(float x, float y, const RECT* srcRect, unsigned long color, float scaleX,
                        float scaleY, float rotationCenterX, float rotationCenterY, float angle) {
  char rect[64] = "-";
  if (srcRect)
    std::snprintf(rect, sizeof rect, "%ld,%ld,%ld,%ld", long(srcRect->left), long(srcRect->top),
                  long(srcRect->right), long(srcRect->bottom));
  char line[256];
  std::snprintf(line, sizeof line, "draw %s %g %g %s %08lx %g %g %g %g %g", m_name.c_str(), x, y,
                rect, color, scaleX, scaleY, rotationCenterX, rotationCenterY, angle);
  m_journal.push_back(line);
  // Without an image the call is only journalled, which lets order tests do without pictures.
  if (m_pImage) CKivImageLayer::Draw(x, y, srcRect, color, scaleX, scaleY, rotationCenterX,
                                     rotationCenterY, angle);
}

int JournalLayer::SendMessageA(int msg, std::string param) {
  m_journal.push_back("msg " + m_name + " " + std::to_string(msg) + " '" + param + "'");
  return CKivImageLayer::SendMessageA(msg, param);
}

void JournalLayer::Release() {
  m_journal.push_back("release " + m_name);
  CKivImageLayer::Release();
}

std::vector<std::string> Names(const Journal& journal, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : journal) {
    // The blank belongs to the match, so "draw" takes "draw A ..." but no longer word beginning
    // with it.
    if (e.compare(0, prefix.size() + 1, prefix + " ") != 0) continue;
    size_t start = prefix.size() + 1;
    size_t end = e.find(' ', start);
    out.push_back(e.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return out;
}

void Solid(CKivImage& image, int w, int h, DWORD colour) {
  gfxtest::FillImage(image, w, h, [colour](int, int) { return colour; });
}

void LayerTest::SetUp() {
  DeviceTest::SetUp();
  if (HasFatalFailure()) return;
  m_gd->Clear(0xFF000000);
}

kiv::automation::PresentedFrame LayerTest::Shot() {
  auto frame = Present();
  m_gd->Clear(0xFF000000);
  return frame;
}

bool LayerTest::RendersToBackBuffer() {
  IDirect3DSurface8* target = nullptr;
  // GetRenderTarget and GetBackBuffer both hand out a counted reference, so both are released
  // here.
  m_gd->GetD3dDevice()->GetRenderTarget(&target);
  IDirect3DSurface8* back = m_gd->GetBackBuffer();
  bool same = target == back;
  if (target) target->Release();
  back->Release();
  return same;
}

}  // namespace layertest
