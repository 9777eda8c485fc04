#!/usr/bin/env bash
# Builds the door and starts it on the demo door directory as a local logon.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target vistrel setup >/dev/null
cd demo
exec ../build/vistrel "$@"
