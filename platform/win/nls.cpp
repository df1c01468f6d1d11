// The ANSI code page of this platform is UTF-8; wide characters are code points.
#include <kiv/platform/winnls.h>

#include <cstring>
#include <string>

namespace {

// Decodes one UTF-8 sequence; false on a malformed one.
bool DecodeUtf8(const unsigned char*& p, const unsigned char* end, char32_t& cp) {
  // At least one byte is consumed even on failure, which keeps the caller's loop moving. The
  // caller ensures p < end.
  unsigned char b = *p++;
  int more;
  if (b < 0x80) {
    cp = b;
    return true;
  }
  // The lead byte gives the top bits and the number of bytes to follow. E2 82 AC starts as 2 with
  // two more, becomes 0x82, then 0x20AC.
  if ((b & 0xE0) == 0xC0) cp = b & 0x1F, more = 1;
  else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, more = 2;
  else if ((b & 0xF8) == 0xF0) cp = b & 0x07, more = 3;
  else return false;
  for (int i = 0; i < more; ++i) {
    // The offending byte is not consumed: C3 41 fails on C3, and 41 is then decoded as "A".
    if (p >= end || (*p & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (*p++ & 0x3F);
  }
  static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 decodes to 0,
  // below the two-byte minimum of 0x80.
  return cp >= kMin[more] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte,
                        LPWSTR wide, int cchWideChar) {
  if ((codePage != CP_ACP && codePage != CP_UTF8) || !multiByte || cbMultiByte == 0 ||
      cchWideChar < 0)
    return 0;
  // A negative length takes in the terminating NUL, which is then converted and counted as well.
  size_t n = cbMultiByte < 0 ? std::strlen(multiByte) + 1 : size_t(cbMultiByte);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(multiByte);
  const unsigned char* end = p + n;
  int count = 0;
  while (p < end) {
    char32_t cp;
    if (!DecodeUtf8(p, end, cp)) {
      if (flags & MB_ERR_INVALID_CHARS) return 0;
      cp = 0xFFFD;
    }
    // With a size of 0 the text is only measured and `wide` is not touched.
    if (cchWideChar > 0) {
      // Characters that did fit have already been written when this fails.
      if (count >= cchWideChar) return 0;
      wide[count] = WCHAR(cp);
    }
    ++count;
  }
  return count;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR, BOOL* usedDefaultChar) {
  if ((codePage != CP_ACP && codePage != CP_UTF8) || !wide || cchWideChar == 0 || cbMultiByte < 0)
    return 0;
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  size_t n = 0;
  if (cchWideChar < 0) {
    while (wide[n]) ++n;
    ++n;
  } else {
    n = size_t(cchWideChar);
  }
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = char32_t(wide[i]);
    // The replacement is not reported: `usedDefaultChar` stays FALSE.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    EncodeUtf8(cp, out);
  }
  if (cbMultiByte == 0) return int(out.size());
  // Checked before copying, so a buffer that is too small is left unchanged.
  if (out.size() > size_t(cbMultiByte)) return 0;
  std::memcpy(multiByte, out.data(), out.size());
  return int(out.size());
}
