// GDI font objects: a handle carries a copy of the logical font; the faces
// themselves are chosen and loaded by the engine when text is drawn.
#include <kiv/platform/wingdi_font.h>

#include "faults_internal.h"
#include "platform/gdi/face_match.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct FontObject {
  LOGFONTA lf;
};

std::mutex& HandleMutex() {
  static std::mutex m;
  return m;
}

// Allocated once and never freed, so no destructor runs on the map at exit while other static
// objects may still delete fonts. Hold HandleMutex() for as long as the reference, or an entry
// found through it, is in use.
std::unordered_map<void*, std::unique_ptr<FontObject>>& Handles() {
  static auto* handles = new std::unordered_map<void*, std::unique_ptr<FontObject>>();
  return *handles;
}

}  // namespace

// The handle is the address of the stored copy, which the map owns until DeleteObject erases it.
HFONT CreateFontIndirectA(const LOGFONTA* lplf) {
  if (!lplf) return nullptr;
  if (kiv::platform::TakeFault("CreateFontA")) return nullptr;
  auto obj = std::make_unique<FontObject>();
  obj->lf = *lplf;
  // A caller may fill the whole name array without a terminator, so the last byte is forced to
  // zero.
  obj->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  void* key = obj.get();
  std::lock_guard<std::mutex> lock(HandleMutex());
  Handles().emplace(key, std::move(obj));
  return static_cast<HFONT>(key);
}

HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                  DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                  DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                  DWORD iPitchAndFamily, LPCSTR pszFaceName) {
  LOGFONTA lf{};
  lf.lfHeight = cHeight;
  lf.lfWidth = cWidth;
  lf.lfEscapement = cEscapement;
  lf.lfOrientation = cOrientation;
  lf.lfWeight = cWeight;
  lf.lfItalic = BYTE(bItalic);
  lf.lfUnderline = BYTE(bUnderline);
  lf.lfStrikeOut = BYTE(bStrikeOut);
  lf.lfCharSet = BYTE(iCharSet);
  lf.lfOutPrecision = BYTE(iOutPrecision);
  lf.lfClipPrecision = BYTE(iClipPrecision);
  lf.lfQuality = BYTE(iQuality);
  lf.lfPitchAndFamily = BYTE(iPitchAndFamily);
  if (pszFaceName) {
    // A face name longer than the record holds is cut, never in the middle
    // of a UTF-8 character.
    size_t n = strnlen(pszFaceName, LF_FACESIZE);
    // n reaches LF_FACESIZE only when no terminator was found. After the cut, pszFaceName[n] is
    // the first byte dropped: with a size of 32 and a three-byte character at bytes 30 to 32, byte
    // 31 is a continuation byte, so n steps back to 30 and the whole character goes.
    if (n > LF_FACESIZE - 1) {
      n = LF_FACESIZE - 1;
      while (n > 0 && (static_cast<unsigned char>(pszFaceName[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(lf.lfFaceName, pszFaceName, n);
  }
  return CreateFontIndirectA(&lf);
}

BOOL DeleteObject(HGDIOBJ ho) {
  if (!ho) return FALSE;
  std::lock_guard<std::mutex> lock(HandleMutex());
  return Handles().erase(ho) ? TRUE : FALSE;
}

// A null buffer asks for the size needed, whatever c is; an unknown handle or a short buffer gives
// 0. The copy is made under the lock, so DeleteObject cannot free the record meanwhile.
int GetObjectA(HANDLE h, int c, LPVOID pv) {
  std::lock_guard<std::mutex> lock(HandleMutex());
  auto it = Handles().find(h);
  if (it == Handles().end()) return 0;
  if (!pv) return int(sizeof(LOGFONTA));
  if (c < int(sizeof(LOGFONTA))) return 0;
  std::memcpy(pv, &it->second->lf, sizeof(LOGFONTA));
  return int(sizeof(LOGFONTA));
}

DWORD GetObjectType(HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(HandleMutex());
  return Handles().count(h) ? OBJ_FONT : 0;
}

int AddFontResourceExA(LPCSTR name, DWORD, PVOID) { return kiv::platform::gdi::RegisterFontFile(name); }

BOOL RemoveFontResourceExA(LPCSTR name, DWORD, PVOID) {
  return kiv::platform::gdi::UnregisterFontFile(name) ? TRUE : FALSE;
}
