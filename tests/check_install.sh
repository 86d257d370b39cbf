#!/bin/sh
# Installs the build tree under a staging folder (DESTDIR) and checks that
# the programs, the libraries, the API header and the sample are there, and
# that every installed program and library finds its libraries through its
# run path alone.
set -eu
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
prefix=/opt/pelmo
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" > "$stage.log" 2>&1 || {
  cat "$stage.log"; rm -f "$stage.log"; exit 1; }
rm -f "$stage.log"
root="$stage$prefix"
status=0
for f in bin/vx9call bin/mediaserver-standin lib/libvx9.so lib/libvx9client.so lib/bdi.so \
         lib/libhwt.so lib/libpristk.so include/vx9api.h share/pelmo/sample/config/system.yaml \
         share/pelmo/sample/config/devices.yaml; do
  if [ ! -e "$root/$f" ]; then
    echo "missing after install: $f"
    status=1
  fi
done
for f in "$root"/bin/* "$root"/lib/*.so; do
  missing="$(env -u LD_LIBRARY_PATH ldd "$f" 2>&1 | grep 'not found' || true)"
  if [ -n "$missing" ]; then
    echo "$f does not find: $missing"
    status=1
  fi
done
[ "$status" = 0 ] && echo "installed and runnable under $prefix"
exit "$status"
