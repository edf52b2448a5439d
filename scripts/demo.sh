#!/usr/bin/env bash
# Builds Cordwyn and runs the main job: the local document service on loopback
# with a generated sample account, and Cordwyn's window signed in to it.
# Cordwyn starts its helper Cordwyn Tarndisk, which runs the document engine,
# keeps the account's library folder and mounts the account as the volume
# "Tarndisk" where FUSE is usable. Everything runs in a home of its own under
# build-demo/state, on a session bus of its own. Closing the window, or
# Ctrl-C, stops it all (the helper unmounts first).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null && ! command -v cmake >/dev/null; then
  bash .ci/install-deps
fi
# A bus of the demo's own: the helper's names and the keychain stay apart
# from the user's session.
if [ -z "${CORDWYN_DEMO_BUS:-}" ]; then
  exec env CORDWYN_DEMO_BUS=1 dbus-run-session -- bash "$0" "$@"
fi

cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDWYN_BUILD_TESTS=OFF -DCORDWYN_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target cordwyn cordwyn-tarndisk cordwyn-docs-service cordwyn-demo-account
bin="$PWD/build-demo/bin"
port="${CORDWYN_DEMO_PORT:-8089}"
account="demo@cordwyn.test"
feeds="http://127.0.0.1:$port/feeds/"

# The demo's home: settings, keychain file, library folder, logs and the
# volume's mount folder.
state="$PWD/build-demo/state"
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" XDG_DATA_HOME="$state/home/.local/share"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
# Without a display the window is drawn off screen; the rest runs the same.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "No display: Cordwyn's window is drawn off screen."
fi

pids=()
# The helper's process, as the demo's bus knows the owner of its name.
helper_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:com.quenlo.CordwynTarndisk 2>/dev/null |
    awk '/uint32/ { print $2 }'
}
stop() {
  local helper
  helper=$(helper_pid || true)
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  # The helper was started by Cordwyn; it saves, unmounts and quits on TERM.
  if [ -n "$helper" ]; then kill -TERM "$helper" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}
trap stop EXIT INT TERM

"$bin/cordwyn-docs-service" --port "$port" --sample "${CORDWYN_DEMO_DOCUMENTS:-200}" &
pids=($!)
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# What Cordwyn keeps after a sign-in with "Keep me logged in".
"$bin/cordwyn-demo-account" --feeds "$feeds" --account "$account" --password demo

"$bin/cordwyn" &
pids=($! "${pids[@]}")

mounted=""
for _ in $(seq 150); do
  if grep -q " $HOME/Tarndisk .* - fuse.cordwyn " /proc/self/mountinfo 2>/dev/null; then mounted=yes; break; fi
  sleep 0.1
done
echo "Document service: http://127.0.0.1:$port (account $account, password demo)"
echo "Cordwyn:          its window signed in as $account"
echo "Library folder:   $XDG_DATA_HOME/Quenlo/Cordwyn/$account"
if [ -n "$mounted" ]; then
  echo "Tarndisk:         mounted at $HOME/Tarndisk"
else
  echo "Tarndisk:         not mounted (see $XDG_DATA_HOME/Quenlo/Cordwyn/Cordwyn Tarndisk.log)"
fi
echo "Close Cordwyn's window or press Ctrl-C to stop."
wait "${pids[0]}"
