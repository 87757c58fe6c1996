#include "text/duration.h"

#include <cstdint>

#include "text/number.h"

namespace planwarden::text {

// Formats a signed nanosecond count, switching from ns to µs, ms, and then an h/m/s form.
std::string FormatDuration(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  if (ns == 0) return "0s";
  auto scaled = [&](double unit, const char* suffix) {
    // Divides the signed value, so the sign comes out of FormatNumberPlain.
    return FormatNumberPlain(static_cast<double>(ns) / unit) + suffix;
  };
  const int64_t abs_ns = ns < 0 ? -ns : ns;
  if (abs_ns < 1000) return std::to_string(ns) + "ns";
  // The two bytes are the UTF-8 form of the micro sign.
  if (abs_ns < 1000000) return scaled(1e3, "\xC2\xB5s");
  if (abs_ns < 1000000000) return scaled(1e6, "ms");
  // Whole minutes and hours print as "1m0s", "1h0m0s".
  const int64_t total_s = abs_ns / 1000000000;
  const double frac_s = static_cast<double>(abs_ns % 1000000000) / 1e9;
  // 3725.5 s gives h = 1, m = 2 and a seconds part of 5.5, which prints "1h2m5.5s"; 60 s gives
  // "1m0s".
  const int64_t h = total_s / 3600, m = (total_s / 60) % 60;
  std::string out = ns < 0 ? "-" : "";
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += FormatNumberPlain(static_cast<double>(total_s % 60) + frac_s) + "s";
  return out;
}

}  // namespace planwarden::text
