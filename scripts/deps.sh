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
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
