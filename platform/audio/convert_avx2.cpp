// The resampler's filter with AVX2 and FMA: built with those instructions on
// its own and entered only after the processor said it has them.
#include "platform/audio/convert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kiv::platform::audio {

void ResampleRunAvx2(const float* kernel, const float* in, size_t& base, uint64_t& phase,
                     uint32_t phases, uint64_t stepWhole, uint64_t stepPhase, float* out, int n) {
  constexpr int kTaps = 32;
  for (int k = 0; k < n; ++k) {
    const float* row = kernel + size_t(phase) * kTaps * 2;
    const float* x = in + (base - (kTaps / 2 - 1)) * 2;
    // 64 floats (32 taps, each for left and right) in four independent sums.
    __m256 a0 = _mm256_mul_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(row));
    __m256 a1 = _mm256_mul_ps(_mm256_loadu_ps(x + 8), _mm256_loadu_ps(row + 8));
    __m256 a2 = _mm256_mul_ps(_mm256_loadu_ps(x + 16), _mm256_loadu_ps(row + 16));
    __m256 a3 = _mm256_mul_ps(_mm256_loadu_ps(x + 24), _mm256_loadu_ps(row + 24));
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + 32), _mm256_loadu_ps(row + 32), a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + 40), _mm256_loadu_ps(row + 40), a1);
    a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + 48), _mm256_loadu_ps(row + 48), a2);
    a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + 56), _mm256_loadu_ps(row + 56), a3);
    __m256 acc = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
    __m128 half = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));  // lanes 0, 1: left, right
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * k), pair);
    base += size_t(stepWhole);
    phase += stepPhase;
    if (phase >= phases) {
      phase -= phases;
      ++base;
    }
  }
}

}  // namespace kiv::platform::audio
#endif
