// What the layer tests share: layers and images that write what happens to
// them into a journal, solid images, and pictures of what was drawn.
#pragma once

#include <kiv/layer.h>
#include <kiv/text.h>

#include "gfx_fixture.h"

#include <string>
#include <vector>

namespace layertest {

using Journal = std::vector<std::string>;

// An image layer that writes each call into a journal before doing it:
// "draw A 12.5 7.25 - ffffffff 1 1 0.5 0.5 0" (the source rectangle as
// "l,t,r,b" or "-"), "msg A 65664 ''", "release A", "destroy A".
class JournalLayer : public CKivImageLayer {
 public:
  JournalLayer(Journal& journal, std::string name, CKivImage* image = nullptr);
  ~JournalLayer() override;
  void Draw(float x, float y, const RECT* srcRect, unsigned long color, float scaleX,
            float scaleY, float rotationCenterX, float rotationCenterY, float angle) override;
  int SendMessageA(int msg, std::string param) override;
  void Release() override;
  const std::string& name() const { return m_name; }

 private:
  Journal& m_journal;
  std::string m_name;
};

// Journal entries that begin with `prefix` ("draw", "msg", ...), names only.
std::vector<std::string> Names(const Journal& journal, const std::string& prefix);

// An image whose destruction is counted.
class CountedImage : public CKivImage {
 public:
  explicit CountedImage(int& destroyed) : m_destroyed(destroyed) {}
  ~CountedImage() override { ++m_destroyed; }

 private:
  int& m_destroyed;
};

// A text object whose destruction is counted.
class CountedText : public CKivText {
 public:
  explicit CountedText(int& destroyed) : m_destroyed(destroyed) {}
  ~CountedText() override { ++m_destroyed; }

 private:
  int& m_destroyed;
};

// A managed w x h image of one colour.
void Solid(CKivImage& image, int w, int h, DWORD colour);

class LayerTest : public gfxtest::DeviceTest {
 protected:
  void SetUp() override;
  // Presents what was drawn since the last shot and returns it; the screen is
  // black again afterwards.
  kiv::automation::PresentedFrame Shot();
  // Whether the device draws into the back buffer.
  bool RendersToBackBuffer();
};

}  // namespace layertest
