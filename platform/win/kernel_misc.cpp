// Local time and file existence.
#include "kernel_internal.h"

#include <ctime>

#include <unistd.h>

using namespace kiv::platform::win;

// Answers local time and file access queries through the POSIX calls, turning their results into
// the Windows forms.
void GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  // A leap second can come as 60, which SYSTEMTIME's range of 0 to 59 lacks.
  st->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

int _access(const char* path, int mode) {
  if (!path) return -1;
  // Mode 0 asks for existence only, 6 for both reading and writing; other bits are ignored.
  int how = F_OK;
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return access(PosixPath(path).c_str(), how) == 0 ? 0 : -1;
}
