#!/usr/bin/env bash
# Builds the door and starts it as a local logon on a working copy of the
# demo door directory (build/demo-run, made from demo/ on the first run, so
# accounts and uploads made while trying it stay out of the source tree).
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null || ! command -v make >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq build-essential cmake
  else
    echo "run-demo.sh needs cmake, g++ and make: apt-get install build-essential cmake" >&2
    exit 1
  fi
fi
# A build directory that test.sh (or an earlier run) configured is used as it
# is; only a new one is configured here, as the optimised door without tests.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_TESTS=OFF >/dev/null
fi
cmake --build build -j"$(nproc)" --target vistrel setup >/dev/null
[ -d build/demo-run ] || cp -r demo build/demo-run
cd build/demo-run
exec ../vistrel "$@"
