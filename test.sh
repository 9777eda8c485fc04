#!/usr/bin/env bash
# Installs what is missing, builds the door twice (normal, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev libmicrohttpd-dev libpng-dev lrzsz socat clang chromium fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages: ${missing[*]} (install them as root)" >&2
    exit 1
  fi
fi

jobs=$(nproc)
# Unoptimised: the tests need no speed, and the build is twice as quick.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DVISTREL_TESTS=ON >/dev/null
# The sanitizer build uses clang, which also builds the libFuzzer targets.
# A build directory configured with another compiler is made anew.
if [ -f build-sanitize/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-sanitize/CMakeCache.txt; then
  rm -rf build-sanitize
fi
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVISTREL_SANITIZE=ON -DVISTREL_TESTS=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build build -j"$jobs"
cmake --build build-sanitize -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Most tests wait on ptys, children and the door's own pauses rather than on
# the processor, so more of them run at once than there are cores.
test_jobs=$(( jobs * 3 > 8 ? jobs * 3 : 8 ))
status=0
echo "== tests, normal build"
ctest --test-dir build -j"$test_jobs" --output-on-failure --no-tests=error || status=1
echo "== tests, sanitizer build"
ctest --test-dir build-sanitize -j"$test_jobs" --output-on-failure --no-tests=error || status=1
exit $status
