// The software device: the state block the setters record into, its
// resources, and the draws that read the state.
#pragma once

#include "d3d_objects.h"

#include <array>
#include <bitset>

namespace kiv::platform::d3d {

constexpr int kRenderStateCount = 256;
constexpr int kStageCount = 8;
constexpr int kStageStateCount = 32;

struct VertexLayout {  // where the fields of one vertex sit, from the FVF
  UINT size = 0;
  bool transformed = true;  // XYZRHW; else XYZ, for the device to transform
  int diffuse = -1;  // byte offsets, -1 when absent
  int specular = -1;
  int texcoords = -1;
  UINT texCount = 0;
};
// False when the device cannot draw vertices of this format: positions are
// pre-transformed or plain XYZ (no blend weights); a normal and a point size
// are read past and not used.
bool LayoutOf(DWORD fvf, VertexLayout* out);

class Device final : public IDirect3DDevice8 {
 public:
  Device(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
         const D3DPRESENT_PARAMETERS& params, HWND presentWindow);
  ~Device() override;
  static Device* From(IDirect3DDevice8* d);  // null when not ours

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT ResourceManagerDiscardBytes(DWORD) override { return D3D_OK; }
  HRESULT GetDirect3D(IDirect3D8** ppD3D8) override;
  HRESULT GetDeviceCaps(D3DCAPS8* pCaps) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
  HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                  const RGNDATA* pDirtyRegion) override;
  HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                        IDirect3DSurface8** ppBackBuffer) override;
  HRESULT GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) override;
  HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                        D3DPOOL Pool, IDirect3DTexture8** ppTexture) override;
  HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                             IDirect3DVertexBuffer8** ppVertexBuffer) override;
  HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                             D3DMULTISAMPLE_TYPE MultiSample, BOOL Lockable,
                             IDirect3DSurface8** ppSurface) override;
  HRESULT CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                             IDirect3DSurface8** ppSurface) override;
  HRESULT CopyRects(IDirect3DSurface8* src, const RECT* srcRects, UINT cRects,
                    IDirect3DSurface8* dst, const POINT* dstPoints) override;
  HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) override;
  HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                DWORD Stencil) override;
  using IDirect3DDevice8::Clear;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT SetViewport(const D3DVIEWPORT8* pViewport) override;
  HRESULT GetViewport(D3DVIEWPORT8* pViewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
  HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
  HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT ValidateDevice(DWORD* pNumPasses) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                        UINT PrimitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                          const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT SetVertexShader(DWORD Handle) override;
  HRESULT GetVertexShader(DWORD* pHandle) override;
  HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData,
                          UINT Stride) override;
  HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData,
                          UINT* pStride) override;

  // The sprite's quad (see DrawSpriteQuad).
  HRESULT DrawQuadForSprite(IDirect3DTexture8* texture, const Vertex quad[4]);
  HRESULT DrawQuadForSprite(Texture* texture, const Vertex quad[4]);  // one of ours

  std::recursive_mutex& Mutex() { return m_shared->mutex; }
  // Runs the draws recorded so far (under Mutex()), before one done at once.
  void FinishDrawsBeforeImmediate();
  Surface* RenderTarget() const { return m_renderTarget; }

 private:
  void ResetStates();
  // Lets go of bound textures and the stream, and draws into the back buffer.
  void ReleaseBindings();
  // Makes the chain of back buffers that `p` asks for; false when out of memory.
  bool MakeBackBuffers(const D3DPRESENT_PARAMETERS& p);
  void ReleaseBackBuffers();
  void ResetViewport();
  // The recorded states for one draw; the texture set on stage 0 goes to
  // *image and is pointed to, unless image is null (a draw with its own).
  RasterState ResolveState(TextureImage* image) const;
  // The state of a sprite's quad: the recorded one with the sprite's own
  // combine and alpha test, its texture not yet set.
  const RasterState& SpriteState();
  ClipRect Clip() const;
  // Draws `count` primitives of `type` from vertices fetched with `layout`.
  HRESULT DrawVertices(D3DPRIMITIVETYPE type, UINT count, const BYTE* data, UINT stride,
                       const VertexLayout& layout);
  // Draws `count` primitives of any type from vertices already fetched;
  // `source` is the surface the state's texture shows (null: stage 0's).
  void DrawTriangles(D3DPRIMITIVETYPE type, UINT count, const Vertex* v, const RasterState& st,
                     Surface* source = nullptr);
  // Records a draw or a fill for the next FinishDraws; false when it must
  // be done at once instead (too large, or no memory for the record).
  bool DeferDraw(D3DPRIMITIVETYPE type, UINT count, const Vertex* v, const RasterState& st,
                 Surface* source, DWORD fill, bool lastPixel, const ClipRect& clip, const RECT& bounds,
                 const PixelBuffer& target);
  bool DeferFill(const ClipRect& r, uint32_t colour, const PixelBuffer& target);
  DeferredDraw* DeferSlot(UINT vertices, const PixelBuffer& target, const RECT& bounds, int weight);
  RECT DrawBounds(D3DPRIMITIVETYPE type, UINT count, const Vertex* v, const ClipRect& clip) const;
  // Untransformed vertices: world, view and projection, lighting as far as
  // the caps go (no lights: emissive and ambient terms), clipping to the view
  // volume and the viewport's mapping, then the draw of what is left.
  void DrawUntransformed(D3DPRIMITIVETYPE type, UINT count, const BYTE* data, UINT stride,
                         const VertexLayout& layout);
  uint32_t LitColor(const BYTE* vertex, const VertexLayout& layout) const;
  void NoteUnhandled(const char* what, DWORD key);
  HRESULT CheckDraw(D3DPRIMITIVETYPE type, UINT count);

  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<DeviceShared> m_shared;
  IDirect3D8* m_d3d;
  UINT m_adapter;
  D3DDEVTYPE m_type;
  HWND m_focus;
  DWORD m_behavior;
  D3DPRESENT_PARAMETERS m_params;
  HWND m_presentWindow;

  // The chain, back buffer 0 first, each held. A flip moves the pixels
  // along it; the surfaces stay where they are.
  std::vector<Surface*> m_backBuffers;
  Surface* m_renderTarget = nullptr;  // held
  // Held (a binding, not the application's reference); every one is a
  // Texture of this device (SetTexture checks).
  std::array<Texture*, kStageCount> m_textures{};
  VertexBuffer* m_stream = nullptr;   // held
  // A Reset refused for want of the default pool leaves the device lost
  // until a Reset succeeds: it draws nothing and presents nothing.
  bool m_lost = false;
  UINT m_streamStride = 0;
  DWORD m_fvf = 0;
  D3DVIEWPORT8 m_viewport{};
  // Storage for presented pictures: each goes back here when the window and
  // the frame record have both let it go.
  std::shared_ptr<FramePool> m_framePool;
  bool m_inScene = false;

  std::array<DWORD, kRenderStateCount> m_rs{};
  std::array<std::array<DWORD, kStageStateCount>, kStageCount> m_tss{};
  // Counts the writes to m_rs and m_tss: the sprite's state, resolved from
  // them, is kept as it was at m_spriteStateAt and built again only once
  // they have changed since (a frame of sprites mostly shares one state).
  uint64_t m_stateChanges = 0;
  uint64_t m_spriteStateAt = ~uint64_t(0);
  RasterState m_spriteState;
  std::array<D3DMATRIX, 3> m_transforms{};  // view, projection, world
  std::bitset<1024> m_said;                 // unhandled states already logged
};

// One line of the device's own diagnostics on the standard error stream.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kiv::platform::d3d
