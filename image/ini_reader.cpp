#include "ini_reader.h"

#include <kiv/platform/windows.h>

#include <cstring>

namespace {

// Length of the longest prefix of s within limit bytes that does not end
// inside a UTF-8 character.
size_t CutLength(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string Cut(const std::string& s, size_t limit) { return s.substr(0, CutLength(s, limit)); }

std::string ExecutableDir() {
  // Grown until the whole path fits: a cut path would name another folder.
  std::vector<char> buf(264);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) break;
    if (buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  std::string exe(buf.data());
  size_t sep = exe.find_last_of("\\/");
  return sep == std::string::npos ? std::string() : exe.substr(0, sep);
}

// A file read through its handle a block at a time, closed with the reader.
class FileBytes {
 public:
  explicit FileBytes(const std::string& path)
      : m_file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~FileBytes() {
    if (IsOpen()) CloseHandle(m_file);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  // The next byte, or -1 at the end of the file (or when reading fails).
  int Next() {
    if (m_at == m_size && !Fill()) return -1;
    return static_cast<unsigned char>(m_buf[m_at++]);
  }
  // Skips a UTF-8 mark at the start of the file.
  void SkipMark() {
    if (m_at == 0 && m_size == 0) Fill();
    if (m_at == 0 && m_size >= 3 && std::memcmp(m_buf, "\xEF\xBB\xBF", 3) == 0) m_at = 3;
  }

 private:
  bool Fill() {
    DWORD got = 0;
    if (!ReadFile(m_file, m_buf, sizeof m_buf, &got, nullptr) || got == 0) return false;
    m_at = 0;
    m_size = got;
    return true;
  }

  HANDLE m_file;
  char m_buf[4096];
  size_t m_at = 0, m_size = 0;
};

// One line of at most kKivIniMaxLine bytes, without its line end; the rest of
// an overlong line is skipped, not read as a line of its own. False at the
// end of the file.
bool ReadLine(FileBytes& in, std::string& line) {
  line.clear();
  bool any = false;
  bool overlong = false;
  for (int c = in.Next(); c >= 0; c = in.Next()) {
    any = true;
    if (c == '\n') break;
    // One byte past the limit is kept, so that a CR there can still go.
    if (line.size() <= kKivIniMaxLine) line.push_back(char(c));
    else overlong = true;
  }
  if (!any) return false;
  if (!overlong)
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // Text ends at a NUL, as it does for every reader of C strings.
  size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
  line.resize(CutLength(line, kKivIniMaxLine));
  return true;
}

}  // namespace

void CKivIniReader::Open(const char* szFile) {
  std::string name = szFile ? szFile : "";
  m_cache.clear();
  if (name.find(':') != std::string::npos || (!name.empty() && name[0] == '/')) {
    m_path = name;
    return;
  }
  std::string dir = ExecutableDir();
  m_path = dir.empty() ? std::string() : dir + "\\" + name;
}

const char* CKivIniReader::GetString(const char* szSectionKey, const char* szDefault) {
  std::string text = szSectionKey ? szSectionKey : "";
  auto cached = m_cache.find(text);
  if (cached != m_cache.end()) return cached->second.c_str();
  size_t colons = text.find("::");
  std::string section = Cut(colons == std::string::npos ? text : text.substr(0, colons), 255);
  std::string key = Cut(colons == std::string::npos ? text : text.substr(colons + 2), 127);
  char value[1024] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), szDefault ? szDefault : "", value,
                           sizeof value, m_path.c_str());
  return m_cache.emplace(text, value).first->second.c_str();
}

bool CKivIniReader::GetSection(const char* szSection, std::map<std::string, std::string>& out) {
  if (m_path.empty()) return false;
  out.clear();
  FileBytes in(m_path);
  if (!in.IsOpen()) return false;
  // A UTF-8 mark before the first line, as an editor may save it, would hide
  // a section named on that line.
  in.SkipMark();
  const std::string header = std::string("[") + (szSection ? szSection : "") + "]";
  bool wanted = false;
  std::string line;
  std::vector<std::string> parts;
  while (ReadLine(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      wanted = line == header;
      continue;
    }
    if (!wanted) continue;
    parts.clear();
    if (KivMatch(line.c_str(), "%=%", parts) == 2) out[parts[0]] = parts[1];
  }
  return true;
}

int KivSplit(const char* text, const char* sep, std::vector<std::string>& out, unsigned flags) {
  out.clear();
  if (!text || !*text) return 0;
  const char cut = sep ? sep[0] : '\0';
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p == '\0' || (cut != '\0' && *p == cut)) {
      if (p != start || !(flags & KIV_SPLIT_SKIP_EMPTY)) out.emplace_back(start, p);
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  return int(out.size());
}

int KivMatch(const char* text, const char* pattern, std::vector<std::string>& out) {
  if (!text || !pattern) return -1;
  std::vector<std::string> captures;
  const char* t = text;
  const char* p = pattern;
  while (*p) {
    if (p[0] == '%' && p[1] == '%') {
      if (*t != '%') return -1;
      ++t;
      p += 2;
    } else if (p[0] == '%') {
      ++p;
      // The character that ends the capture: the next one of the pattern.
      const char* end;
      if (*p == '\0') {
        end = t + std::strlen(t);
      } else {
        char stop = *p;  // "%%" after a capture stops at a literal '%'
        end = std::strchr(t, stop);
        if (!end) return -1;
      }
      captures.emplace_back(t, end);
      t = end;
    } else {
      if (*t != *p) return -1;
      ++t;
      ++p;
    }
  }
  if (*t != '\0') return -1;
  out.insert(out.end(), captures.begin(), captures.end());
  return int(captures.size());
}

int KivIsAllDigits(const char* text) {
  if (!text) return 1;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return 0;
  return 1;
}

uint32_t KivHexToUlong(const char* text, char* pOk) {
  if (pOk) *pOk = 0;
  if (!text || !*text) return 0;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2]) >= 0) p += 2;
  if (digit(*p) < 0) return 0;  // nothing converted
  uint64_t value = 0;
  bool range = false;
  for (; digit(*p) >= 0; ++p) {
    value = value * 16 + uint64_t(digit(*p));
    if (value > 0xFFFFFFFFull) {
      range = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (pOk) *pOk = (*p == '\0' && !range) ? 1 : 0;
  if (range) return 0xFFFFFFFFu;
  return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

void KivTrimRight(const char* src, char* dst, size_t dstSize, const char* trimChars) {
  if (!dst || dstSize == 0) return;
  std::string s = Cut(src ? src : "", dstSize - 1);
  const char* trim = trimChars ? trimChars : "";
  while (!s.empty() && s.back() != '\0' && std::strchr(trim, s.back())) s.pop_back();
  std::memcpy(dst, s.c_str(), s.size() + 1);
}
