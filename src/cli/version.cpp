/*
 * Renders build information as text, and the build time is the involved part. formatBuildTime
 * parses a strict RFC 3339 string into a WallTime. It converts that to a Unix instant with
 * daysFromCivil so that it can ask the C library for the local zone's abbreviation at that moment,
 * falling back to a numeric offset. The version, short-version, print and banner functions only
 * concatenate these pieces.
 */
#include "cli/version.h"

#include <ctime>
#include <optional>

namespace planwarden::cli {

namespace {

// Calendar fields exactly as written, before any zone conversion; zulu and offset_seconds record
// the zone suffix.
struct WallTime {
  int year, month, day, hour, minute, second;
  bool zulu;           // given with "Z"
  int offset_seconds;  // east of UTC
};

// Parses digits s[pos, pos+n) into a number within [lo, hi].
std::optional<int> digits(std::string_view s, size_t pos, size_t n, int lo, int hi) {
  // A field that would run past the end fails instead of being read, so a truncated string simply
  // does not parse.
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool at(std::string_view s, size_t pos, char c) { return pos < s.size() && s[pos] == c; }

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"
std::optional<WallTime> parseRFC3339(std::string_view s) {
  auto year = digits(s, 0, 4, 0, 9999);
  auto month = digits(s, 5, 2, 1, 12);
  if (!year || !month) return std::nullopt;
  // The day bound depends on year and month, so "2023-02-29" fails and "2024-02-29" passes.
  auto day = digits(s, 8, 2, 1, daysInMonth(*year, *month));
  auto hour = digits(s, 11, 2, 0, 23);
  auto minute = digits(s, 14, 2, 0, 59);
  auto second = digits(s, 17, 2, 0, 59);
  if (!day || !hour || !minute || !second || !at(s, 4, '-') || !at(s, 7, '-') || !at(s, 10, 'T') ||
      !at(s, 13, ':') || !at(s, 16, ':')) {
    return std::nullopt;
  }
  size_t pos = 19;
  // The fraction needs at least one digit and is skipped without rounding the seconds.
  if (at(s, pos, '.') && digits(s, pos + 1, 1, 0, 9)) {
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  }
  WallTime t{*year, *month, *day, *hour, *minute, *second, false, 0};
  std::string_view zone = s.substr(pos);
  if (zone == "Z") {
    t.zulu = true;
    return t;
  }
  // Only "+HH:MM" or "-HH:MM" of exactly six bytes is accepted; "+0200" and a lower-case "z" both
  // fail.
  auto oh = digits(zone, 1, 2, 0, 23);
  auto om = digits(zone, 4, 2, 0, 59);
  if (zone.size() != 6 || !oh || !om || !(zone[0] == '+' || zone[0] == '-') || zone[3] != ':') {
    return std::nullopt;
  }
  // Example: "-05:30" gives -(5*3600 + 30*60) = -19800 seconds.
  t.offset_seconds = (zone[0] == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
  return t;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(int y, int m, int d) {
  // January and February count as the last months of the previous year, so a year starts in March
  // and its leap day falls at its end.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 +
  // 135080 = 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

std::string pad(int v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

std::string zoneName(const WallTime& t) {
  if (t.zulu) return "UTC";
  // Subtracting the offset from the written wall time gives the UTC instant; for example, 09:27 at
  // +02:00 becomes 07:27 UTC.
  const long long instant =
      (daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second) -
      t.offset_seconds;
  std::time_t tt = static_cast<std::time_t>(instant);
  std::tm local{};
  // The abbreviation is used only if the local zone had this very offset at that instant;
  // otherwise it would name a different offset.
  if (localtime_r(&tt, &local) != nullptr && local.tm_gmtoff == t.offset_seconds &&
      local.tm_zone != nullptr && local.tm_zone[0] != '\0') {
    return local.tm_zone;
  }
  // Example: an offset of -19800 is 330 minutes, printed as "-0530".
  const int minutes = (t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds) / 60;
  std::string out(1, t.offset_seconds < 0 ? '-' : '+');
  out += pad(minutes / 60, 2);
  out += pad(minutes % 60, 2);
  return out;
}

constexpr std::string_view kArt =
    "###  #    ##  #  # #   #  ##  ###  ###  ### #  #\n"
    "#  # #   #  # ## # #   # #  # #  # #  # #   ## #\n"
    "###  #   #### # ## # # # #### ###  #  # ##  # ##\n"
    "#    #   #  # #  # ## ## #  # # #  #  # #   #  #\n"
    "#    ### #  # #  # #   # #  # #  # ###  ### #  #\n";

}  // namespace

std::string formatBuildTime(std::string_view rfc3339) {
  std::optional<WallTime> t = parseRFC3339(rfc3339);
  // Any parse failure gives the fixed zero time instead of an error.
  if (!t) return "0001-01-01 00:00 UTC";
  return pad(t->year, 4) + "-" + pad(t->month, 2) + "-" + pad(t->day, 2) + " " + pad(t->hour, 2) +
         ":" + pad(t->minute, 2) + " " + zoneName(*t);
}

std::string getVersionString(const BuildInfo& info) {
  // substr(0, 7) also accepts a commit shorter than seven bytes and returns it whole.
  return "PlanWarden " + info.version + " (" + info.commit.substr(0, 7) + ") " +
         formatBuildTime(info.build_time);
}

std::string getShortVersionString(const BuildInfo& info) {
  return info.version + " " + formatBuildTime(info.build_time);
}

void printVersion(std::ostream& out, const BuildInfo& info) {
  out << getVersionString(info) << "\n";
}

std::string bannerBlock(const BuildInfo& info) {
  std::string out(kArt);
  out += "\n";
  out += "  Policy Enforcement for Terraform\n";
  out += "  " + std::string(46, '-') + "\n";
  out += "  Maintained by the PlanWarden developers <maintainers@planwarden.example>\n";
  out += "  Version: " + getShortVersionString(info);
  return out;
}

}  // namespace planwarden::cli
