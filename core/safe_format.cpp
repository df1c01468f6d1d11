/*
 * Copies and formats text into fixed-size buffers. Text that does not fit is cut at the place
 * Utf8SafeLength finds, so that no UTF-8 character is split.
 */
#include <kiv/core/safe_format.h>

#include <cstdio>
#include <cstring>

namespace kiv::core {

// Only the last sequence is checked. For "aあ" (61 E3 81 82) and length 3, lead stops at 1, only
// two of the three needed bytes are there, and the result is 1.
size_t Utf8SafeLength(const char* text, size_t length) {
  if (length == 0) return 0;
  // Find the start of the last sequence: at most three continuation bytes back.
  size_t lead = length;
  for (int back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    unsigned char c = static_cast<unsigned char>(text[lead]);
    if ((c & 0xC0) != 0x80) break;
  }
  unsigned char c = static_cast<unsigned char>(text[lead]);
  size_t need;
  if (c < 0x80)
    need = 1;
  else if ((c & 0xE0) == 0xC0)
    need = 2;
  else if ((c & 0xF0) == 0xE0)
    need = 3;
  else if ((c & 0xF8) == 0xF0)
    need = 4;
  else
    return length;  // not UTF-8 at all: leave the bytes alone
  return (length - lead < need) ? lead : length;
}

// size must be at least 1, since size - 1 would wrap at 0.
void CopyBounded(char* dst, size_t size, const char* src) {
  size_t n = strnlen(src, size);
  if (n >= size) n = Utf8SafeLength(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace kiv::core

int SafeVsnprintf(char* buffer, int size, const char* format, va_list args) {
  if (size <= 0 || buffer == nullptr) return -1;
  buffer[size - 1] = '\0';
  int full = vsnprintf(buffer, static_cast<size_t>(size), format, args);
  if (full < 0) {
    buffer[0] = '\0';
    return full;
  }
  // full leaves out the terminator: with size 8, 7 bytes fit, while 8 are cut and return -1 with
  // the shortened text kept.
  if (full < size) return full;
  size_t kept = kiv::core::Utf8SafeLength(buffer, static_cast<size_t>(size) - 1);
  buffer[kept] = '\0';
  return -1;
}

int SafeSnprintf(char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = SafeVsnprintf(buffer, size, format, args);
  va_end(args);
  return r;
}
