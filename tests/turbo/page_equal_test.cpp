// The page comparison that tells whether a translated page still holds the
// words it was translated from: every comparison the host can run finds one
// changed bit wherever it lies in the page, and equal pages equal, at any
// alignment of either page.
#include <gtest/gtest.h>

#include <vector>

#include "turbo/turbo_internal.h"

namespace {

TEST(PageCompare, EveryComparisonFindsOneChangedBitAnywhere) {
  alignas(64) static uint8_t a[4096 + 64], b[4096 + 64];
  std::vector<page_compare> compares = turbo_page_compares();
  ASSERT_FALSE(compares.empty());
  for (size_t c = 0; c < compares.size(); c++)
    for (int skew : {0, 8, 40}) {
      SCOPED_TRACE("comparison " + std::to_string(c) + ", skew " + std::to_string(skew));
      uint8_t *p = a + (skew ? 1 : 0), *q = b + skew;
      for (int i = 0; i < 4096; i++) p[i] = q[i] = (uint8_t)(i * 7 + 1);
      EXPECT_TRUE(compares[c](p, q));
      std::vector<int> missed;
      for (int at = 0; at < 4096; at++) {
        uint8_t bit = (uint8_t)(1u << (at % 8));
        q[at] ^= bit;
        if (compares[c](p, q)) missed.push_back(at);
        q[at] ^= bit;
      }
      EXPECT_TRUE(missed.empty()) << missed.size() << " changed bytes missed, the first at "
                                  << (missed.empty() ? -1 : missed[0]);
      EXPECT_TRUE(compares[c](p, q));
    }
}

}  // namespace
