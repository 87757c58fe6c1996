/*
 * Splits a command's words into flag settings and positional arguments. ParseFlags walks the words
 * once and hands each flag word to parseLong or parseShortGroup. Each sets the matched Flag and
 * returns the index after the words it consumed, so a value taken from the following word is
 * skipped by the main loop. The first error stops the walk, and flags already set keep their
 * values.
 */
#include "cli/parse_flags.h"

#include <string_view>

#include "text/quote.h"

namespace planwarden::cli {

using types::MakeError;
using types::Result;
using types::Unexpected;

namespace {

// Parses the flag word at words[i]; returns the index of the next word to read.
Result<size_t> parseLong(Command& cmd, const std::vector<std::string>& words, size_t i) {
  const std::string& word = words[i];
  std::string_view name = std::string_view(word).substr(2);
  // Rejects words such as "---x" and "--=v". A bare "--" never reaches here because ParseFlags
  // handles it first.
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Unexpected(MakeError("bad flag syntax: " + word));
  }
  const size_t eq = name.find('=');
  Flag* flag = cmd.FindFlag(name.substr(0, eq));
  if (flag == nullptr) {
    return Unexpected(MakeError("unknown flag: --" + std::string(name.substr(0, eq))));
  }
  std::string_view value;
  if (eq != std::string_view::npos) {
    value = name.substr(eq + 1);
  } else if (!flag->TakesValue()) {
    // A boolean flag without "=" becomes "true" and never consumes the next word.
    value = "true";
  } else if (i + 1 < words.size()) {
    // Example: with ["--dir", "d", "x"] and i=0, dir is set to "d" and 2 is returned, so "x" is
    // read next.
    value = words[++i];
  } else {
    return Unexpected(MakeError("flag needs an argument: " + word));
  }
  if (auto set = flag->Set(value); !set) return Unexpected(set.error());
  return i + 1;
}

Result<size_t> parseShortGroup(Command& cmd, const std::vector<std::string>& words, size_t i) {
  std::string_view group = std::string_view(words[i]).substr(1);
  while (!group.empty()) {
    const char c = group[0];
    Flag* flag = cmd.FindShorthand(c);
    if (flag == nullptr) {
      return Unexpected(
          MakeError("unknown shorthand flag: " + text::QuoteRune(static_cast<unsigned char>(c)) +
                    " in -" + std::string(group)));
    }
    std::string_view value;
    std::string_view rest = group.substr(1);
    // "-d=false" sets d to "false". The group "d=" is only two bytes, so its "=" is not split off
    // here and is handled like any other character.
    if (group.size() > 2 && group[1] == '=') {
      value = group.substr(2);
      rest = {};
    } else if (!flag->TakesValue()) {
      // A boolean shorthand consumes only its own letter and the loop moves on, so "-dh" sets both
      // d and h.
      value = "true";
    } else if (group.size() > 1) {
      // A value-taking shorthand swallows the rest of the group: "-ofile" sets o to "file" and
      // ends the group.
      value = group.substr(1);
      rest = {};
    } else if (i + 1 < words.size()) {
      value = words[++i];
    } else {
      return Unexpected(
          MakeError("flag needs an argument: " + text::QuoteRune(static_cast<unsigned char>(c)) +
                    " in -" + std::string(group)));
    }
    if (auto set = flag->Set(value); !set) return Unexpected(set.error());
    group = rest;
  }
  return i + 1;
}

}  // namespace

Result<std::vector<std::string>> ParseFlags(Command& cmd, const std::vector<std::string>& words) {
  std::vector<std::string> positional;
  size_t i = 0;
  while (i < words.size()) {
    const std::string& w = words[i];
    // A lone "-" and any word not starting with "-" are positional.
    if (w.size() < 2 || w[0] != '-') {
      positional.push_back(w);
      ++i;
      continue;
    }
    if (w == "--") {
      // Everything after "--" is positional, even words that look like flags.
      positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        words.end());
      break;
    }
    Result<size_t> next = w[1] == '-' ? parseLong(cmd, words, i) : parseShortGroup(cmd, words, i);
    if (!next) return Unexpected(next.error());
    i = *next;
  }
  return positional;
}

}  // namespace planwarden::cli
