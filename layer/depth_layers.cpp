/*
 * Keeps images keyed by a unique depth and draws them as one frame, from the largest depth to the
 * smallest, so smaller depths end up on top. Regist creates an entry, and the setters reach it
 * through At, which throws for an unknown depth. A second map records the topmost depth of each
 * image for Find. The images are only pointed to and are never deleted here.
 */
#include <kiv/layer/depth_layers.h>

#include <kiv/core/exception.h>
#include <kiv/graphics/graphic_manager.h>
#include <kiv/image/image.h>

namespace {

bool IsZero(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

CKivLayer3::LAYERINFO& CKivLayer3::At(int depth) {
  auto found = m_layerMap.find(depth);
  if (found == m_layerMap.end()) RokThrow(222, "CKivLayer3 : depth=%d は見つかりません。", depth);
  return found->second;
}

void CKivLayer3::Regist(CKivImage* pImage, int depth, float x, float y, int bShow,
                        unsigned long color, float scaleX, float scaleY, float angle) {
  if (m_layerMap.count(depth))
    RokThrow(0x1024E, "CKivLayer3::Regist() depth=%d は既にあります。", depth);
  // Value-initialised so that rect starts as all zeros, which DrawAll treats as no source
  // rectangle.
  LAYERINFO info{};
  info.pImage = pImage;
  m_layerMap.emplace(depth, info);
  SetParam(depth, x, y, bShow, color, scaleX, scaleY, angle);
  // Depths are registered in any order: keep the one drawn on top.
  if (!pImage) return;
  auto known = m_imageDepthMap.find(pImage);
  if (known == m_imageDepthMap.end())
    m_imageDepthMap.emplace(pImage, depth);
  else if (depth < known->second)
    known->second = depth;
}

void CKivLayer3::SetParam(int depth, float x, float y, int bShow, unsigned long color,
                          float scaleX, float scaleY, float angle) {
  LAYERINFO& info = At(depth);
  info.x = x;
  info.y = y;
  info.bShow = bShow;
  info.color = DWORD(color);
  info.fScaleX = scaleX;
  info.fScaleY = scaleY;
  info.fAngle = angle;
  // The rotation centre goes back to 0.5 on each call, so SetRotationCenter has to come after
  // SetParam. The rect is left as it was.
  info.fRotationCenterX = 0.5f;
  info.fRotationCenterY = 0.5f;
}

void CKivLayer3::Move(int depth, float dx, float dy) {
  LAYERINFO& info = At(depth);
  info.x += dx;
  info.y += dy;
}

void CKivLayer3::SetPos(int depth, float x, float y) {
  LAYERINFO& info = At(depth);
  info.x = x;
  info.y = y;
}

void CKivLayer3::SetColor(int depth, unsigned long color) { At(depth).color = DWORD(color); }

void CKivLayer3::SetScale(int depth, float sx, float sy) {
  LAYERINFO& info = At(depth);
  info.fScaleX = sx;
  info.fScaleY = sy;
}

void CKivLayer3::SetAngle(int depth, float angle) { At(depth).fAngle = angle; }

void CKivLayer3::SetRect(int depth, RECT rect) { At(depth).rect = rect; }

void CKivLayer3::SetRotationCenter(int depth, float cx, float cy) {
  LAYERINFO& info = At(depth);
  info.fRotationCenterX = cx;
  info.fRotationCenterY = cy;
}

void CKivLayer3::Show(int depth) { At(depth).bShow = 1; }

void CKivLayer3::Hide(int depth) { At(depth).bShow = 0; }

// Null means either that the depth is free or that it was registered without an image.
CKivImage* CKivLayer3::Get(int depth) {
  auto found = m_layerMap.find(depth);
  return found == m_layerMap.end() ? nullptr : found->second.pImage;
}

int CKivLayer3::Find(CKivImage* pImage) {
  auto found = m_imageDepthMap.find(pImage);
  // 0 is also a valid depth, so a caller that must tell the two apart can compare Get(0) with the
  // image.
  return found == m_imageDepthMap.end() ? 0 : found->second;
}

void CKivLayer3::Clear() {
  m_layerMap.clear();
  m_imageDepthMap.clear();
}

void CKivLayer3::DrawAll() {
  if (!m_pGd) m_pGd = GetDefaultGd();
  for (auto it = m_layerMap.rbegin(); it != m_layerMap.rend(); ++it) {
    LAYERINFO& info = it->second;
    // Exactly 1 means visible; any other bShow value hides the layer.
    if (info.bShow != 1 || !info.pImage) continue;
    info.pImage->Draw(info.x, info.y, IsZero(info.rect) ? nullptr : &info.rect, info.color,
                      info.fScaleX, info.fScaleY, info.fRotationCenterX, info.fRotationCenterY,
                      info.fAngle);
  }
  // Runs even when no layer was drawn.
  m_pGd->UpdateScreen();
}
