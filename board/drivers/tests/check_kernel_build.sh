#!/bin/sh
# Builds the kernel drivers with kbuild (W=1, sparse C=2) and checks that no
# warning came and that the module metadata names each driver.
#   check_kernel_build.sh <output folder>
# Exit 77 (skipped) when no kernel headers are installed.
set -u
out=$1
here=$(cd "$(dirname "$0")/.." && pwd)
log="$out.log"
mkdir -p "$(dirname "$out")"
if ! "$here/kbuild.sh" "$out" >"$log" 2>&1; then
  cat "$log"
  echo "FAIL: the kernel build failed"
  exit 1
fi
cat "$log"
if grep -q "^skipped:" "$log"; then exit 77; fi
if grep -q "^note: sparse not installed" "$log"; then
  echo "FAIL: sparse is not installed"
  exit 1
fi
if grep -Eiq "warning|error" "$log"; then
  echo "FAIL: the kernel build warned"
  exit 1
fi
status=0
check() {
  module=$1
  text=$2
  if readelf -p .modinfo "$module" | grep -Fq "$text"; then
    echo "ok: $(basename "$module") $text"
  else
    echo "FAIL: $(basename "$module") lacks $text"
    status=1
  fi
}
check "$out/gpio/pelmo_am17_gpio.ko" "description=PELMO DaVinci GPIO Module"
check "$out/gpio/pelmo_am17_gpio.ko" "license=GPL"
check "$out/aemecu/pelmo_am17_aemecu.ko" "description=PELMO DaVinci POL Module"
check "$out/aemecu/pelmo_am17_aemecu.ko" "license=GPL"
check "$out/pol/pelmo_am17_pol.ko" "description=PELMO DaVinci POL Module"
check "$out/pol/pelmo_am17_pol.ko" "license=GPL"
check "$out/mcasp/pelmo_am17_mcasp.ko" "description=PELMO DaVinci MCASP Module"
check "$out/mcasp/pelmo_am17_mcasp.ko" "license=GPL"
check "$out/mcaspol/pelmo_am17_mcaspol.ko" "description=PELMO DaVinci MCASP Module"
check "$out/mcaspol/pelmo_am17_mcaspol.ko" "license=GPL"
exit $status
