// Rules for damaged descriptions: a missing file, a missing [FILE] section
// or an empty IMAGE_FILE raise code 0; a missing COLOR_KEY is FF00FF and one
// that is not hexadecimal reads as its leading hexadecimal digits (0: no key);
// a missing [RECT_TABLE] is an empty table. A rectangle that is not four
// comma-separated parts, or a part too large for a coordinate, raises code 2
// with the format message; a part with anything but digits raises code 2
// with the non-numeric message. Rectangles are not checked against the
// picture: a tip outside it draws what the device samples there.
#include <kiv/image/image_tips.h>

#include <kiv/core/exception.h>
#include <kiv/platform/windows.h>

#include "ini_reader.h"

#include <vector>

namespace {

// A coordinate of the table, or false when its digits do not fit in a LONG.
bool ToCoordinate(const std::string& digits, LONG* out) {
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > 0x7FFFFFFF) return false;
  }
  *out = LONG(v);
  return true;
}

bool Exists(const std::string& path) { return _access(path.c_str(), 0) == 0; }

}  // namespace

CKivImageTips::CKivImageTips() = default;

CKivImageTips::~CKivImageTips() = default;

void CKivImageTips::Load(const char* szIniFile) {
  const char* iniFile = szIniFile ? szIniFile : "";
  CKivIniReader reader;
  reader.Open(iniFile);
  std::string imageFile = reader.GetString("FILE::IMAGE_FILE", "");
  if (imageFile.empty())
    RokThrow(0, "CKivImageTips::Load()  [FILE]->IMAGE_FILE が見つからないか空です。");
  D3DCOLOR colorKey = KivHexToUlong(reader.GetString("FILE::COLOR_KEY", "FF00FF"), nullptr);

  std::map<std::string, std::string> table;
  reader.GetSection("RECT_TABLE", table);
  m_rects.clear();
  std::vector<std::string> parts;
  for (const auto& [key, value] : table) {
    if (KivSplit(value.c_str(), ",", parts, KIV_SPLIT_SKIP_EMPTY) != 4)
      RokThrow(2, "CKivImageTips::Load()  フォーマットが不正です。\r\nFile: \"%s\"\r\nKey: %s\r\nValue: %s",
               iniFile, key.c_str(), value.c_str());
    for (const std::string& part : parts)
      if (!KivIsAllDigits(part.c_str()))
        RokThrow(2,
                 "CKivImageTips::Load()  数値以外が含まれています。\r\nFile: \"%s\"\r\nKey: %s\r\nValue: %s",
                 iniFile, key.c_str(), value.c_str());
    LONG v[4];
    for (int i = 0; i < 4; ++i)
      if (!ToCoordinate(parts[size_t(i)], &v[i]))
        RokThrow(2, "CKivImageTips::Load()  フォーマットが不正です。\r\nFile: \"%s\"\r\nKey: %s\r\nValue: %s",
                 iniFile, key.c_str(), value.c_str());
    m_rects[key] = RECT{v[0], v[1], v[2], v[3]};
  }

  // As given (from the current folder), else beside the description as the
  // caller named it.
  std::string path = imageFile;
  if (!Exists(path)) {
    std::string ini = iniFile;
    size_t sep = ini.find_last_of("\\/");
    path = sep == std::string::npos ? std::string() : ini.substr(0, sep + 1) + imageFile;
    if (path.empty() || !Exists(path))
      RokThrow(0, "CKivImageTips::Load() 画像ファイル \"%s\" が見つかりません。", imageFile.c_str());
  }
  m_image.CreateTextureFromFileEx(path.c_str(), 0, 0, 0, colorKey, D3DX_FILTER_NONE,
                                  D3DX_FILTER_NONE);
}

void CKivImageTips::Draw(const char* szTipName, float x, float y, float fScaleX, float fScaleY,
                         D3DCOLOR color) {
  const char* name = szTipName ? szTipName : "";
  auto it = m_rects.find(name);
  if (it == m_rects.end()) RokThrow(3, "CKivImageTips::Draw() %s は不明な矩形テーブルキー名です。", name);
  m_image.Draw(x, y, &it->second, color, fScaleX, fScaleY, 0.0f, 0.0f, 0.0f);
}

int CKivImageTips::GetTipWidth(const char* szTipName) {
  const char* name = szTipName ? szTipName : "";
  auto it = m_rects.find(name);
  if (it == m_rects.end())
    RokThrow(3, "CKivImageTips::GetTipWidth() %s は不明な矩形テーブルキー名です。", name);
  return int(it->second.right - it->second.left);
}

int CKivImageTips::GetTipHeight(const char* szTipName) {
  const char* name = szTipName ? szTipName : "";
  auto it = m_rects.find(name);
  if (it == m_rects.end())
    RokThrow(3, "CKivImageTips::GetTipHeight() %s は不明な矩形テーブルキー名です。", name);
  return int(it->second.bottom - it->second.top);
}
