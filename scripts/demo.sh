#!/usr/bin/env bash
# Builds Cordwyn and runs the main job: the local document service on loopback
# with a generated sample account, and the disk helper Cordwyn Tarndisk signed
# in to it: its engine keeps the account's library folder and serves on the
# session bus, and its volume is mounted at ~/Tarndisk where FUSE is usable.
# Ctrl-C stops both (the helper unmounts first).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null && ! command -v cmake >/dev/null; then
  bash .ci/install-deps
fi
# The helper lives on a session bus: bring one when there is none.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- bash "$0" "$@"
fi

cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDWYN_BUILD_TESTS=OFF -DCORDWYN_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target cordwyn-docs-service cordwyn-tarndisk
service=build-demo/tools/docs-service/cordwyn-docs-service
helper=build-demo/src/disk/cordwyn-tarndisk
port="${CORDWYN_DEMO_PORT:-8089}"
account="demo@cordwyn.test"

# The demo's settings, library folder and logs stay apart from the user's own.
state="$PWD/build-demo/state"
export XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data"
mkdir -p "$XDG_CONFIG_HOME/quenlo" "$XDG_DATA_HOME"
feeds="http://127.0.0.1:$port/feeds/"
cat >"$XDG_CONFIG_HOME/quenlo/com.quenlo.cordwyndrive.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>QGUsePrivateServer</key><true/>
	<key>QGPrivateServerAddress</key><string>$feeds</string>
	<key>QGUsePrivateUploadServer</key><true/>
	<key>QGPrivateUploadServerAddress</key><string>$feeds</string>
</dict>
</plist>
PLIST

pids=()
stop() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop EXIT INT TERM

"$service" --port "$port" --sample "${CORDWYN_DEMO_DOCUMENTS:-200}" &
pids=($!)
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

"$helper" &
pids=($! "${pids[@]}")
name=com.quenlo.CordwynTarndisk
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$name" 2>/dev/null | grep -q "boolean true" && break
  sleep 0.1
done
# What Cordwyn does when the user signs in there. The helper takes the call
# only from its own user, which it asks the bus about: dbus-send stays on the
# bus until the (empty) answer, so it can.
dbus-send --session --print-reply --dest="$name" /CordwynTarndisk \
  "$name.fileSystemLogInNotification" "string:$account" string:demo >/dev/null

log="$XDG_DATA_HOME/Quenlo/Cordwyn/Cordwyn Tarndisk.log"
mounted=""
for _ in $(seq 100); do
  if grep -q " $HOME/Tarndisk .* - fuse.cordwyn " /proc/self/mountinfo 2>/dev/null; then mounted=yes; break; fi
  sleep 0.1
done
echo "Document service: http://127.0.0.1:$port (account $account, password demo)"
echo "Library folder:   $XDG_DATA_HOME/Quenlo/Cordwyn/$account"
if [ -n "$mounted" ]; then
  echo "Tarndisk:         mounted at $HOME/Tarndisk"
else
  echo "Tarndisk:         not mounted (see $log)"
fi
echo "Press Ctrl-C to stop."
wait "${pids[-1]}"
