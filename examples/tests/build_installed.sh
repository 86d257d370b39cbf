#!/usr/bin/env bash
# Installs the API (component vx9api) of a build tree into a fresh prefix and
# builds vx9call there as an application developer would: its source alone,
# the compiler and `pkg-config --cflags --libs vx9client`, nothing of the
# source or build tree. A C11 program builds there too with both headers.
#   build_installed.sh <build dir> <vx9call.cpp> <C++ compiler> <C compiler>
set -euo pipefail
build="$1" source="$2" compiler="$3" ccompiler="$4"
work="$(mktemp -d "${TMPDIR:-/tmp}/vx9-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" --component vx9api >"$work/install.log"
for file in include/vx9api.h include/vx9codes.h lib/libvx9client.so lib/pkgconfig/vx9client.pc; do
  if [ ! -e "$work/prefix/$file" ]; then
    echo "not installed: $file" >&2
    cat "$work/install.log" >&2
    exit 1
  fi
done

mkdir "$work/app"
cp "$source" "$work/app/vx9call.cpp"
cd "$work/app"
# Only the installed tree's pkg-config files are looked at.
flags="$(PKG_CONFIG_LIBDIR="$work/prefix/lib/pkgconfig" PKG_CONFIG_PATH= \
  pkg-config --cflags --libs vx9client)"
echo "pkg-config --cflags --libs vx9client: $flags"
case "$flags" in
  *"$build"*) echo "the flags name the build tree" >&2; exit 1 ;;
esac
# shellcheck disable=SC2086  # the flags are words
"$compiler" -std=c++17 -Wall -Wextra -Werror vx9call.cpp $flags -o vx9call
if ! readelf -d vx9call | grep -q 'NEEDED.*\[libvx9client\.so\]'; then
  echo "vx9call does not link libvx9client.so" >&2
  readelf -d vx9call >&2
  exit 1
fi
echo "vx9call built against $work/prefix"

# The same headers in C: a command with its code and the keys of its text.
cat >plain.c <<'EOF'
#include <stdio.h>
#include "vx9api.h"
#include "vx9codes.h"
int main(void) {
    char text[64];
    VX9_COMMAND command = {0};
    snprintf(text, sizeof text, "%s=\"4321\" %s=\"1234\"", CM_MAKE_CALL_KEY_DEST_ADDR,
             CM_MAKE_CALL_KEY_ORIG_ADDR);
    command.Code = CM_MAKE_CALL;
    command.Params = text;
    return vx9SendCommand(0, &command) == ksSuccess ? 0 : 1;
}
EOF
# shellcheck disable=SC2086  # the flags are words
"$ccompiler" -std=c11 -Wall -Wextra -pedantic -Werror plain.c $flags -o plain
echo "a C11 program built against $work/prefix"
