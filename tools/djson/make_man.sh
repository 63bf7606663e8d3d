#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the manual page djson(1) on standard output, made from the tool's
# own --help texts (the tool's and every subcommand's) and --version, so
# that the page says what --help says. The page is committed as
# tools/djson/djson.1 (a cross-build cannot run the tool to make it), and a
# test fails when it no longer matches --help. After changing a help text:
#   bash tools/djson/make_man.sh build/native/tools/djson/djson >tools/djson/djson.1
#
#   make_man.sh [--check PAGE] TOOL...
# TOOL is how to run djson (after an emulator, say). With --check the page is
# compared with PAGE instead of printed: exit status 1 when they differ.
set -euo pipefail
check=""
if [ "${1:-}" = "--check" ]; then
  check="$2"
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: make_man.sh [--check PAGE] TOOL..." >&2; exit 2; }
tool=("$@")
if [ -n "$check" ]; then
  if ! bash "$0" "${tool[@]}" | diff -u "$check" -; then
    echo "$check does not match djson --help; make it again:"
    echo "  bash tools/djson/make_man.sh build/native/tools/djson/djson >tools/djson/djson.1"
    exit 1
  fi
  exit 0
fi

# roff from one help text: the entries of the Positionals, Options and
# Subcommands lists as tagged paragraphs, everything else as running text.
to_roff() {
  awk '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      if (s ~ /^[.\047]/) s = "\\&" s
      return s
    }
    /^$/ { if (!para) print ".PP"; para = 1; listing = 0; next }
    /^Usage: / { if (!para) print ".PP"; print "\\fBUsage:\\fR " esc(substr($0, 8)); para = 0; next }
    /^(Positionals|Options|Subcommands):$/ {
      if (!para) print ".PP"
      print "\\fB" $0 "\\fR"
      listing = 1
      para = 0
      next
    }
    listing && /^  [^ ]/ {
      entry = substr($0, 3)
      gap = match(entry, /  +/)
      name = gap ? substr(entry, 1, gap - 1) : entry
      text = gap ? substr(entry, gap + RLENGTH) : ""
      print ".TP"
      print "\\fB" esc(name) "\\fR"
      if (text != "") print esc(text)
      para = 0
      next
    }
    listing && /^   +/ { sub(/^ +/, ""); print esc($0); next }
    { print esc($0); para = 0 }
  '
}

version="$("${tool[@]}" --version | head -n 1)"
help="$("${tool[@]}" --help)"
subcommands="$(printf '%s\n' "$help" | awk '/^Subcommands:$/ { on = 1; next } on && /^  [^ ]/ { print $1 } on && /^$/ { on = 0 }')"
summary="$(printf '%s\n' "$help" | head -n 1)"

echo '.\" SPDX-License-Identifier: MIT'
echo '.\" Made by tools/djson/make_man.sh from djson --help: change the help texts, not this file.'
echo ".TH DJSON 1 \"\" \"${version//-/\\-}\" \"User Commands\""
echo ".SH NAME"
echo "djson \\- $(printf '%s' "${summary,}" | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/\.$//')"
echo ".SH SYNOPSIS"
echo ".B djson"
echo ".I SUBCOMMAND"
echo "[\\fIARGUMENTS\\fR]"
echo ".br"
echo ".B djson"
echo "[\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR]"
echo ".SH DESCRIPTION"
printf '%s\n' "$help" | to_roff
echo ".SH SUBCOMMANDS"
for subcommand in $subcommands; do
  echo ".SS $subcommand"
  "${tool[@]}" "$subcommand" --help | to_roff
done
echo ".SH VERSION"
"${tool[@]}" --version | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/$/\n.br/'
echo ".SH SEE ALSO"
echo ".BR jq (1)"
