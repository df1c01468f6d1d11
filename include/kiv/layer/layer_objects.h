// What a layer list draws: an image, a text in a GDI font, or an image that
// stands for bitmap text or an animation. A layer keeps no position, scale or
// colour of its own; the list passes them to Draw each time.
#pragma once

#include <kiv/platform/windows.h>

#include <memory>
#include <string>

class CKivImage;
class CKivText;
class CKivLayers4;

// Receives numbered messages with a string argument.
class CKivClassMsg {
 public:
  virtual ~CKivClassMsg() = default;
  virtual int SendMessageA(int msg, std::string param);
};

// Shares the deletion of one object among the owning layers that draw it
// (copies of one layer, or layers made on the same object): the last of them
// to Release it deletes it, so it is deleted once and never while another
// owner still draws it.
class CKivLayerOwnership {
 public:
  // Joins the owners of `object`, leaving any object held before.
  void Take(const void* object);
  // Leaves; true when no other owner is left, and the caller deletes.
  bool Drop();
  bool Holds() const { return m_token != nullptr; }

 private:
  std::shared_ptr<void> m_token;
};

namespace kiv::layer {
struct LayerLink;
}

class CKivLayerBase4 : public CKivClassMsg {
 public:
  CKivLayerBase4() : m_bOwnObject(false) {}
  // A copy is a layer of its own: it is in none of its source's lists.
  CKivLayerBase4(const CKivLayerBase4& other) : CKivClassMsg(other), m_bOwnObject(other.m_bOwnObject) {}
  CKivLayerBase4& operator=(const CKivLayerBase4& other);
  // The lists that still hold this layer are told that it is gone.
  ~CKivLayerBase4() override;

  virtual void Draw(float x, float y, const RECT* srcRect, unsigned long color, float scaleX,
                    float scaleY, float rotationCenterX, float rotationCenterY, float angle) = 0;
  virtual void Release() {}
  virtual int DoFrame() { return 1; }
  virtual RECT GetRect() { return RECT{0, 0, 0, 0}; }

 protected:
  bool m_bOwnObject;

 private:
  friend class CKivLayers4;
  // Shared with the list entries of this layer; made at its first registration.
  std::shared_ptr<kiv::layer::LayerLink> m_link;
};

class CKivImageLayer : public CKivLayerBase4 {
 public:
  CKivImageLayer();
  explicit CKivImageLayer(CKivImage* pImage);
  CKivImageLayer(CKivImage* pImage, bool bOwn);
  // Copies of an owning layer share the image; the last to Release it deletes it.
  CKivImageLayer(const CKivImageLayer& other) = default;
  CKivImageLayer& operator=(const CKivImageLayer& other) = default;

  // Another image, whose size the next GetRect takes. An image owned before
  // is left to its other owners (or the game), not deleted.
  void Init(CKivImage* pImage);
  void Draw(float x, float y, const RECT* srcRect, unsigned long color, float scaleX,
            float scaleY, float rotationCenterX, float rotationCenterY, float angle) override;
  // An owning layer deletes its image (unless a copy still owns it) and
  // forgets it: drawing afterwards raises, a second Release does nothing.
  void Release() override;
  // The image's bitmap size at (0, 0), taken once after construction or Init.
  RECT GetRect() override;

 protected:
  CKivImage* m_pImage;
  RECT m_rect;

 private:
  CKivLayerOwnership m_owner;
};

class CKivTextLayer : public CKivLayerBase4 {
 public:
  CKivTextLayer();
  CKivTextLayer(CKivText* pText, const char* str, bool bOwn);
  // Owns a text object of its own, made with CKivText's default constructor.
  explicit CKivTextLayer(const char* str);
  CKivTextLayer(const CKivTextLayer& other) = default;
  CKivTextLayer& operator=(const CKivTextLayer& other) = default;

  void SetOption(unsigned long option) { m_dwOption = DWORD(option); }
  // Left and top are the alignments of value 0: nothing to add.
  void SetLeft() {}
  void SetTop() {}
  void SetCenter() { m_dwOption |= DT_CENTER; }
  void SetRight() { m_dwOption |= DT_RIGHT; }
  void SetVCenter() { m_dwOption |= DT_VCENTER; }
  void SetBottom() { m_dwOption |= DT_BOTTOM; }
  DWORD GetOption() const { return m_dwOption; }

  // At x and y cut toward zero; only the colour of the rest is used.
  void Draw(float x, float y, const RECT* srcRect, unsigned long color, float scaleX,
            float scaleY, float rotationCenterX, float rotationCenterY, float angle) override;
  void Release() override;

 protected:
  CKivText* m_pText;
  std::string m_str;
  DWORD m_dwOption;

 private:
  CKivLayerOwnership m_owner;
};

class CKivBitmapTextLayer : public CKivLayerBase4 {
 public:
  explicit CKivBitmapTextLayer(CKivImage* pImage) : m_pImage(pImage) {}
  void Draw(float x, float y, const RECT* srcRect, unsigned long color, float scaleX,
            float scaleY, float rotationCenterX, float rotationCenterY, float angle) override;

 protected:
  CKivImage* m_pImage;
};

class CKivAnimationLayer : public CKivLayerBase4 {
 public:
  explicit CKivAnimationLayer(CKivImage* pImage) : m_pImage(pImage) {}
  void Draw(float x, float y, const RECT* srcRect, unsigned long color, float scaleX,
            float scaleY, float rotationCenterX, float rotationCenterY, float angle) override;

 protected:
  CKivImage* m_pImage;
};
