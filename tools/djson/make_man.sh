#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the manual page djson(1) with help2man from the tool's own texts:
# `djson --help` and `--version` for the page, each subcommand's --help for
# its part of SUBCOMMANDS, and INCLUDE (tools/djson/djson.h2m) for what
# --help has no room for. The build runs it once, after linking the tool.
# Every text is taken from the tool first: a run of the tool that fails or
# prints nothing, or a --help that lists no subcommand, fails the page, and
# OUT is replaced only by a complete page.
#   make_man.sh OUT INCLUDE TOOL...
# TOOL is how to run djson (after an emulator, say).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: make_man.sh OUT INCLUDE TOOL..." >&2; exit 2; }
out="$1"
include="$2"
shift 2
tool=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work" "$out.new"' EXIT
# The page's date and text the same in every locale the build runs in.
export LC_ALL=C.UTF-8

# keep NAME ARG...: `djson ARG...`'s standard output into $work/NAME.
keep() {
  local name="$1"
  shift
  if ! "${tool[@]}" "$@" >"$work/$name"; then
    echo "make_man.sh: djson $* failed: no manual page" >&2
    exit 1
  fi
  if [ ! -s "$work/$name" ]; then
    echo "make_man.sh: djson $* printed nothing: no manual page" >&2
    exit 1
  fi
}
keep version --version
keep help --help
subcommands="$(awk '/^Subcommands:$/ { on = 1; next } on && /^  [^ ]/ { print $1 } on && /^$/ { on = 0 }' "$work/help")"
if [ -z "$subcommands" ]; then
  echo "make_man.sh: djson --help lists no subcommand: no manual page" >&2
  exit 1
fi
for subcommand in $subcommands; do
  keep "help-$subcommand" "$subcommand" --help
done

# help2man runs this stand-in, which prints the texts kept above: the help
# text named by DJSON_MAN_HELP, and the version's first line.
cat >"$work/djson" <<SCRIPT
#!/bin/sh
if [ "\$1" = --version ]; then exec head -n 1 "$work/version"; fi
exec cat "\$DJSON_MAN_HELP"
SCRIPT
chmod +x "$work/djson"
page() { # HELP_FILE [HELP2MAN_OPTION...]
  local help="$1"
  shift
  DJSON_MAN_HELP="$help" help2man --no-info --section=1 --manual="User Commands" "$@" "$work/djson"
}

# One subsection per subcommand: the page help2man makes of its --help, from
# its synopsis on, the page's sections turned into headed paragraphs.
{
  for subcommand in $subcommands; do
    echo ".SS $subcommand"
    page "$work/help-$subcommand" --name="$subcommand" | awk '
      /^\.SH SYNOPSIS/ { on = 1; next }
      !on { next }
      /^\.SH DESCRIPTION/ { print ".PP"; next }
      /^\.S[HS] / {
        title = substr($0, 5)
        gsub(/"/, "", title)
        title = toupper(substr(title, 1, 1)) tolower(substr(title, 2))
        sub(/:?$/, ":", title)
        print ".PP"
        print "\\fB" title "\\fR"
        next
      }
      { print }'
  done
} >"$work/subcommands"

name="$(head -n 1 "$work/help" | sed -e 's/\.$//')"
{
  echo "[SUBCOMMANDS]"
  cat "$work/subcommands"
  cat "$include"
  echo "[VERSION]"
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/$/\n.br/' "$work/version"
} >"$work/include.h2m"
page "$work/help" --name="${name,}" --include="$work/include.h2m" >"$out.new"
mv -f "$out.new" "$out"
