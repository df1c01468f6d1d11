// Helpers for the foundation's tests: reading what the debug log appended and
// checking UTF-8.
#pragma once

#include <kiv/core.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace coretest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What was appended to a file since the mark was taken.
class FileMark {
 public:
  explicit FileMark(std::string path) : m_path(std::move(path)), m_size(ReadAll(m_path).size()) {}
  std::string Appended() const {
    std::string all = ReadAll(m_path);
    return all.size() >= m_size ? all.substr(m_size) : all;
  }

 private:
  std::string m_path;
  size_t m_size;
};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The text of an entry line after its time stamp and the two blanks; empty
// optional-like result (false) when the line carries no time stamp.
inline bool SplitEntry(const std::string& line, std::string* rest) {
  static const std::regex stamp("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  ");
  std::smatch m;
  if (!std::regex_search(line, m, stamp)) return false;
  *rest = m.suffix();
  return true;
}

inline bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

inline std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

}  // namespace coretest
