// The reader of sprite-sheet descriptions and the text helpers it and the
// sheet share. Single values come from the platform's profile strings (with
// its rules for names, blanks and quotes); whole sections come from a line
// parser of our own, which keeps keys and values exactly as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CKivIniReader {
 public:
  // A name with a drive letter, or an absolute path here, is used as it is;
  // any other is taken relative to the executable's folder. Values read
  // earlier are forgotten; the file is not opened here.
  void Open(const char* szFile);
  // szSectionKey is "SECTION::KEY"; without "::" it is both. The text stays
  // valid as long as the reader.
  const char* GetString(const char* szSectionKey, const char* szDefault);
  // Every key=value line of the section, a later key replacing an earlier
  // one. False when the file cannot be read.
  bool GetSection(const char* szSection, std::map<std::string, std::string>& out);

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  std::map<std::string, std::string> m_cache;
};

// The longest line a description may have; what follows on that line is
// dropped, never read as a line of its own.
constexpr size_t kKivIniMaxLine = 1023;

// Pieces of text between occurrences of sep[0]; flag 2 leaves empty pieces
// out. An empty text has no pieces. Returns the count.
constexpr unsigned KIV_SPLIT_SKIP_EMPTY = 2;
int KivSplit(const char* text, const char* sep, std::vector<std::string>& out, unsigned flags);
// '%' captures up to the next pattern character (or to the end), "%%" is a
// literal '%', any other character matches itself. Appends the captures and
// returns their count, or -1 (nothing appended) when the text does not match.
int KivMatch(const char* text, const char* pattern, std::vector<std::string>& out);
// 1 when every character is 0-9 (also for an empty text).
int KivIsAllDigits(const char* text);
// Base 16 as strtoul reads it, with the platform's 32-bit unsigned long: a
// value past 0xFFFFFFFF reads as 0xFFFFFFFF. *pOk is 1 only when the whole
// text was digits of one value in range.
uint32_t KivHexToUlong(const char* text, char* pOk);
// Copies src into dst (dstSize bytes, always terminated, never cut inside a
// UTF-8 character), then drops from the end every character in trimChars.
void KivTrimRight(const char* src, char* dst, size_t dstSize, const char* trimChars);
