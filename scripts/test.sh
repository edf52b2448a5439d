#!/usr/bin/env bash
# Builds Cordwyn with its tests and benchmarks and runs the whole test suite
# offscreen on a private session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null && ! command -v cmake >/dev/null; then
  bash .ci/install-deps
fi
jobs=$(nproc)
# Optimised as Cordwyn ships, with line tables only (-g1) for backtraces: the
# tests need no more debug information, and full debug information costs a
# third of the build's time.
flags="-O2 -g1 -DNDEBUG"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build build -j"$jobs"
cd build
QT_QPA_PLATFORM=offscreen dbus-run-session -- ctest --output-on-failure -j"$jobs"
