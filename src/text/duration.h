// Durations as text: "30s", "1.5s", "250ms", "1m30s".
#pragma once

#include <chrono>
#include <string>

namespace planwarden::text {

// Below a second in the largest unit that keeps the value at 1 or more
// ("500ns", "1.5µs", "250ms"); from a second on in hours, minutes and
// seconds, leading zero units left out ("1.5s", "1m0s", "1h0m0s"); zero
// is "0s", a negative duration starts with "-".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace planwarden::text
