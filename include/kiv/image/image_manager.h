// Stores of images: by name, each loaded from a file below a root folder, and
// by file name, loading each file the first time it is asked for.
#pragma once

#include <kiv/core/name_map.h>
#include <kiv/image/image.h>

#include <string>

class CKivGraphicManager;

class CKivImageManager : public CRokStringNameMap<CKivImage> {
 public:
  CKivImageManager();
  ~CKivImageManager() override;
  // The store owns textures: a copy would hold images that were never created.
  CKivImageManager(const CKivImageManager&) = delete;
  CKivImageManager& operator=(const CKivImageManager&) = delete;

  void Init(CKivGraphicManager* pGd);
  void Release();
  void DeleteAll();

  // A new image, bound to the store's manager but not created.
  CKivImage* Add(const char* szName);
  // Adds and loads the root directory followed by szFileName. When the load
  // raises, the name stays stored with an image that was not created.
  CKivImage* Add(const char* szName, const char* szFileName, int bRenderTarget,
                 D3DCOLOR colorKey);
  // The file name is the image's name; opaque magenta is its colour key.
  CKivImage* AddFile(const char* szFileName);
  CKivImage* Get(const char* szName);
  CKivImage* operator[](const char* szName) { return Get(szName); }
  int IsExist(const char* szName);
  void Delete(const char* szName);
  // Ends in a backslash afterwards ("data" and "data\" are the same root; a
  // root that ends in a slash already ends in a separator).
  void SetRootDirectory(const char* szDir);

 protected:
  void InitCheck();

  CKivGraphicManager* m_pGd;
  IDirect3DDevice8* m_pD3dDev;
  std::string m_strRootDir;

 private:
  friend struct CKivImageCacherBinding;
};

// The store keyed by file name: Get loads a file once and returns the same
// image ever after. File names are compared as they are written.
class CKivImageCacher : public CKivImageManager {
 public:
  CKivImageCacher();
  ~CKivImageCacher() override;

  // Loads the file (without the root directory) unless its name is stored.
  void Cache(const char* szFileName);
  void Uncache(const char* szFileName);
  CKivImage* Get(const char* szFileName);
  CKivImage* operator[](const char* szFileName) { return Get(szFileName); }
};
