// Bounded formatting shared by the library: never overruns, always
// terminated, and a cut text never ends in half a UTF-8 character.
#pragma once

#include <kiv/core/exception.h>

#include <cstdarg>
#include <cstddef>

// With size 0 nothing is written and -1 returned. Otherwise at most size - 1
// bytes are formatted; the result is the length written, or -1 when the text
// was cut.
int SafeSnprintf(char* buffer, int size, const char* format, ...) KIV_PRINTF_LIKE(3, 4);
int SafeVsnprintf(char* buffer, int size, const char* format, va_list args)
    KIV_PRINTF_LIKE(3, 0);

namespace kiv::core {

// Length of the longest prefix of text[0, length) that does not end inside a
// UTF-8 sequence.
size_t Utf8SafeLength(const char* text, size_t length);

// Copies at most size - 1 bytes of `src` into `dst` (cut on a character
// boundary) and terminates it. size must be at least 1.
void CopyBounded(char* dst, size_t size, const char* src);

}  // namespace kiv::core
