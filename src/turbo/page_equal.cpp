// Whether a guest page still holds the words its translation was made from
// (the comparison of turbo_code_verify, made on every new code epoch).
//
// Only equality is asked, so the differences of 256 bytes at a time are
// gathered in one vector and tested once; memcmp tests every vector on its
// own and works out which byte differs first. The widest vectors the host
// has are used, chosen on the first call.
#include <immintrin.h>

#include <cstring>
#include <vector>

#include "turbo/turbo_internal.h"

namespace {

constexpr int PAGE = 4096, STRETCH = 256;
static_assert(PAGE == XFRAME_SNAPSHOT_SIZE, "a snapshot is one page");

// The bits in which 64 (32) bytes at a + at and b + at differ.
__attribute__((target("avx512f"))) inline __m512i diff64(const uint8_t* a, const uint8_t* b,
                                                         int at) {
  return _mm512_xor_si512(_mm512_loadu_si512(a + at), _mm512_loadu_si512(b + at));
}
__attribute__((target("avx2"))) inline __m256i diff32(const uint8_t* a, const uint8_t* b, int at) {
  return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at)));
}

__attribute__((target("avx512f"))) bool equal_avx512(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < PAGE; i += STRETCH) {
    __m512i d = _mm512_or_si512(_mm512_or_si512(diff64(a, b, i), diff64(a, b, i + 64)),
                                _mm512_or_si512(diff64(a, b, i + 128), diff64(a, b, i + 192)));
    if (_mm512_test_epi64_mask(d, d)) return false;
  }
  return true;
}

__attribute__((target("avx2"))) bool equal_avx2(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < PAGE; i += STRETCH) {
    __m256i low = _mm256_or_si256(_mm256_or_si256(diff32(a, b, i), diff32(a, b, i + 32)),
                                  _mm256_or_si256(diff32(a, b, i + 64), diff32(a, b, i + 96)));
    __m256i high = _mm256_or_si256(_mm256_or_si256(diff32(a, b, i + 128), diff32(a, b, i + 160)),
                                   _mm256_or_si256(diff32(a, b, i + 192), diff32(a, b, i + 224)));
    __m256i d = _mm256_or_si256(low, high);
    if (!_mm256_testz_si256(d, d)) return false;
  }
  return true;
}

bool equal_plain(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, PAGE) == 0; }

}  // namespace

std::vector<page_compare> turbo_page_compares() {
  __builtin_cpu_init();
  std::vector<page_compare> compares;
  if (__builtin_cpu_supports("avx512f")) compares.push_back(equal_avx512);
  if (__builtin_cpu_supports("avx2")) compares.push_back(equal_avx2);
  compares.push_back(equal_plain);
  return compares;
}

bool turbo_page_equal(const uint8_t* a, const uint8_t* b) {
  static const page_compare compare = turbo_page_compares()[0];
  return compare(a, b);
}
