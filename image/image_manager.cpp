/*
 * Keeps images in a map by name and loads their files on request. A manager binds to a graphic
 * manager through Init(), or to the default one at the first Add(), which registers an empty image
 * before any file is loaded into it. The cacher uses the file name as the key and loads at the
 * first Get(). g_cacherBinding follows the process's cacher alone: releasing its graphic manager
 * empties it, and the next Add() binds it afresh.
 */
#include <kiv/image/image_manager.h>

#include <kiv/core/debug_log.h>
#include <kiv/graphics/graphic_manager.h>

#include "process_cacher.h"

// Ties the process's cacher to the manager it bound itself to. The game
// cannot reach that cacher to empty it before it releases its manager, so the
// manager's own release does it: the cacher's textures go while their device
// is still there, and the cacher is not left bound to a manager that is gone.
struct CKivImageCacherBinding : CRokReleaseBase {
  // Moves the registration from the old graphic manager to the new one, so that only the current
  // one refers to this object. Binding to the same manager again changes nothing.
  void Bound(CKivImageManager* store) {
    if (store != &g_imageCacher || !store->m_pGd || m_pGd == store->m_pGd) return;
    if (m_pGd) m_pGd->RmRefOfAutoRelease(this);
    m_pGd = store->m_pGd;
    m_pGd->AddRefOfAutoRelease(this);
  }
  void Release() override {
    if (!m_pGd) return;
    m_pGd->RmRefOfAutoRelease(this);
    m_pGd = nullptr;
    g_imageCacher.DeleteAll();
    // With m_pGd null, InitCheck() runs Init() at the next Add(), which fetches the default
    // manager and its device.
    g_imageCacher.m_pGd = nullptr;
    g_imageCacher.m_pD3dDev = nullptr;
  }
  CKivGraphicManager* m_pGd = nullptr;
};

namespace {
__attribute__((init_priority(103))) CKivImageCacherBinding g_cacherBinding;
}  // namespace

CKivImageManager::CKivImageManager() : m_pGd(nullptr), m_pD3dDev(nullptr) {
  SetMessage("CKivImageManager::Add()  既に\"%s\"の名前のサーフェスは存在します。",
             "CKivImageManager::Get()  \"%s\"の名前のサーフェスは存在しません。");
}

CKivImageManager::~CKivImageManager() { Release(); }

void CKivImageManager::Init(CKivGraphicManager* pGd) {
  m_pGd = pGd;
  m_pD3dDev = pGd ? pGd->GetD3dDevice() : nullptr;
  g_cacherBinding.Bound(this);
}

void CKivImageManager::Release() { DeleteAll(); }

void CKivImageManager::DeleteAll() { CRokStringNameMap<CKivImage>::DeleteAll(); }

void CKivImageManager::InitCheck() {
  if (!m_pGd) Init(GetDefaultGd());
}

CKivImage* CKivImageManager::Add(const char* szName) {
  const char* name = szName ? szName : "";
  g_debugLog.Print("+ CKivImageManager::Add( \"%s\" )", name);
  InitCheck();
  CKivImage image;
  image.Init(m_pGd);
  CRokStringNameMap<CKivImage>::Add(name, image);
  g_debugLog.Print("- CKivImageManager::Add( \"%s\" )", name);
  // The local image ends with this call, so the pointer handed out is looked up in the map.
  return Get(name);
}

CKivImage* CKivImageManager::Add(const char* szName, const char* szFileName, int bRenderTarget,
                                 D3DCOLOR colorKey) {
  // Registered before loading: if the load raises, the name stays in the map without a texture.
  CKivImage* image = Add(szName);
  std::string path = m_strRootDir + (szFileName ? szFileName : "");
  image->CreateTextureFromFileEx(path.c_str(), 0, 0, bRenderTarget, colorKey, D3DX_FILTER_NONE,
                                 D3DX_FILTER_NONE);
  return image;
}

CKivImage* CKivImageManager::AddFile(const char* szFileName) {
  return Add(szFileName, szFileName, 0, 0xFFFF00FF);
}

CKivImage* CKivImageManager::Get(const char* szName) {
  return CRokStringNameMap<CKivImage>::Get(szName);
}

int CKivImageManager::IsExist(const char* szName) {
  return CRokStringNameMap<CKivImage>::IsExist(szName);
}

void CKivImageManager::Delete(const char* szName) { CRokStringNameMap<CKivImage>::Delete(szName); }

void CKivImageManager::SetRootDirectory(const char* szDir) {
  m_strRootDir = szDir ? szDir : "";
  // A separator is added where missing, so that file names can simply be appended: "data" becomes
  // "data\".
  if (m_strRootDir.empty() || (m_strRootDir.back() != '\\' && m_strRootDir.back() != '/'))
    m_strRootDir += '\\';
}

CKivImageCacher::CKivImageCacher() = default;

CKivImageCacher::~CKivImageCacher() = default;

void CKivImageCacher::Cache(const char* szFileName) {
  const char* name = szFileName ? szFileName : "";
  // An entry whose load failed counts as present, so it is not loaded again until Uncache() drops
  // it.
  if (IsExist(name)) return;
  CKivImage* image = Add(name);
  image->CreateTextureFromFileEx(name, 0, 0, 0, 0xFFFF00FF, D3DX_FILTER_NONE, D3DX_FILTER_NONE);
}

void CKivImageCacher::Uncache(const char* szFileName) { Delete(szFileName); }

CKivImage* CKivImageCacher::Get(const char* szFileName) {
  Cache(szFileName);
  return CKivImageManager::Get(szFileName ? szFileName : "");
}
