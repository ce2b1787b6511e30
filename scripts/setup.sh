#!/usr/bin/env bash
# Installs the Debian packages a step needs, only those missing:
#   setup.sh run     building and running the program (make included)
#   setup.sh test    that, and what only the tests use: the Firebird server, GoogleTest,
#                    poppler-utils, xmllint
#   setup.sh bench   that, and Google Benchmark
#   setup.sh fuzz    that, and clang with libFuzzer
# As root it installs at once; otherwise through sudo. Without either it stops and names the
# packages to install.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-dejavu-core qt6-image-formats-plugins xdg-utils
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libspdlog-dev openssl libssl-dev libcurl4-openssl-dev
)
test_packages=(firebird3.0-server libgtest-dev libgmock-dev poppler-utils libxml2-utils)
bench_packages=(libbenchmark-dev)
fuzz_packages=(clang)

case "${1:-run}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${bench_packages[@]}") ;;
  fuzz) packages=("${run_packages[@]}" "${fuzz_packages[@]}") ;;
  *)
    echo "Uso: scripts/setup.sh [run|test|bench|fuzz]" >&2
    exit 64
    ;;
esac

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = "installed" ]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  {
    echo "Faltan estos paquetes de Debian: ${missing[*]}"
    echo "Instalarlos requiere permisos de administrador y este usuario no los tiene (no hay sudo)."
    echo "Pida a quien administra el equipo que, como root, ejecute:"
    echo "  apt-get install ${missing[*]}"
    echo "y vuelva a ejecutar este comando."
  } >&2
  exit 1
fi

echo "Instalando paquetes: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
server_before=0
installed firebird3.0-server && server_before=1
# The server package would start the system's Firebird service on install; our tests run
# their own server, so nothing is started while we install.
policy_added=0
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${sudo[@]}" chmod +x /usr/sbin/policy-rc.d
  policy_added=1
fi
trap '[ $policy_added -eq 1 ] && "${sudo[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
"${sudo[@]}" apt-get update -qq || true
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# Nor is the service left enabled for the next boot when it was not there before.
if [ $server_before -eq 0 ] && installed firebird3.0-server; then
  if command -v deb-systemd-helper >/dev/null 2>&1; then
    "${sudo[@]}" deb-systemd-helper disable firebird3.0.service >/dev/null 2>&1 || true
  fi
  if command -v update-rc.d >/dev/null 2>&1 && [ -e /etc/init.d/firebird3.0 ]; then
    "${sudo[@]}" update-rc.d firebird3.0 disable >/dev/null 2>&1 || true
  fi
fi
