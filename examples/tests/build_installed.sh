#!/usr/bin/env bash
# Installs the API (component vx9api) of a build tree into a fresh prefix and
# builds vx9call there as an application developer would: its source alone,
# the compiler and `pkg-config --cflags --libs vx9client` (or `vx9`), nothing
# of the source or build tree. A C11 program builds there too with the
# installed headers. With the stand-ins and the API server given, both
# builds then run from the prefix: the one linked with libvx9 drives the
# module stand-in in its own process, the one linked with libvx9client
# through vx9server; each places, answers and clears a call.
#   build_installed.sh <build dir> <vx9call.cpp> <C++ compiler> <C compiler>
#                      [<mediaserver-standin> <module-standin> <vx9server> <sample dir>]
set -euo pipefail
build="$1" source="$2" compiler="$3" ccompiler="$4"
media="${5:-}" module="${6:-}" server="${7:-}" sample="${8:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vx9-install.XXXXXX")"
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT

cmake --install "$build" --prefix "$work/prefix" --component vx9api >"$work/install.log"
# The libraries that libvx9 opens by name from its own folder belong to it.
for file in include/vx9api.h include/vx9results.h include/vx9codes.h include/vx9ss7.h lib/libvx9client.so \
            lib/libvx9.so lib/bdi.so lib/libhwt.so lib/libpristk.so lib/pkgconfig/vx9client.pc \
            lib/pkgconfig/vx9.pc; do
  if [ ! -e "$work/prefix/$file" ]; then
    echo "not installed: $file" >&2
    cat "$work/install.log" >&2
    exit 1
  fi
done

# A sanitized build tree installs sanitized libraries: a program that runs
# them is built with the same runtime. The sanitizer's own dlopen then opens
# the helper libraries, and the loader looks in its run path instead of
# libvx9's: only there does the folder come from LD_LIBRARY_PATH (the
# optimised tree runs on $ORIGIN alone).
sanitize=""
if readelf -d "$work/prefix/lib/libvx9.so" | grep -q 'NEEDED.*libasan'; then
  sanitize="-fsanitize=address,undefined"
  export LD_LIBRARY_PATH="$work/prefix/lib"
fi

mkdir "$work/app"
cp "$source" "$work/app/vx9call.cpp"
cd "$work/app"
# Only the installed tree's pkg-config files are looked at.
flags_of() {
  PKG_CONFIG_LIBDIR="$work/prefix/lib/pkgconfig" PKG_CONFIG_PATH= pkg-config --cflags --libs "$1"
}
for library in vx9client vx9; do
  flags="$(flags_of "$library")"
  echo "pkg-config --cflags --libs $library: $flags"
  case "$flags" in
    *"$build"*) echo "the flags name the build tree" >&2; exit 1 ;;
  esac
  # shellcheck disable=SC2086  # the flags are words
  "$compiler" -std=c++17 -Wall -Wextra -Werror $sanitize vx9call.cpp $flags \
    -Wl,-rpath,"$work/prefix/lib" -o "vx9call-$library"
  if ! readelf -d "vx9call-$library" | grep -q "NEEDED.*\[lib$library\.so\]"; then
    echo "vx9call-$library does not link lib$library.so" >&2
    readelf -d "vx9call-$library" >&2
    exit 1
  fi
  echo "vx9call built against $work/prefix with lib$library"
done

# The same headers in C: a command with its code and the keys of its text,
# events and objects by name, and the SS7 functions with their callback.
cat >plain.c <<'EOF'
#include <stdio.h>
#include "vx9api.h"
#include "vx9codes.h"
#include "vx9ss7.h"
static int OnMessage(unsigned char serviceIndicator, const unsigned char* message,
                     unsigned int length) {
    return serviceIndicator == 3 && message && length > 0;
}
int main(void) {
    char text[64];
    int32_t ready = 0;
    VX9_CHANNEL_STATUS channel;
    VX9_LINK_STATUS link;
    VX9_COMMAND command = {0};
    unsigned char payload[] = {0x83, 0x01, 0x00, 0x00, 0x00, 0x7F};
    const int events[] = {EV_PHYSICAL_LINK_UP, EV_PHYSICAL_LINK_DOWN, EV_DEVICE_STATUS_CHANGED};
    snprintf(text, sizeof text, "%s=\"4321\" %s=\"1234\"", CM_MAKE_CALL_KEY_DEST_ADDR,
             CM_MAKE_CALL_KEY_ORIG_ADDR);
    command.Code = CM_MAKE_CALL;
    command.Params = text;
    vx9Ss7RegisterReceivedMessageCallback(OnMessage);
    vx9Ss7SendCustomMessage(payload, (int)sizeof payload);
    vx9GetDeviceStatus(0, VX9_OBJ_ID_DEVICE, &ready, sizeof ready);
    vx9GetDeviceStatus(0, VX9_OBJ_ID_CHANNEL_BASE + 1, &channel, sizeof channel);
    vx9GetDeviceStatus(0, VX9_OBJ_ID_LINK_BASE + 1, &link, sizeof link);
    return vx9SendCommand(0, &command) == ksSuccess && events[0] != events[2] ? 0 : 1;
}
EOF
for library in vx9client vx9; do
  # shellcheck disable=SC2086  # the flags are words
  "$ccompiler" -std=c11 -Wall -Wextra -pedantic -Werror $sanitize plain.c \
    $(flags_of "$library") -o "plain-$library"
done
echo "a C11 program built against $work/prefix with each library"

[ -n "$sample" ] || exit 0

# Both builds run from the prefix on a work directory of the sample, every
# port one that was free a moment ago, every program's log server one of
# this run's own (none listens there).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
run="$work/run"
export PELMO_WORK_DIR="$run/work/" PELMO_LOG_DIR="$run/log" PELMO_RUN_DIR="$run/run"
export PELMO_CORE_DIR="$run/core" PELMO_SYSLOG_FILE="$run/log/syslog"
mkdir -p "$PELMO_LOG_DIR" "$PELMO_RUN_DIR" "$PELMO_CORE_DIR"
cp -r "$sample" "$run/work"
system="$run/work/config/system.yaml"
set_key() { sed -i "s/^\(  $1:\).*/\1 $2/" "$system"; }
sed -i "s/^RemoteLogPort=.*/RemoteLogPort=$(free_port)/" "$run/work/config/klog.cfg"

# Waits, within a number of seconds, for a line of a file that matches.
wait_for_line() {
  grep -q -m1 "$2" <(timeout "$3" tail -n +1 -F "$1" 2>/dev/null)
}
show_logs() {
  for file in "$run"/*.out "$PELMO_SYSLOG_FILE"; do
    [ -e "$file" ] && { echo "== $file"; tail -n 40 "$file"; }
  done >&2
}

"$media" 0 >"$run/mediaserver.out" 2>&1 &
pids+=($!)
if ! wait_for_line "$run/mediaserver.out" "listening on" 30; then
  echo "the media server stand-in did not start" >&2; show_logs; exit 1
fi
set_key MediaServerPort "$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$run/mediaserver.out")"
signalling="$(free_port)"
set_key SignalingServerPort "$signalling"
set_key VX9ServerPort "$(free_port)"
serial="$(sed -n 's/^- \([0-9][0-9]*\):.*/\1/p' "$run/work/config/devices.yaml" | head -1)"

# The module keeps connecting: first to the application's own libvx9, then
# to the API server's.
"$module" "$serial" 127.0.0.1 "$signalling" --retry-ms 100 >"$run/module.out" 2>&1 &
pids+=($!)

if ! "./vx9call-vx9" >"$run/direct.out" 2>&1; then
  echo "vx9call with libvx9 placed no call" >&2; cat "$run/direct.out" >&2; show_logs; exit 1
fi
echo "vx9call with libvx9: $(grep '^result:' "$run/direct.out")"

"$server" nofork >"$run/vx9server.out" 2>&1 &
pids+=($!)
if ! wait_for_line "$PELMO_SYSLOG_FILE" "Service up and running" 60; then
  echo "vx9server did not start" >&2; show_logs; exit 1
fi
if ! "./vx9call-vx9client" >"$run/client.out" 2>&1; then
  echo "vx9call with libvx9client placed no call" >&2; cat "$run/client.out" >&2; show_logs; exit 1
fi
echo "vx9call with libvx9client: $(grep '^result:' "$run/client.out")"
