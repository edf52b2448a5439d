#!/usr/bin/env bash
# Builds Cordwyn with its tests and benchmarks and runs the whole test suite
# offscreen on a private session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null && ! command -v cmake >/dev/null; then
  bash .ci/install-deps
fi
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cd build
QT_QPA_PLATFORM=offscreen dbus-run-session -- ctest --output-on-failure -j"$jobs"
