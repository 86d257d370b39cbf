# Installs the Debian packages that the build needs, when any is missing.
# Sourced by scripts/test and scripts/run.
VX9_PACKAGES=(
  build-essential
  cmake
  ninja-build
  ccache
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libyaml-cpp-dev
  libcrypto++-dev
  libssl-dev
  openssl
  zlib1g-dev
  libgsm1-dev
  libusb-dev
  libftdi-dev
  libftdi1-dev
  libpcap-dev
  libwebsockets-dev
  libnice-dev
  coturn
  libsofia-sip-ua-dev
  libbcg729-dev
  libopencore-amrnb-dev
  libss7-dev
  python3-yaml
  python3-scapy
  snmp
  snmpd
  tshark
  python3-gammu
  python3-websockets
  sox
  multimon-ng
  libpri-dev
  iproute2
  sip-tester
  libspandsp-dev
  libopenr2-dev
  minimodem
  linux-headers-amd64
  sparse
  python3
  tftp-hpa
  tftpd-hpa
  rdate
  busybox
  psmisc
  tcpdump
  iputils-ping
  gzip
)

vx9_install_deps() {
  local missing=()
  local p
  for p in "${VX9_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  # Another install on this machine (a second script of ours started at the
  # same time, an unattended upgrade) holds dpkg's lock for a while: wait for
  # it instead of failing at once.
  local lock=(-o DPkg::Lock::Timeout=1800)
  if fuser /var/lib/dpkg/lock-frontend /var/lib/apt/lists/lock >/dev/null 2>&1; then
    echo "Waiting for another package install to release the dpkg lock (up to 30 minutes)"
  fi
  # The package lists have a lock of their own that the timeout above may not
  # cover: try the update again while another one holds it.
  local tries=0
  until $sudo apt-get "${lock[@]}" update -qq; do
    tries=$((tries + 1))
    [ "$tries" -lt 60 ] || return 1
    echo "apt-get update failed (another update running?); trying again in 30 s"
    sleep 30
  done
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}" >/dev/null
}
