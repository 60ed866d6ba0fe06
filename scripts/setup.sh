#!/usr/bin/env bash
# Installs what building and testing the gateway needs, on Debian 12. Quick when everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages="cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libexpat1-dev"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

# The OPC UA test peer, pinned by its lock file (reinstalled when the lock file is newer than the install).
if [ -f tests/peer/package-lock.json ] &&
   [ ! tests/peer/node_modules/.package-lock.json -nt tests/peer/package-lock.json ]; then
  (cd tests/peer && npm ci --no-audit --no-fund --loglevel=error)
fi
