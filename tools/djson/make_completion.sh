#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes djson's bash completion: the words it offers, taken from the tool
# (`djson --help`, each subcommand's --help, `djson codes`), put before BODY
# (tools/djson/djson.bash-completion.in), which completes from them. The
# build runs it once, after linking the tool. A run of the tool that fails
# or prints nothing, or a text with no words where words belong, fails it,
# and OUT is replaced only by a complete file.
#   make_completion.sh OUT BODY TOOL...
# TOOL is how to run djson (after an emulator, say).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: make_completion.sh OUT BODY TOOL..." >&2; exit 2; }
out="$1"
body="$2"
shift 2
tool=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work" "$out.new"' EXIT
# The words in the same order whatever the build's locale.
export LC_ALL=C

# keep NAME ARG...: `djson ARG...`'s standard output into $work/NAME.
keep() {
  local name="$1"
  shift
  if ! "${tool[@]}" "$@" >"$work/$name"; then
    echo "make_completion.sh: djson $* failed: no bash completion" >&2
    exit 1
  fi
  if [ ! -s "$work/$name" ]; then
    echo "make_completion.sh: djson $* printed nothing: no bash completion" >&2
    exit 1
  fi
}
# words WHAT TEXT: the words, one line, failing when there are none.
words() {
  if [ -z "$2" ]; then
    echo "make_completion.sh: no $1 in the tool's texts: no bash completion" >&2
    exit 1
  fi
  printf '%s\n' "$2" | tr '\n' ' ' | sed -e 's/ *$//'
}
# The option names of the Options list of a help text.
options_of() {
  awk '/^Options:$/ { on = 1; next }
       on && /^  -/ { n = split($1, names, ","); for (k = 1; k <= n; k++) print names[k] }
       on && /^$/ { on = 0 }' "$1"
}

keep version --version
keep help --help
keep codes codes
subcommands="$(words "subcommands in djson --help" \
  "$(awk '/^Subcommands:$/ { on = 1; next } on && /^  [^ ]/ { print $1 } on && /^$/ { on = 0 }' "$work/help")")"
top_options="$(words "options in djson --help" "$(options_of "$work/help")")"
codes="$(words "codes in djson codes" "$(awk 'NR > 1 { print $1; print $2; print $3 }' "$work/codes" | sort -u)")"
takes_code=""
options_cases=""
for subcommand in $subcommands; do
  keep "help-$subcommand" "$subcommand" --help
  options="$(words "options in djson $subcommand --help" "$(options_of "$work/help-$subcommand")")"
  options_cases+="    $subcommand) echo '$options' ;;"$'\n'
  if grep -q '^  CODE ' "$work/help-$subcommand"; then
    takes_code+="${takes_code:+|}$subcommand"
  fi
done

{
  sed -n 1p "$body"
  echo "# Made by tools/djson/make_completion.sh from the texts of $(head -n 1 "$work/version")."
  echo "_djson_subcommands='$subcommands'"
  echo "_djson_top_options='$top_options'"
  echo "_djson_codes='$codes'"
  echo "_djson_options_of() {"
  echo "  case \"\$1\" in"
  printf '%s' "$options_cases"
  echo "  esac"
  echo "}"
  echo "_djson_takes_code() {"
  if [ -n "$takes_code" ]; then
    echo "  case \"\$1\" in $takes_code) return 0 ;; esac"
  fi
  echo "  return 1"
  echo "}"
  sed -n '2,$p' "$body"
} >"$out.new"
bash -n "$out.new"
mv -f "$out.new" "$out"
