#include <kiv/core/debug_log.h>
#include <kiv/core/safe_format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

// The file shared by a log and its copies; closing it closes it for all.
struct CRokDebugLog::Stream {
  std::mutex mutex;
  FILE* fp = nullptr;
  ~Stream() {
    if (fp) fclose(fp);
  }
};

namespace {

constexpr size_t kComposedMax = 2047;  // longest composed entry format
constexpr int kIndentMax = 255;

// Length of the longest prefix of `format` within `limit` bytes that neither
// splits a conversion nor a UTF-8 character.
size_t CutFormat(const char* format, size_t limit) {
  size_t len = std::strlen(format);
  if (len <= limit) return len;
  size_t cut = kiv::core::Utf8SafeLength(format, limit);
  for (size_t i = 0; i < cut;) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < len && std::strchr("-+ #0123456789.*'hlLqjzt", format[j])) ++j;
    if (j >= cut) return i;
    i = j + 1;
  }
  return cut;
}

void LocalNow(int* h, int* m, int* s, int* ms) {
  // localtime looks at the zone file again on every call (a file system
  // look-up per entry): its answer is kept for the second it was asked for.
  static std::mutex clockMutex;
  static std::time_t cachedSecond = -1;
  static int cachedH = 0, cachedM = 0, cachedS = 0;
  auto now = std::chrono::system_clock::now();
  auto sinceEpoch = now.time_since_epoch();
  *ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::lock_guard<std::mutex> lock(clockMutex);
  if (t != cachedSecond) {
    const std::tm* tm = std::localtime(&t);  // one result buffer: under the lock
    cachedH = tm ? tm->tm_hour : 0;
    cachedM = tm ? tm->tm_min : 0;
    cachedS = tm ? tm->tm_sec : 0;
    cachedSecond = t;
  }
  *h = cachedH;
  *m = cachedM;
  *s = cachedS;
}

}  // namespace

namespace kiv::core {
void FormatLogTime(char* out, int hour, int minute, int second, int millisecond) {
  std::snprintf(out, 13, "%02u:%02u:%02u.%03u", static_cast<unsigned>(hour) % 100u,
                static_cast<unsigned>(minute) % 100u, static_cast<unsigned>(second) % 100u,
                static_cast<unsigned>(millisecond) % 1000u);
}
}  // namespace kiv::core

CRokDebugLog::CRokDebugLog() : m_nIndent(0) {}

CRokDebugLog::CRokDebugLog(const CRokDebugLog& other) {
  std::lock_guard<std::mutex> lock(other.m_mutex);
  m_fp = other.m_fp;
  m_nIndent = other.m_nIndent;
}

CRokDebugLog& CRokDebugLog::operator=(const CRokDebugLog& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(m_mutex, other.m_mutex);
  m_fp = other.m_fp;
  m_nIndent = other.m_nIndent;
  return *this;
}

CRokDebugLog::~CRokDebugLog() { Close(); }

void CRokDebugLog::Open(const char* path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fp.reset();  // a stream no copy shares any more is closed here
  if (!path) return;
  FILE* fp = std::fopen(path, "w");
  if (!fp) return;
  m_fp = std::make_shared<Stream>();
  m_fp->fp = fp;
}

void CRokDebugLog::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_fp) return;
  {
    std::lock_guard<std::mutex> streamLock(m_fp->mutex);
    if (m_fp->fp) std::fclose(m_fp->fp);
    m_fp->fp = nullptr;
  }
  m_fp.reset();
}

bool CRokDebugLog::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_fp) return false;
  std::lock_guard<std::mutex> streamLock(m_fp->mutex);
  return m_fp->fp != nullptr;
}

int CRokDebugLog::GetIndent() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nIndent;
}

void CRokDebugLog::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

void CRokDebugLog::VPrint(const char* format, va_list args) {
  if (!format) format = "";
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_fp) return;
  std::lock_guard<std::mutex> streamLock(m_fp->mutex);
  if (!m_fp->fp) return;

  if (format[0] == '-') m_nIndent -= 2;
  std::string indent;
  if (m_nIndent < 0)
    indent = "<<Indent Error!!>>";
  else
    indent.assign(static_cast<size_t>(m_nIndent < kIndentMax ? m_nIndent : kIndentMax), ' ');
  if (format[0] == '+') m_nIndent += 2;

  int h, m, s, ms;
  LocalNow(&h, &m, &s, &ms);
  char time[16];
  kiv::core::FormatLogTime(time, h, m, s, ms);

  // The caller's format is cut before the line feed, so that an entry of any
  // length still ends its line.
  std::string composed = std::string(time) + "  " + indent;
  size_t room = composed.size() + 1 < kComposedMax ? kComposedMax - composed.size() - 1 : 0;
  composed.append(format, CutFormat(format, room));
  composed += '\n';

  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, composed.c_str(), measure);
  va_end(measure);
  if (n < 0) return;
  std::string entry(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(entry.data(), entry.size(), composed.c_str(), args);
  entry.resize(static_cast<size_t>(n));
  // One write per entry keeps entries of different threads apart.
  std::fwrite(entry.data(), 1, entry.size(), m_fp->fp);
  std::fflush(m_fp->fp);
}

namespace KivManager {
void EnableDebugLog() { g_debugLog.Open("KivDebugLog.log"); }
void DisableDebugLog() { g_debugLog.Close(); }
}  // namespace KivManager
