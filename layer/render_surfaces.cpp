#include <kiv/layer/render_surfaces.h>

#include <kiv/core/exception.h>
#include <kiv/graphics/graphic_manager.h>

#include <cstring>

namespace {

constexpr size_t kMaxDummyFile = 260;

// A layer comes out of the dummy surface fully transparent.
DWORD Transparent(DWORD colorKey) { return colorKey & 0x00FFFFFF; }

LAYEROPTION AddedOption() {
  LAYEROPTION option{};
  option.bEnable = 1;
  option.color = 0xFFFFFFFF;
  return option;
}

}  // namespace

CKivLayers2::CKivLayers2() : m_pLentImage(nullptr), m_szDummyFile{}, m_dwColorKey(0) {}

CKivLayers2::~CKivLayers2() { Release(); }

void CKivLayers2::Init(CKivGraphicManager* pGd, const char* dummyFile, unsigned long colorKey) {
  const char* file = dummyFile ? dummyFile : "";
  size_t length = std::strlen(file);
  // A cut name would load some other file; say so at once instead.
  if (length > kMaxDummyFile)
    RokThrow(0, "CKivLayers2::Init()  ダミーサーフェスのファイル名が長すぎます（%zu バイト、%zu バイトまで）。",
             length, kMaxDummyFile);
  std::memcpy(m_szDummyFile, file, length + 1);
  m_dwColorKey = DWORD(colorKey);
  CKivImageManager::Init(pGd);
  m_workImage.Init(pGd);
  m_workImage.Create(0, 0, 0);
}

CKivImage* CKivLayers2::AddEntry(const char* name) {
  const char* key = name ? name : "";
  // A taken name is the store's to report; the layer of that name keeps its
  // place and its options.
  if (IsExist(key)) return CKivImageManager::Add(key);
  // A name whose image the store lost (deleted through the store itself)
  // comes back at its old place, so that no place names a layer twice.
  int index = int(m_optionMap.size());
  if (Option(key))
    for (const auto& [at, layer] : m_indexMap)
      if (layer == key) index = at;
  m_indexMap[index] = key;
  m_optionMap[key] = AddedOption();
  return CKivImageManager::Add(key);
}

void CKivLayers2::LoadDummySurface(CKivImage* image) {
  image->CreateTextureFromFileEx(m_szDummyFile, 0, 0, 1, m_dwColorKey, D3DX_FILTER_NONE,
                                 D3DX_FILTER_NONE);
  if (int(image->GetBmpWidth()) != m_pGd->GetWidth() ||
      int(image->GetBmpHeight()) != m_pGd->GetHeight())
    RokThrow(0, "ダミーサーフェスは画面のサイズと一致していなければいけません。");
  image->Clear(Transparent(m_dwColorKey));
}

void CKivLayers2::Add(const char* name) {
  const char* key = name ? name : "";
  CKivImage* image = AddEntry(key);
  try {
    LoadDummySurface(image);
  } catch (const RokCommonException& e) {
    RokThrow(0, "CKivLayers2::Add(\"%s\")\r\n0x%08x %s", key, unsigned(e.nErrCode), e.szMsg);
  } catch (...) {
    RokThrow(0, "CKivLayers2::Add()  Unknown Exception Error.");
  }
}

void CKivLayers2::SetRender(const char* name) { Get(name)->SetRender(); }

void CKivLayers2::SetRenderAndClear(const char* name) {
  CKivImage* image = Get(name);
  image->SetRender();
  image->Clear();
}

LAYEROPTION* CKivLayers2::Option(const char* name) {
  auto found = m_optionMap.find(name ? name : "");
  return found == m_optionMap.end() ? nullptr : &found->second;
}

LAYEROPTION& CKivLayers2::AtIndex(int index, const char* caller) {
  auto found = m_indexMap.find(index);
  LAYEROPTION* option = found == m_indexMap.end() ? nullptr : Option(found->second.c_str());
  if (!option)
    RokThrow(0, "CKivLayers2::%s()  インデックス %d のレイヤーは存在しません。", caller, index);
  return *option;
}

void CKivLayers2::SetEnable(int index) { AtIndex(index, "SetEnable").bEnable = 1; }

void CKivLayers2::SetDisable(int index) { AtIndex(index, "SetDisable").bEnable = 0; }

void CKivLayers2::ChangeEnable(int index) {
  LAYEROPTION& option = AtIndex(index, "ChangeEnable");
  option.bEnable = option.bEnable == 1 ? 0 : 1;
}

// A record for a name no layer has would serve nothing and would leave a gap
// in the places of the layers added after it.
void CKivLayers2::SetEnable(const char* name) {
  if (LAYEROPTION* option = Option(name)) option->bEnable = 1;
}

void CKivLayers2::SetDisable(const char* name) {
  if (LAYEROPTION* option = Option(name)) option->bEnable = 0;
}

void CKivLayers2::ChangeEnable(const char* name) {
  if (LAYEROPTION* option = Option(name)) option->bEnable = option->bEnable == 1 ? 0 : 1;
}

void CKivLayers2::SetLayerOption(const char* name, RECT* rect) {
  InitCheck();
  LAYEROPTION* option = Option(name);
  if (!option) RokThrow(0, "CKivLayers2::SetLayerOption()  レイヤー %s は存在しません。", name ? name : "");
  option->rect = rect ? *rect : RECT{0, 0, 0, 0};
}

void CKivLayers2::SetLayerOption(const char* name, unsigned long color) {
  InitCheck();
  LAYEROPTION* option = Option(name);
  if (!option) RokThrow(0, "CKivLayers2::SetLayerOption()  レイヤー %s は存在しません。", name ? name : "");
  option->color = DWORD(color);
}

void CKivLayers2::SetLayerOption(const char* name, RECT* rect, unsigned long color) {
  SetLayerOption(name, rect);
  SetLayerOption(name, color);
}

void CKivLayers2::WriteBack() {
  if (!m_pLentImage) return;
  // Deleted through the store meanwhile: there is nothing left to write into.
  // A copy that raises (the game still holds the copy locked) is tried again
  // next time.
  if (IsExist(m_strLentName.c_str()) && Get(m_strLentName.c_str()) == m_pLentImage)
    m_workImage.CopyRectToOther(m_pLentImage, nullptr, 0, 0);
  m_pLentImage = nullptr;
}

CKivImage* CKivLayers2::GetRenderingSurface(const char* name) {
  InitCheck();
  WriteBack();
  const char* key = name ? name : "";
  CKivImage* image = Get(key);
  if (!image) RokThrow(0, "CKivLayers2::GetRenderingSurface()  なんかNULL㌧で来ました（何");
  image->CopyRectToOther(&m_workImage, nullptr, 0, 0);
  m_pLentImage = image;
  m_strLentName = key;
  return &m_workImage;
}

void CKivLayers2::OnDraw(unsigned long clearColor) {
  InitCheck();
  WriteBack();
  m_pGd->SetRenderBackBuffer();
  m_pGd->Clear(D3DCOLOR(clearColor));
  // Only the layers are composed: other images of the store have no place
  // and no options, and are the game's to draw.
  for (const auto& [index, name] : m_indexMap) {
    const LAYEROPTION* option = Option(name.c_str());
    if (!option || option->bEnable != 1) continue;
    CKivImage* image = Get(name.c_str());
    const RECT& r = option->rect;
    bool whole = r.left == r.right || r.top == r.bottom;
    image->Draw(float(r.left), float(r.top), whole ? nullptr : &r, option->color, 1, 1, 0.5f,
                0.5f, 0);
  }
  m_pGd->UpdateScreen();
}

void CKivLayers2::DeleteAll() {
  m_optionMap.clear();
  m_indexMap.clear();
  m_pLentImage = nullptr;
  m_strLentName.clear();
  CKivImageManager::DeleteAll();
}

void CKivLayers2::Release() {
  CKivImageManager::Release();
  DeleteAll();
}
