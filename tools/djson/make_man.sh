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
  # The page keeps the date it was made on.
  if ! DJSON_MAN_DATE="$(sed -nE 's/^\.TH DJSON 1 "([^"]*)".*/\1/p' "$check")" bash "$0" "${tool[@]}" |
    diff -u "$check" -; then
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
echo ".TH DJSON 1 \"${DJSON_MAN_DATE:-$(date -u +%Y-%m-%d)}\" \"${version//-/\\-}\" \"User Commands\""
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
# What --help has no room for.
cat <<'EOF'
.SH EXIT STATUS
.TP
.B 0
Success.
.TP
.B 1
The library rejected an input: a message or document that does not parse,
a structure code it refuses, no value at PATH, a value it would not set.
The other messages and inputs are still read.
.TP
.B 2
Bad usage, an unreadable input (reported as \fBdjson:\fR \fIFILE\fR\fB:\fR
\fIreason\fR; the other inputs are still read), standard output onto one of
the inputs (refused before anything is read), or output that could not be
written.
.TP
.B 3
With \fB\-\-no\-wait\fR: another run held the lock of a file to write (see
FILES); that file is as it was.
.TP
.B 128+\fIn\fR
Ended by signal \fIn\fR: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP,
before the file being written changed (see FILES); that file is as it was.
.SH FILES
The file \fIOUT\fR of \fBdecode \-\-raw\fR, \fBset \-o\fR and \fBdel \-o\fR,
and each \fIFILE\fR of \fBset \-i\fR and \fBdel \-i\fR, is never left
half\-written. A symbolic link is followed to the file it names, and a link
to a file that does not exist yet makes that file. Then:
.TP
.B a device or a pipe
is written to as the output comes.
.TP
.B a new file, or a file with one name
gets the output in a temporary file
.BI . OUT .djson\- XXXXXX
beside it, which is synced to disk and renamed over \fIOUT\fR once the run
succeeded, and the directory synced; \fIOUT\fR keeps its permissions and,
when root runs the tool, its owner (a new file: 0666 less the umask). The
rename is the point where \fIOUT\fR changes: before it \fIOUT\fR holds its
old text, after it the new one, also after SIGKILL or a power loss.
.TP
.B a file with several names (hard links), or a writable file in a directory where no file can be made
can only be changed by copying the output into it in place, which SIGKILL or
a power loss during the copy would leave part new, part old. Such a file is
refused (exit status 2, the file as it was), with a message that names
\fB\-\-copy\-in\-place\fR. With \fB\-\-copy\-in\-place\fR the output goes to the
same temporary file beside \fIOUT\fR, or in
.B $TMPDIR
.RB ( /tmp
when it is not set) when the directory refuses (when no file can be made
there either, the message names both directories). Once it is complete it is
synced to disk, then copied into \fIOUT\fR, so that every name shows the new
text and the permissions and owner stay; \fIOUT\fR is synced, and the
temporary file removed. The end of the copy is the point where \fIOUT\fR
changes. Room is taken first where the file system can, so that a full disk
leaves \fIOUT\fR as it was. SIGKILL or a power loss during the copy can
leave \fIOUT\fR half\-written: the complete new text is then in the temporary
file, which is left for the user to copy; a write that fails during the copy
names that file.
.PP
An existing file \fIOUT\fR is locked (\fBflock\fR(2), exclusive) before the
run reads anything, until it has changed or the run has failed, so that runs
that edit one file follow each other, each reading what the one before wrote.
A run waits for the lock; with \fB\-\-no\-wait\fR it exits at once with
status 3 instead. The lock only holds off programs that take it too.
.PP
A run that fails, or that SIGINT, SIGTERM or SIGHUP ends before the point
where \fIOUT\fR changes, leaves \fIOUT\fR as it was and removes the temporary
file; a signal then ends the tool as it would have (exit status 128+\fIn\fR).
Such a signal that comes at that point or after it is held: the run goes on
to its end, and exits 0 once every file has changed; with several files of
\fB\-i\fR, a signal held after one of them changed ends the run before the
next one is read. SIGKILL cannot be caught: before the point it leaves
\fIOUT\fR as it was and the temporary file behind, for the user to remove.
.SH EXAMPLES
Show the record of a device discovery message, member by member:
.PP
.RS
.B djson decode 2 message.json
.RE
.PP
The status of every line of a log, as lines arrive:
.PP
.RS
.B tail \-f log.jsonl | djson get \-\-lines \-\-unbuffered \- status
.RE
.PP
Read a setting as text, and change it in the file itself:
.PP
.RS
.B djson get \-r settings.json router.name
.br
.B djson set \-i settings.json router.name Mesh\-Hub
.RE
.PP
Records to their bytes and back to the encoder's JSON:
.PP
.RS
.B djson decode 10 \-\-raw records.bin messages.json
.br
.B djson encode 10 records.bin
.RE
EOF
echo ".SH VERSION"
"${tool[@]}" --version | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/$/\n.br/'
echo ".SH SEE ALSO"
echo ".BR jq (1)"
