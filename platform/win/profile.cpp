// Profile strings of INI files, read as the platform reads them:
// - section and key names compare without regard to ASCII case, and blanks
//   around names and values are dropped; one pair of matching quotes around
//   a value is removed;
// - a line is split at its first '='; a line whose first character (after
//   blanks) is ';' is a comment; nothing else is a comment, so a ';' inside
//   a value belongs to the value;
// - when a key occurs more than once the first wins; a section that occurs
//   more than once is read as one, in file order;
// - a missing file, section or key gives the default (NULL: empty) without
//   its trailing blanks;
// - results are cut to the buffer, never inside a UTF-8 character.
// Choices of ours: a UTF-8 byte-order mark is skipped, lines may end in
// CR LF or LF, lines without '=' and keys before the first section are not
// seen, and a '[' line without ']' names the section up to the line's end.
#include "kernel_internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace kiv::platform::win {
namespace {

struct Entry {
  std::string section;  // as written, trimmed
  std::string key;      // as written, trimmed
  std::string value;    // trimmed, quotes removed
};

struct Profile {
  std::vector<std::string> sections;  // every section header, in order
  std::vector<Entry> entries;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool Load(const std::string& path, Profile& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  bool inSection = false;
  std::string section;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      inSection = true;
      out.sections.push_back(section);
      continue;
    }
    size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    out.entries.push_back(Entry{section, Trim(line.substr(0, eq)),
                                Unquote(Trim(line.substr(eq + 1)))});
  }
  return true;
}

// Length of the longest prefix of `s` within `limit` bytes that ends on a
// character boundary.
size_t Utf8Cut(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

DWORD CopyValue(const std::string& v, LPSTR out, DWORD size) {
  size_t n = Utf8Cut(v, size - 1);
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

// Names one after another, each ended by NUL, the list by a second NUL. A
// list that does not fit is cut within its last name, as the platform does.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  size_t used = 0;
  for (const std::string& name : names) {
    size_t room = size - 2 - used;  // keeps space for both final NULs
    size_t n = Utf8Cut(name, room);
    std::memcpy(out + used, name.data(), n);
    used += n;
    if (n < name.size() || used == size - 2) {
      out[used] = '\0';
      out[used + 1] = '\0';
      return static_cast<DWORD>(used);
    }
    out[used++] = '\0';
  }
  out[used] = '\0';
  return static_cast<DWORD>(used);
}

void AddOnce(std::vector<std::string>& list, const std::string& name) {
  for (const std::string& n : list)
    if (SameName(n, name)) return;
  list.push_back(name);
}

const std::string* FindValue(const Profile& p, const char* appName, const char* keyName) {
  std::string app = Trim(appName), key = Trim(keyName);
  for (const Entry& e : p.entries)
    if (SameName(e.section, app) && SameName(e.key, key)) return &e.value;
  return nullptr;
}

DWORD Fallback(LPCSTR def, LPSTR out, DWORD size) {
  std::string d = def ? def : "";
  while (!d.empty() && IsBlank(d.back())) d.pop_back();
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyValue(d, out, size);
}

}  // namespace
}  // namespace kiv::platform::win

using namespace kiv::platform::win;

DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue,
                               LPSTR returned, DWORD size, LPCSTR fileName) {
  if (!returned || size == 0) return 0;
  Profile p;
  if (!fileName || !Load(PosixPath(fileName), p)) return Fallback(defaultValue, returned, size);
  SetLastError(ERROR_SUCCESS);
  if (!appName) {
    std::vector<std::string> names;
    for (const std::string& s : p.sections) AddOnce(names, s);
    return CopyList(names, returned, size);
  }
  std::string app = Trim(appName);
  if (!keyName) {
    bool found = false;
    for (const std::string& s : p.sections) found = found || SameName(s, app);
    if (!found) return Fallback(defaultValue, returned, size);
    std::vector<std::string> keys;
    for (const Entry& e : p.entries)
      if (SameName(e.section, app)) AddOnce(keys, e.key);
    return CopyList(keys, returned, size);
  }
  if (const std::string* v = FindValue(p, appName, keyName)) return CopyValue(*v, returned, size);
  return Fallback(defaultValue, returned, size);
}

UINT GetPrivateProfileIntA(LPCSTR appName, LPCSTR keyName, INT defaultValue, LPCSTR fileName) {
  Profile p;
  const std::string* value = nullptr;
  if (appName && keyName && fileName && Load(PosixPath(fileName), p))
    value = FindValue(p, appName, keyName);
  if (!value) return static_cast<UINT>(defaultValue);
  // Leading decimal digits with an optional sign; anything else reads as 0.
  const char* s = value->c_str();
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10u + static_cast<uint32_t>(*s++ - '0');
  return negative ? 0u - v : v;
}
