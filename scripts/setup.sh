#!/usr/bin/env bash
# Installs the Debian packages that a build needs, when they are missing.
#   scripts/setup.sh [native] [armhf] ...
# Each profile names a set of packages. As root the missing ones are
# installed with apt-get; otherwise the apt-get line is printed and the
# script stops, so nothing half-configured is built.
set -euo pipefail

profile_packages() {
  case "$1" in
    native) echo "cmake ninja-build g++ gcc pkg-config libcjson-dev libgtest-dev binutils" ;;
    *) echo "setup.sh: unknown profile '$1'" >&2; return 2 ;;
  esac
}

missing=()
for profile in "${@:-native}"; do
  for pkg in $(profile_packages "$profile"); do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: missing Debian packages. Install them as root, then run this again:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
