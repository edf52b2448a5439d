#!/usr/bin/env bash
# Builds Cordwyn and runs the main job: the local document service on loopback
# with a sample account kept in the demo home (filled at the first run; later
# runs serve what was left in it), and Cordwyn's window signed in to it.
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

# Only the programs the demo runs are built, in a build folder of its own,
# with their output kept in a log. A build is skipped while no file it reads
# changed since the last one that succeeded (the stamp is taken as a build
# starts, so a file changed during it counts as changed).
build="$PWD/build-demo"
build_log="$build/build.log"
stamp="$build/programs.stamp"
sources=(CMakeLists.txt cmake src tools scripts/demo.sh)
programs=(cordwyn cordwyn-tarndisk cordwyn-docs-service cordwyn-demo-account)
up_to_date() {
  [ -f "$stamp" ] || return 1
  for program in "${programs[@]}"; do [ -x "$build/bin/$program" ] || return 1; done
  [ -z "$(find "${sources[@]}" -newer "$stamp" -print -quit)" ]
}
if up_to_date; then
  echo "Cordwyn's programs are up to date in $build."
else
  if [ -f "$stamp" ]; then
    echo "Rebuilding Cordwyn's programs in $build (the output goes to $build_log)..."
  else
    echo "Building Cordwyn's programs in $build: the first build takes several minutes (the output goes to $build_log)..."
  fi
  mkdir -p "$build"
  touch "$stamp.next"
  # The build's progress, on one line where the output is a terminal.
  progress() {
    if [ -t 1 ]; then
      awk '/^\[ *[0-9]+%\]/ { printf "\r  %s", substr($0, 1, index($0, "]")); fflush() } END { if (NR) printf "\n" }'
    else
      cat >/dev/null
    fi
  }
  built=0
  { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDWYN_BUILD_TESTS=OFF -DCORDWYN_BUILD_BENCH=OFF &&
    cmake --build "$build" -j"$(nproc)" --target cordwyn-demo-programs; } </dev/null 2>&1 | tee "$build_log" | progress ||
    built=$?
  if [ "$built" -ne 0 ]; then
    echo "The build failed; the end of $build_log:" >&2
    tail -n 30 "$build_log" >&2
    exit 1
  fi
  mv "$stamp.next" "$stamp"
fi
bin="$build/bin"
port="${CORDWYN_DEMO_PORT:-8089}"
account="demo@cordwyn.test"
feeds="http://127.0.0.1:$port/feeds/"

# The demo's home: settings, keychain file, library folder, logs and the
# volume's mount folder.
state="$PWD/build-demo/state"
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" XDG_DATA_HOME="$state/home/.local/share"
# The run-time folder of the demo's session (private scratch files), as a
# login session has one; only its owner may enter it.
export XDG_RUNTIME_DIR="$state/home/.run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
# Without a display the window is drawn off screen; the rest runs the same.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "No display: Cordwyn's window is drawn off screen."
fi

# A bus of the demo's own: the helper's names and the keychain stay apart
# from the user's session. It is stopped last, once the helper has been
# asked through it to save and quit.
bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
bus_pid=$(sed -n 2p <<<"$bus_info")

pids=()
helper=""
stopped=""
helper_name=com.quenlo.CordwynTarndisk
cordwyn_log="$XDG_DATA_HOME/Quenlo/Cordwyn/Cordwyn.log"
helper_log="$XDG_DATA_HOME/Quenlo/Cordwyn/Cordwyn Tarndisk.log"
# Asks the bus itself a question about a name; prints its reply.
ask_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    "org.freedesktop.DBus.$1" "string:$2" 2>/dev/null
}
# The helper's process, as the demo's bus knows the owner of its name.
helper_pid() { ask_bus GetConnectionUnixProcessID "$helper_name" | awk '/uint32/ { print $2 }'; }
# Runs the check every 0.1 s while it holds, for at most 20 s.
wait_while() {
  for _ in $(seq 200); do
    "$@" || return 0
    sleep 0.1
  done
}
# Whether the helper owns its name on the demo's bus.
helper_owns_name() { [ "$(ask_bus NameHasOwner "$helper_name" | awk '/boolean/ { print $2 }')" = true ]; }
# The first of the logs that exists, for a message that points at one.
existing_log() {
  for log in "$@"; do
    if [ -s "$log" ]; then echo "$log"; return; fi
  done
}
stop() {
  [ -n "$stopped" ] && return
  stopped=yes
  # The helper was started by Cordwyn: it is asked through the bus to save
  # and quit (it unmounts on the way), and given time to do so.
  [ -n "$helper" ] || helper=$(helper_pid || true)
  if helper_owns_name; then
    dbus-send --session --print-reply --reply-timeout=120000 --dest="$helper_name" /CordwynEngineConnection \
      com.quenlo.CordwynEngineConnection.savePersistentCachesAndTerminate >/dev/null 2>&1 || true
    wait_while helper_owns_name
  fi
  # Still there, or the bus did not answer: the process the bus named
  # earlier gets TERM, which it also takes as "save and quit".
  if [ -n "$helper" ] && kill -0 "$helper" 2>/dev/null; then
    kill -TERM "$helper" 2>/dev/null || true
    wait_while kill -0 "$helper" 2>/dev/null
  fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  kill -TERM "$bus_pid" 2>/dev/null || true
}
trap stop EXIT INT TERM

# The account lives in a data folder of the demo home: the first run fills
# it with the sample documents, later runs serve what was left in it.
data="$HOME/docs-service"
"$bin/cordwyn-docs-service" --port "$port" --data "$data" --sample "${CORDWYN_DEMO_DOCUMENTS:-200}" &
pids=($!)
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    echo "The document service did not start (is port $port taken, or $data in use?)." >&2
    exit 1
  fi
  sleep 0.1
done

# What Cordwyn keeps after a sign-in with "Keep me logged in".
"$bin/cordwyn-demo-account" --feeds "$feeds" --account "$account" --password demo

"$bin/cordwyn" &
pids=($! "${pids[@]}")

# Cordwyn says on the bus when its window is signed in.
signed_in=""
for _ in $(seq 600); do
  if dbus-send --session --print-reply --dest=com.quenlo.Cordwyn /Cordwyn com.quenlo.Cordwyn.isLoggedIn 2>/dev/null |
    grep -q "boolean true"; then
    signed_in=yes
    break
  fi
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
# The volume, once the helper has signed in; an error it logged ends the wait.
mounted=""
for _ in $(seq 300); do
  if grep -q " $HOME/Tarndisk .* - fuse.cordwyn " /proc/self/mountinfo 2>/dev/null; then mounted=yes; break; fi
  if [ -s "$helper_log" ] && grep -q "^ERROR" "$helper_log"; then break; fi
  sleep 0.1
done
# The helper's process, as the bus names it, for the stop should the bus go first.
helper=$(helper_pid || true)
echo "Document service: http://127.0.0.1:$port (account $account, password demo), kept in $data"
if [ -n "$signed_in" ]; then
  echo "Cordwyn:          its window signed in as $account"
else
  log=$(existing_log "$cordwyn_log")
  echo "Cordwyn:          not signed in${log:+ (see $log)}"
fi
echo "Library folder:   $XDG_DATA_HOME/Quenlo/Cordwyn/$account"
if [ -n "$mounted" ]; then
  echo "Tarndisk:         mounted at $HOME/Tarndisk"
else
  log=$(existing_log "$helper_log" "$cordwyn_log")
  if [ -n "$log" ]; then
    echo "Tarndisk:         not mounted (see $log)"
  else
    echo "Tarndisk:         not mounted yet; neither Cordwyn nor its helper has logged an error"
  fi
fi
echo "Close Cordwyn's window or press Ctrl-C to stop."
wait "${pids[0]}"
