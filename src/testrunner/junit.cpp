/*
 * Renders test results as a JUnit XML report. JUnitXml walks the suites once, summing tests,
 * failures, errors and time per suite and overall, and appendCase writes each testcase. A failing
 * or erroring case carries its detail lines, joined, both as the message attribute and as element
 * text. XmlEscape does all escaping; in attribute mode it also protects tabs and newlines.
 */
#include "testrunner/junit.h"

#include <cstdio>

#include "text/utf8.h"

namespace planwarden::testrunner {

namespace {

// Seconds with three decimals, e.g. 1.23456 becomes "1.235".
std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

// Returns one attribute with a leading space, the value escaped in attribute mode.
std::string attr(std::string_view name, std::string_view value) {
  std::string out = " ";
  out += name;
  out += "=\"";
  out += XmlEscape(value, true);
  out += '"';
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += '\n';
    // A line's leading tab becomes four spaces; later tabs stay.
    if (l.starts_with("\t")) {
      out += "    ";
      out += std::string_view(l).substr(1);
    } else {
      out += l;
    }
  }
  return out;
}

void appendCase(std::string& out, const JUnitCase& c) {
  out += "    <testcase" + attr("name", c.name) + attr("classname", c.classname);
  if (!c.file.empty()) out += attr("file", c.file);
  if (c.line > 0) out += attr("line", std::to_string(c.line));
  out += attr("time", seconds(c.seconds));
  // A passing case is self-closing, with no child element.
  if (!c.failed && !c.error) {
    out += "/>\n";
    return;
  }
  // A case marked both failed and error is written as an error only.
  const char* tag = c.error ? "error" : "failure";
  const std::string text = joined(c.details);
  out += ">\n      <" + std::string(tag) + attr("message", text) + ">" +
         XmlEscape(text) + "</" + tag + ">\n    </testcase>\n";
}

}  // namespace

std::string XmlEscape(std::string_view s, bool attribute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // Non-ASCII bytes are decoded as UTF-8; a byte that starts no valid character becomes
      // U+FFFD, and only that byte is consumed.
      const text::DecodedRune r = text::DecodeRune(s, i);
      if (r.width <= 1) {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no character
        ++i;
      } else if (r.rune == 0xFFFE || r.rune == 0xFFFF) {
        out += r.rune == 0xFFFE ? "\\uFFFE" : "\\uFFFF";
        i += r.width;
      } else {
        out.append(s.substr(i, r.width));
        i += r.width;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\t':
        // In attributes, tab and newline become character references, since XML attribute
        // normalization would turn them into spaces; in element text they stay.
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string JUnitXml(const std::vector<JUnitSuite>& suites) {
  size_t tests = 0, failures = 0, errors = 0;
  double total = 0;
  std::string body;
  for (const JUnitSuite& s : suites) {
    size_t f = 0, e = 0;
    double t = 0;
    for (const JUnitCase& c : s.cases) {
      // A case with error set counts only toward errors, never failures, matching appendCase.
      f += c.failed && !c.error;
      e += c.error;
      t += c.seconds;
    }
    tests += s.cases.size();
    failures += f;
    errors += e;
    total += t;
    body += "  <testsuite" + attr("name", s.name) + attr("tests", std::to_string(s.cases.size())) +
            attr("failures", std::to_string(f)) + attr("errors", std::to_string(e)) +
            attr("time", seconds(t)) + ">\n";
    for (const JUnitCase& c : s.cases) appendCase(body, c);
    body += "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
         attr("name", "planwarden-test") + attr("tests", std::to_string(tests)) +
         attr("failures", std::to_string(failures)) + attr("errors", std::to_string(errors)) +
         attr("time", seconds(total)) + ">\n" + body + "</testsuites>\n";
}

}  // namespace planwarden::testrunner
