/*
 * Builds the shell completion scripts by copying a fixed template per shell and substituting four
 * placeholders. Each template gathers the words before the cursor and calls the program's request
 * command with the current word behind a ":". It reads back one candidate per line plus a final
 * ":"-prefixed directive, offers the candidates, and adds file or directory names itself when the
 * directive says files or dirs. ShellName and CompletionScript both find their template through
 * entryFor. The bash template rejoins words that bash splits at "=" before sending them, and it
 * shows descriptions in parentheses only when more than one candidate is left.
 */
#include "cli/completion_scripts.h"

namespace planwarden::cli {

namespace {

// @PROG@: program name, @FUNC@: a shell identifier made from it, @REQUEST@:
// the request command, @DESCRIBE@: 1 or 0.

constexpr std::string_view kBash = R"SCRIPT(# bash completion for @PROG@
#
# Load it in the current shell with
#     source <(@PROG@ completion bash)
# or save it as /etc/bash_completion.d/@PROG@.

__@FUNC@_complete() {
    local describe=@DESCRIBE@
    # The text readline replaces; after "--flag=" it is what follows the "=".
    local raw="${COMP_WORDS[COMP_CWORD]}"
    [[ $raw == "=" ]] && raw=""
    # bash splits "--flag=value" at "="; the program wants it whole.
    local -a words=()
    local i w glue=0
    for ((i = 1; i <= COMP_CWORD; i++)); do
        w="${COMP_WORDS[i]}"
        if ((${#words[@]} > 0)) && [[ $w == "=" || $glue == 1 ]]; then
            words[${#words[@]}-1]+="$w"
        else
            words+=("$w")
        fi
        if [[ $w == "=" ]]; then glue=1; else glue=0; fi
    done
    local cur="${words[${#words[@]}-1]}"
    unset "words[${#words[@]}-1]"

    local reply line directive=none
    reply=$("${COMP_WORDS[0]}" @REQUEST@ ":$cur" "${words[@]}" 2>/dev/null) || return 0
    local -a names=() descs=()
    while IFS= read -r line; do
        if [[ $line == :* ]]; then
            directive="${line#:}"
        elif [[ -n $line ]]; then
            names+=("${line%%$'\t'*}")
            if [[ $line == *$'\t'* ]]; then descs+=("${line#*$'\t'}"); else descs+=(""); fi
        fi
    done <<<"$reply"

    COMPREPLY=()
    if ((describe && ${#names[@]} > 1)); then
        # Shown as a list; a single candidate is inserted bare.
        for i in "${!names[@]}"; do
            if [[ -n ${descs[i]} ]]; then
                COMPREPLY+=("${names[i]}  (${descs[i]})")
            else
                COMPREPLY+=("${names[i]}")
            fi
        done
    else
        COMPREPLY=("${names[@]}")
    fi

    local kind=""
    case $directive in
        files) kind=-f ;;
        dirs) kind=-d ;;
    esac
    if [[ -n $kind ]]; then
        compopt -o filenames 2>/dev/null
        while IFS= read -r line; do
            COMPREPLY+=("$line")
        done < <(compgen "$kind" -- "$raw")
    fi
    return 0
}

complete -F __@FUNC@_complete @PROG@
)SCRIPT";

// Colons in candidate names are escaped because _describe reads "name:description" and splits at
// the first unescaped colon; when directory names are wanted for "--dir=...", compset sets the
// "...=" prefix aside first. The closing block runs the function directly when zsh loads the file
// as the completion function itself, and otherwise registers it with compdef.
constexpr std::string_view kZsh = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
#
# Load it in the current shell with
#     source <(@PROG@ completion zsh)
# or save it as _@PROG@ in a directory of $fpath.

_@FUNC@() {
  local describe=@DESCRIBE@
  local cur=${words[CURRENT]}
  local -a reply candidates
  local line name desc directive=none
  reply=("${(@f)$(${words[1]} @REQUEST@ ":$cur" "${(@)words[2,CURRENT-1]}" 2>/dev/null)}")
  for line in "${reply[@]}"; do
    if [[ $line == :* ]]; then
      directive=${line#:}
    elif [[ -n $line ]]; then
      name=${line%%$'\t'*}
      desc=""
      [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
      name=${name//:/\\:}
      if (( describe )) && [[ -n $desc ]]; then
        candidates+=("$name:$desc")
      else
        candidates+=("$name")
      fi
    fi
  done
  local ret=1
  if (( ${#candidates} )); then
    _describe -t values '@PROG@' candidates && ret=0
  fi
  case $directive in
    files) _files && ret=0 ;;
    dirs)
      [[ $cur == -*=* ]] && compset -P '*='
      _files -/ && ret=0
      ;;
  esac
  return ret
}

if [[ ${funcstack[1]} == _@FUNC@ ]]; then
  _@FUNC@ "$@"
else
  compdef _@FUNC@ @PROG@
fi
)SCRIPT";

// Fish takes a "name<tab>description" line as a candidate with its description, so with
// descriptions on the reply lines are printed as they are and otherwise cut at the tab. Path names
// from fish's own helpers get the "--flag=" prefix put back so they replace the whole word.
// "complete -e" clears earlier completions for the program, and -f stops fish's own file
// completion, so files come only through the directive.
constexpr std::string_view kFish = R"SCRIPT(# fish completion for @PROG@
#
# Load it in the current shell with
#     @PROG@ completion fish | source
# or save it as ~/.config/fish/completions/@PROG@.fish.

function __@FUNC@_complete
    set -l describe @DESCRIBE@
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l program $words[1]
    set -e words[1]
    set -l directive none
    for line in ($program @REQUEST@ ":$cur" $words 2>/dev/null)
        if string match -q -- ':*' $line
            set directive (string sub -s 2 -- $line)
        else if test $describe = 1
            printf '%s\n' $line
        else
            string replace -r -- '\t.*' '' $line
        end
    end
    # After "--flag=" the names are completed after the "=".
    set -l prefix ''
    set -l value $cur
    if string match -q -r -- '^-[^=]*=' $cur
        set prefix (string replace -r -- '=.*' '=' $cur)
        set value (string replace -r -- '^[^=]*=' '' $cur)
    end
    set -l names
    switch $directive
        case files
            set names (__fish_complete_path $value)
        case dirs
            set names (__fish_complete_directories $value)
    end
    for name in $names
        if test $describe = 1
            printf '%s%s\n' $prefix $name
        else
            printf '%s%s\n' $prefix (string replace -r -- '\t.*' '' $name)
        end
    end
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@FUNC@_complete)'
)SCRIPT";

// Each candidate becomes a CompletionResult whose tooltip is its description when descriptions are
// on and its name otherwise; the words sent are the command elements ending before the cursor,
// with string constants unquoted.
constexpr std::string_view kPowerShell = R"SCRIPT(# powershell completion for @PROG@
#
# Load it in the current session with
#     @PROG@ completion powershell | Out-String | Invoke-Expression
# or add that line to your profile.

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $describe = [bool]@DESCRIBE@
    # The words before the one being completed, without their quotes.
    $words = @($commandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object {
            if ($_ -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
                $_.Value
            } else {
                $_.Extent.Text
            }
        })
    if ($words.Count -eq 0) { return }
    $program = $words[0]
    $rest = @()
    if ($words.Count -gt 1) { $rest = $words[1..($words.Count - 1)] }

    $directive = 'none'
    $results = @()
    foreach ($line in @(& $program @REQUEST@ ":$wordToComplete" @rest 2>$null)) {
        if ($line.StartsWith(':')) { $directive = $line.Substring(1); continue }
        if ($line -eq '') { continue }
        $parts = $line -split "`t", 2
        $name = $parts[0]
        $tip = $name
        if ($describe -and $parts.Count -gt 1 -and $parts[1] -ne '') { $tip = $parts[1] }
        $results += [System.Management.Automation.CompletionResult]::new(
            $name, $name, 'ParameterValue', $tip)
    }
    if ($results.Count -gt 0) { return $results }
    # Returning nothing lets PowerShell offer paths; an empty text stops it.
    if ($directive -eq 'none') { return '' }
}
)SCRIPT";

// Ties each Shell value to the name used for its subcommand and to its template.
struct ScriptEntry {
  Shell shell;
  std::string_view name;
  std::string_view text;
};

// ShellName reads the subcommand names from this table, so a Shell value missing here would be
// named and scripted as bash by entryFor.
constexpr ScriptEntry kScripts[] = {
    {Shell::kBash, "bash", kBash},
    {Shell::kZsh, "zsh", kZsh},
    {Shell::kFish, "fish", kFish},
    {Shell::kPowerShell, "powershell", kPowerShell},
};

// Linear search over the table; a value not found falls back to the first entry, bash.
const ScriptEntry& entryFor(Shell shell) {
  for (const ScriptEntry& e : kScripts) {
    if (e.shell == shell) return e;
  }
  return kScripts[0];
}

// A shell identifier: every byte other than a letter, digit or "_" as "_".
std::string identifier(std::string_view program) {
  // Example: "plan-warden.v2" becomes "plan_warden_v2", which the templates use inside function
  // names.
  std::string out(program);
  for (char& c : out) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) c = '_';
  }
  return out;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains from is not
  // expanded again; example: replacing "@X@" by "a@X@" in "@X@@X@" yields "a@X@a@X@".
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string_view ShellName(Shell shell) { return entryFor(shell).name; }

std::string CompletionScript(Shell shell, std::string_view program, std::string_view request,
                             bool describe) {
  // Each placeholder is replaced across the whole text in turn; @DESCRIBE@ becomes 1 or 0, which
  // the templates test as a number or boolean.
  std::string script(entryFor(shell).text);
  replaceAll(script, "@PROG@", program);
  replaceAll(script, "@FUNC@", identifier(program));
  replaceAll(script, "@REQUEST@", request);
  replaceAll(script, "@DESCRIBE@", describe ? "1" : "0");
  return script;
}

}  // namespace planwarden::cli
