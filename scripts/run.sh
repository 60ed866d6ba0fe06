#!/usr/bin/env bash
# Builds the gateway and runs it in the foreground in a fresh installation folder (run/ in the checkout),
# logging to standard output, until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target pdopcclient
rm -rf run
mkdir -p run
cp build/pdopcclient run/
# logmode 1: log lines go to standard output.
cat > run/registry.ini <<'INI'
[HKEY_LOCAL_MACHINE\Software\Morvane\Pendra OPC UA Client]
"logmode"=dword:00000001
INI
cd run
exec ./pdopcclient
