// The completion scripts for bash, zsh, fish and PowerShell. Each asks the
// program for candidates through the request command (completion.h) and adds
// file or directory names itself when the reply says so.
#pragma once

#include <string>
#include <string_view>

namespace planwarden::cli {

enum class Shell { kBash, kZsh, kFish, kPowerShell };

std::string_view ShellName(Shell shell);  // "bash", "zsh", "fish", "powershell"

// The script for `program`; without descriptions when describe is false.
std::string CompletionScript(Shell shell, std::string_view program, std::string_view request,
                             bool describe);

}  // namespace planwarden::cli
