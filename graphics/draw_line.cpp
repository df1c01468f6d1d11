#include <kiv/graphics/draw_line.h>

#include <kiv/core/exception.h>
#include <kiv/graphics/graphic_manager.h>
#include <kiv/graphics/vertex.h>

#include <cstring>

namespace {
constexpr DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr int kLineError = 0x12790001;
constexpr UINT kBytes = 4 * sizeof(ROK_VERTEX);
}  // namespace

CKivDrawLine::CKivDrawLine() : m_pGd(nullptr), m_pD3dDev(nullptr) {}

CKivDrawLine::~CKivDrawLine() = default;

void CKivDrawLine::Init(CKivGraphicManager* pGd) {
  m_pGd = pGd;
  m_pD3dDev = pGd ? pGd->GetD3dDevice() : nullptr;
}

void CKivDrawLine::InitCheck() {
  if (!m_pGd) m_pGd = GetDefaultGd();
  // The manager's device of now: it may have been initialised again since.
  m_pD3dDev = m_pGd->GetD3dDevice();
}

void CKivDrawLine::Draw(float x1, float y1, float x2, float y2, D3DCOLOR color1,
                        D3DCOLOR color2, float fWidth) {
  InitCheck();
  ROK_VERTEX v[4];
  KivVertexGen(&v[0], x1, y1, 0, 0, color1, 0, 1);
  KivVertexGen(&v[1], x1 + fWidth, y1 - fWidth, 1, 0, color1, 0, 1);
  KivVertexGen(&v[2], x2 + fWidth, y2 - fWidth, 1, 1, color2, 0, 1);
  KivVertexGen(&v[3], x2, y2, 0, 1, color2, 0, 1);

  IDirect3DVertexBuffer8* buffer = nullptr;
  if (!m_pD3dDev ||
      m_pD3dDev->CreateVertexBuffer(kBytes, 0, kVertexFormat, D3DPOOL_DEFAULT, &buffer) < 0)
    RokThrow(kLineError, "CKivDrawLine::Draw()  m_d3d->CreateVertexBuffer()に失敗");
  BYTE* pVertices = nullptr;
  if (buffer->Lock(0, kBytes, &pVertices, 0) < 0) {
    buffer->Release();
    RokThrow(kLineError, "CKivDrawLine::Draw()  pVertexBuffer->Lock()に失敗");
  }
  if (!pVertices) {
    buffer->Unlock();
    buffer->Release();
    RokThrow(kLineError, "CKivDrawLine::Draw()  pVertices is NULL.");
  }
  // A strip of 0, 1, 2, 3 would make two overlapping triangles of opposite
  // facing, and the culled one leaves a wedge that narrows to nothing at the
  // second point. 0, 1, 3, 2 splits the band along its diagonal; the first
  // two are swapped when the band runs the other way, so that both triangles
  // face the screen and a line drawn leftwards shows as well.
  float cross = (v[1].x - v[0].x) * (v[3].y - v[0].y) - (v[1].y - v[0].y) * (v[3].x - v[0].x);
  const ROK_VERTEX strip[4] = {cross >= 0 ? v[0] : v[1], cross >= 0 ? v[1] : v[0],
                               cross >= 0 ? v[3] : v[2], cross >= 0 ? v[2] : v[3]};
  std::memcpy(pVertices, strip, kBytes);
  buffer->Unlock();
  m_pD3dDev->SetVertexShader(kVertexFormat);
  m_pD3dDev->SetStreamSource(0, buffer, sizeof(ROK_VERTEX));
  m_pD3dDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  buffer->Release();
}

void CKivDrawLine::Draw(float x1, float y1, float x2, float y2, D3DCOLOR color, float fWidth) {
  Draw(x1, y1, x2, y2, color, color, fWidth);
}

void CKivDrawLine::Draw2(float, float, float, float, D3DCOLOR, D3DCOLOR, float) {
  // Bound like Draw, so that a missing manager is reported the same way.
  InitCheck();
}
