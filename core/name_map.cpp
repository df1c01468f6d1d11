#include <kiv/core/name_map.h>

namespace kiv::core {

bool IsSingleNameFormat(const char* format) {
  int names = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (*p != 's') return false;
    ++names;
  }
  return names == 1;
}

void ThrowNameError(const char* format, const char* name) {
  // A replaced message with the wrong conversions must not read stray values.
  if (IsSingleNameFormat(format)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    RokThrow(0, format, name);
#pragma GCC diagnostic pop
  }
  RokThrow(0, "%s", format);
}

}  // namespace kiv::core
