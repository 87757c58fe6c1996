// Build settings and the texts made from them: the version line, the short
// version, the build time as printed, and the banner block.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace planwarden::cli {

// Fixed when the executable is built (CMake cache variables of the same names).
struct BuildInfo {
  std::string version;     // Version
  std::string commit;      // Commit
  std::string build_time;  // BuildTime, RFC 3339
};

// An RFC 3339 time ("2026-04-01T09:27:13Z", "...13.5+02:00") as
// "2026-04-01 09:27 UTC": the zone's abbreviation when the offset is the local
// zone's at that time ("UTC" for "Z"), else the offset as "+0200". A text
// that does not parse prints as the zero time, "0001-01-01 00:00 UTC".
std::string formatBuildTime(std::string_view rfc3339);

// "PlanWarden <version> (<first 7 bytes of commit>) <build time>"
std::string getVersionString(const BuildInfo& info);
// "<version> <build time>"
std::string getShortVersionString(const BuildInfo& info);
// The version line and a newline.
void printVersion(std::ostream& out, const BuildInfo& info);

// Five lines of the name in large letters, an empty line, the tag line, a
// rule, a contact line and "  Version: <short version>", without a final
// line break.
std::string bannerBlock(const BuildInfo& info);

}  // namespace planwarden::cli
