// The screen composed of named, screen-sized surfaces. Each layer is an image
// of the store, a render target the game draws into; OnDraw clears the back
// buffer, draws every enabled layer in the order the layers were added (the
// first at the bottom) with its rectangle and colour, and presents.
#pragma once

#include <kiv/image/image.h>
#include <kiv/image/image_manager.h>
#include <kiv/platform/windows.h>

#include <map>
#include <string>

class CKivGraphicManager;

struct LAYEROPTION {
  int bEnable;  // drawn only when exactly 1
  // The part shown, at its own place on the screen; zero width or height
  // shows the whole layer with its corner at (left, top).
  RECT rect;
  DWORD color;
};

class CKivLayers2 : public CKivImageManager {
 public:
  CKivLayers2();
  ~CKivLayers2() override;
  CKivLayers2(const CKivLayers2&) = delete;
  CKivLayers2& operator=(const CKivLayers2&) = delete;

  // dummyFile: a picture of the screen's size that every layer is loaded
  // from. A name longer than 260 bytes is refused and nothing changes.
  void Init(CKivGraphicManager* pGd, const char* dummyFile, unsigned long colorKey);

  // A new layer on top of the others, loaded from the dummy surface and made
  // fully transparent. When that fails the layer stays, with its image not
  // created (or of the wrong size), and the failure is raised.
  void Add(const char* name);
  // Registers the layer and returns its image, not yet created. A name the
  // store already holds raises the store's message and changes nothing.
  CKivImage* AddEntry(const char* name);

  void SetRender(const char* name);
  // Also clears the layer to its colour key with alpha 0.
  void SetRenderAndClear(const char* name);

  // By index of addition, from 0; an index no layer has raises.
  void SetEnable(int index);
  void SetDisable(int index);
  void ChangeEnable(int index);
  // By name; a name no layer has is ignored.
  void SetEnable(const char* name);
  void SetDisable(const char* name);
  void ChangeEnable(const char* name);

  // A null rectangle shows the whole layer. A name no layer has raises.
  void SetLayerOption(const char* name, RECT* rect);
  void SetLayerOption(const char* name, unsigned long color);
  void SetLayerOption(const char* name, RECT* rect, unsigned long color);

  // A readable copy of the layer, written back into it at the next
  // GetRenderingSurface or OnDraw (drawing into the layer meanwhile is lost).
  CKivImage* GetRenderingSurface(const char* name);
  void OnDraw(unsigned long clearColor);

  // Every layer and every other image of the store goes; nothing lent is
  // written back.
  void DeleteAll();
  void Release();

 protected:
  std::map<std::string, LAYEROPTION> m_optionMap;
  std::map<int, std::string> m_indexMap;
  CKivImage m_workImage;
  CKivImage* m_pLentImage;
  char m_szDummyFile[261];
  DWORD m_dwColorKey;

 private:
  LAYEROPTION* Option(const char* name);
  LAYEROPTION& AtIndex(int index, const char* caller);
  void LoadDummySurface(CKivImage* image);
  void WriteBack();
  // The name the lent image is stored under: it is written back only while
  // the store still holds that image.
  std::string m_strLentName;
};
