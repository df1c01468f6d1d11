/*
 * Implements the layers that the lists draw: wrappers that pass Draw on to an image or a text
 * object. A layer may own its object; owners of the same object share a token, and Release deletes
 * the object only when it gives up the last token. Destroying a layer clears the pointer in its
 * link, which is how the lists learn that it has gone.
 */
#include <kiv/layer/layer_objects.h>

#include <kiv/core/exception.h>
#include <kiv/image/image.h>
#include <kiv/layer/layer_list.h>
#include <kiv/text/text.h>

#include <map>

namespace {

// The owners' token of each owned object, so that layers made separately on
// one object share it as copies do. Never destroyed: layers that outlive
// static destruction still leave it.
std::map<const void*, std::weak_ptr<void>>& Owned() {
  static auto* owned = new std::map<const void*, std::weak_ptr<void>>;
  return *owned;
}

}  // namespace

int CKivClassMsg::SendMessageA(int, std::string) { return 0; }

void CKivLayerOwnership::Take(const void* object) {
  // Leaves the former object's owners first. If this was the last one, its entry is erased, but
  // the object itself is not deleted.
  m_token.reset();
  if (!object) return;
  auto& owned = Owned();
  auto found = owned.find(object);
  // Joins the existing owners when there are any: two layers made on one image share a token with
  // a count of 2, so the first Drop returns false and the second true.
  if (found != owned.end()) m_token = found->second.lock();
  if (m_token) return;
  // The token's deleter runs when its last owner leaves, before the caller
  // deletes the object, so the address may be owned anew at once.
  m_token = std::shared_ptr<void>(const_cast<void*>(object),
                                  [](void* p) { Owned().erase(p); });
  owned[object] = m_token;
}

bool CKivLayerOwnership::Drop() {
  if (!m_token) return false;
  // Has to be read before the reset, after which this owner no longer counts. True tells the
  // caller to delete the object.
  bool last = m_token.use_count() == 1;
  m_token.reset();
  return last;
}

CKivLayerBase4& CKivLayerBase4::operator=(const CKivLayerBase4& other) {
  CKivClassMsg::operator=(other);
  m_bOwnObject = other.m_bOwnObject;
  return *this;  // the lists holding this layer keep holding it
}

CKivLayerBase4::~CKivLayerBase4() {
  // List entries hold the link itself, so they can still look at it afterwards and find null
  // instead of a dead layer.
  if (m_link) m_link->layer = nullptr;
}

// ---------------------------------------------------------------- image layer

CKivImageLayer::CKivImageLayer() : m_pImage(nullptr), m_rect{0, 0, 0, 0} {}

CKivImageLayer::CKivImageLayer(CKivImage* pImage) : m_pImage(pImage), m_rect{0, 0, 0, 0} {}

CKivImageLayer::CKivImageLayer(CKivImage* pImage, bool bOwn)
    : m_pImage(pImage), m_rect{0, 0, 0, 0} {
  m_bOwnObject = bOwn;
  if (bOwn) m_owner.Take(pImage);
}

void CKivImageLayer::Init(CKivImage* pImage) {
  m_pImage = pImage;
  // Zeroed so that GetRect measures the new image instead of returning the old size.
  m_rect = RECT{0, 0, 0, 0};
  // The ownership mode stays as it was set; neither branch deletes the former image.
  if (m_bOwnObject)
    m_owner.Take(pImage);
  else
    m_owner.Drop();
}

void CKivImageLayer::Draw(float x, float y, const RECT* srcRect, unsigned long color,
                          float scaleX, float scaleY, float rotationCenterX,
                          float rotationCenterY, float angle) {
  if (!m_pImage) RokThrow(0, "CKivImageLayer::Draw()  m_pImageがNULL");
  m_pImage->Draw(x, y, srcRect, D3DCOLOR(color), scaleX, scaleY, rotationCenterX,
                 rotationCenterY, angle);
}

void CKivImageLayer::Release() {
  // A layer that does not own its image keeps the pointer and can still be drawn after Release.
  if (!m_bOwnObject || !m_pImage) return;
  CKivImage* image = m_pImage;
  // Cleared even when other owners remain, so a second Release does nothing and Draw throws until
  // Init supplies an image.
  m_pImage = nullptr;
  m_rect = RECT{0, 0, 0, 0};
  if (m_owner.Drop()) delete image;
}

RECT CKivImageLayer::GetRect() {
  // An all-zero rectangle means not measured yet. The size is then kept, so a later change of the
  // image's size does not show until Init.
  if (m_pImage && m_rect.left == 0 && m_rect.top == 0 && m_rect.right == 0 && m_rect.bottom == 0)
    m_rect = RECT{0, 0, LONG(m_pImage->GetBmpWidth()), LONG(m_pImage->GetBmpHeight())};
  return m_rect;
}

// ---------------------------------------------------------------- text layer

CKivTextLayer::CKivTextLayer() : m_pText(nullptr), m_dwOption(0) {}

CKivTextLayer::CKivTextLayer(CKivText* pText, const char* str, bool bOwn)
    : m_pText(pText), m_str(str ? str : ""), m_dwOption(0) {
  m_bOwnObject = bOwn;
  if (bOwn) m_owner.Take(pText);
}

// Creates its own text object and owns it from the start, so Release can delete it.
CKivTextLayer::CKivTextLayer(const char* str)
    : m_pText(new CKivText), m_str(str ? str : ""), m_dwOption(0) {
  m_bOwnObject = true;
  m_owner.Take(m_pText);
}

// Position, colour and option are all that is used; the source rectangle, scale, rotation centre
// and angle have no effect on text.
void CKivTextLayer::Draw(float x, float y, const RECT*, unsigned long color, float, float, float,
                         float, float) {
  if (!m_pText) RokThrow(0, "CKivTextLayer::Draw()  m_pTextがNULL");
  // The casts cut towards zero: 10.9 is drawn at 10 and -0.5 at 0.
  m_pText->Draw(m_str.c_str(), int(x), int(y), DWORD(color), m_dwOption);
}

void CKivTextLayer::Release() {
  if (!m_bOwnObject || !m_pText) return;
  CKivText* text = m_pText;
  m_pText = nullptr;
  // Drop comes first, so the address has left the owners' table before the object is deleted.
  if (m_owner.Drop()) delete text;
}

// ---------------------------------------------------------------- image stand-ins

void CKivBitmapTextLayer::Draw(float x, float y, const RECT* srcRect, unsigned long color,
                               float scaleX, float scaleY, float rotationCenterX,
                               float rotationCenterY, float angle) {
  // Checked here so that the message names this layer type.
  if (!m_pImage) RokThrow(0, "CKivBitmapTextLayer::Draw()  m_pImageがNULL");
  m_pImage->Draw(x, y, srcRect, D3DCOLOR(color), scaleX, scaleY, rotationCenterX,
                 rotationCenterY, angle);
}

void CKivAnimationLayer::Draw(float x, float y, const RECT* srcRect, unsigned long color,
                              float scaleX, float scaleY, float rotationCenterX,
                              float rotationCenterY, float angle) {
  if (!m_pImage) RokThrow(0, "CKivAnimationLayer::Draw()  m_pImageがNULL");
  // The caller's rectangle is passed through unchanged; no animation frame is chosen here.
  m_pImage->Draw(x, y, srcRect, D3DCOLOR(color), scaleX, scaleY, rotationCenterX,
                 rotationCenterY, angle);
}
