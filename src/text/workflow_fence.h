// GitHub Actions reads each line a job prints, on standard output and on
// standard error, as a possible workflow command ("::error title=x::text"
// makes an annotation, "::add-mask::", "::stop-commands::", ...). Text from a
// plan or a policy is written by the code under review, so a report that
// holds such a line is printed between a stop-commands line and the line that
// resumes command reading, with a token the document cannot know.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace planwarden::text {

// Whether a line of s could be read as a workflow command: one that starts
// with "::" after leading white space (IsSpace), or one holding "##[" (the
// older form, found anywhere in a line).
bool HasWorkflowCommand(std::string_view s);

// s after a line "::stop-commands::<token>" and before a line
// "::<token>::"; a line break ends s first when it lacks one.
std::string FenceCommands(std::string_view s, std::string_view token);

// 32 lower-case hex digits from the system's random source.
std::string RandomToken();

// How text from documents goes to the log.
struct LogGuard {
  bool fence = false;                  // command lines are fenced (under GitHub Actions)
  std::function<std::string()> token;  // the token of a fence, asked for when one is made
};

// The process's guard: it fences when GITHUB_ACTIONS is "true", always with
// the same RandomToken, drawn when the run first needs it.
const LogGuard& ProcessLogGuard();

// text as it is printed: its controls escaped (Inert), then fenced when the
// guard fences and a line of it could be a command. Otherwise unchanged.
std::string ForLog(std::string_view text, const LogGuard& guard = ProcessLogGuard());

}  // namespace planwarden::text
