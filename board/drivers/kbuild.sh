#!/bin/sh
# Builds the module kernel drivers as real kernel modules against the
# packaged kernel headers (compile only: nothing is ever loaded), with the
# kernel's extra warnings (W=1) and sparse on every file (C=2).
#   kbuild.sh <output folder> [headers folder]
# The sources are copied to the output folder, so that kbuild writes its
# objects there. Exit 0 with a line "skipped: ..." when no headers are
# installed; non-zero when a build fails.
set -eu
out=$1
here=$(cd "$(dirname "$0")" && pwd)
headers=${2:-$(ls -d /usr/src/linux-headers-*-amd64 2>/dev/null | sort -V | tail -n 1)}
if [ -z "$headers" ] || [ ! -f "$headers/Makefile" ]; then
  echo "skipped: no kernel headers (install linux-headers-amd64)"
  exit 0
fi
sparse=""
if command -v sparse >/dev/null 2>&1; then sparse="C=2"; else echo "note: sparse not installed, C=2 left out"; fi
rm -rf "$out"
mkdir -p "$out"
cp -r "$here/kos" "$here/compat" "$here/include" "$here/gpio" "$here/aemecu" "$here/pol" \
  "$here/mcasp" "$here/mcaspol" "$out/"
# The combined port driver is the port core built a second time, with the
# packet engine inside.
cp "$here"/mcasp/kmcasp_*.[ch] "$here"/pol/kpol_*.[ch] "$out/mcaspol/"
make -s -C "$headers" M="$out/compat" W=1 $sparse modules
for driver in gpio aemecu pol mcasp mcaspol; do
  make -s -C "$headers" M="$out/$driver" W=1 $sparse \
    KBUILD_EXTRA_SYMBOLS="$out/compat/Module.symvers" modules
done
