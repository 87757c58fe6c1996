/*
 * Checks FormatDuration against a table running from zero through nanoseconds and fractional units
 * up to hours, plus negative durations.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "text/duration.h"

namespace planwarden::text {
namespace {

using namespace std::chrono_literals;

// The unit follows the size. Below a microsecond the value prints as whole nanoseconds. From a
// minute up it prints as hours, minutes and seconds, so 3661500ms gives 1h1m1.5s. A negative value
// keeps the same form behind a minus sign.
TEST(FormatDuration, UnitsByMagnitude) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  };
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1500ns, "1.5\xC2\xB5s"},
      {1ms, "1ms"},
      {100ms, "100ms"},
      {250ms, "250ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {30s, "30s"},
      {60s, "1m0s"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {3661500ms, "1h1m1.5s"},
      {-500ns, "-500ns"},
      {-1500ms, "-1.5s"},
      {-90s, "-1m30s"},
  };
  // The raw nanosecond count is printed on failure so the failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count() << "ns";
}

}  // namespace
}  // namespace planwarden::text
