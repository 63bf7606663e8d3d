#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of djson as the build made it, run as bash runs it
# on TAB: COMP_WORDS and COMP_CWORD set, _djson called, COMPREPLY compared.
# It runs no program: its words were taken from the tool when it was made.
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
completion="$1"
# shellcheck source=/dev/null
source "$completion"

failed=0
expect() { # "words typed, the last being completed" "offers, sorted"
  local typed="$1" want="$2" got
  eval "COMP_WORDS=($typed)"
  [[ "$typed" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _djson
  got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
  if [ "$got" != "$want " ]; then
    echo "FAIL: '$typed' offers '$got', expected '$want '"
    failed=1
  fi
}
expect "djson " "codes decode del each encode get layout set translate"
expect "djson de" "decode del"
expect "djson --v" "--version"
expect "djson decode CJSON_MULTI_D" \
  "CJSON_MULTI_DEVICELIST CJSON_MULTI_DEVICE_DISCOVERY CJSON_MULTI_DEVICE_LIST_ONDEMAND CJSON_MULTI_DEVICE_ONLINE_STATUS"
expect "djson layout 1" "1 10 11 12 13 14 15 16"
expect "djson translate --compact device_list_o" "device_list_ondemand"
expect "djson decode 2 --j" "--json"
expect "djson get -" "--help --indent --lines --raw-output --tab --type --unbuffered -h -r"
expect "djson get --type " "bool double int string"
expect "djson del -" "--copy-in-place --help --in-place --indent --lines --no-wait --output --tab --unbuffered -h -i -o"
expect "djson set --indent " ""
expect "djson decode 2 examples/messages/02_" "examples/messages/02_device_discovery.json"
expect "djson set examples/messages/10_" "examples/messages/10_satelliteinfo.json"
exit "$failed"
