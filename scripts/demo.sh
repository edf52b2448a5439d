#!/usr/bin/env bash
# Builds Cordwyn and runs the main job: the local document service on loopback
# with a generated sample account.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null && ! command -v cmake >/dev/null; then
  bash .ci/install-deps
fi
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDWYN_BUILD_TESTS=OFF -DCORDWYN_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target cordwyn-docs-service
service=build-demo/tools/docs-service/cordwyn-docs-service
if [ ! -x "$service" ]; then
  echo "The local document service is not built yet." >&2
  exit 1
fi
exec "$service" --port "${CORDWYN_DEMO_PORT:-8089}" --sample "${CORDWYN_DEMO_DOCUMENTS:-200}"
