#!/usr/bin/env bash
# A fresh Debian 12 as a newcomer gets it: a minimal system made with debootstrap from the
# package registry, only the project's files copied in, and the README's commands run there.
#  1. an ordinary user without sudo runs "./quelvix run": setup must stop with the Spanish
#     message that names the packages;
#  2. root runs "./quelvix test" (make is not installed yet) and every test must pass;
#  3. the system's Firebird service must not have been enabled;
#  4. "./quelvix run" starts the program headless on a new database, with every built module,
#     and the first start must log no "Table unknown".
# Needs root (debootstrap, chroot) and some 4 GB under build/fresh; takes a long while.
# FRESH_ROOT moves the system, FRESH_MIRROR names another Debian mirror, FRESH_JOBS (4) sets
# the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "La prueba en una máquina nueva necesita root (debootstrap y chroot)." >&2
  exit 1
fi
root=${FRESH_ROOT:-$project/build/fresh}
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
jobs=${FRESH_JOBS:-4}

if ! command -v debootstrap >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
fi

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
mount_in() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounted+=("$root$2")
}
fail() {
  echo "fresh-check: $*" >&2
  exit 1
}

# Whatever an earlier run left mounted there goes first; rm never crosses into a mount.
awk -v r="$root/" 'index($2, r) == 1 {print $2}' /proc/mounts | sort -r | while read -r m; do umount -l "$m"; done
awk -v r="$root/" 'index($2, r) == 1 {found = 1} END {exit !found}' /proc/mounts && fail "quedan montajes en $root"
rm -rf --one-file-system "$root"
mkdir -p "$root"
echo "== debootstrap bookworm (minbase) en $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$project/build/fresh-debootstrap.log" 2>&1 ||
  fail "debootstrap falló; ver build/fresh-debootstrap.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in proc /proc -t proc
mount_in sysfs /sys -t sysfs
mount_in /dev /dev --bind
mount_in /dev/pts /dev/pts --bind
mount_in tmpfs /dev/shm -t tmpfs

# The project's files only: no build output, no repository metadata.
copy_to() {
  mkdir -p "$root$1"
  tar -C "$project" --exclude=./build --exclude=./.git -cf - . | tar -C "$root$1" -xf -
}
in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "== 1. usuario sin sudo"
in_root useradd -m recepcion
copy_to /home/recepcion/quelvix
in_root chown -R recepcion:recepcion /home/recepcion/quelvix
set +e
out=$(chroot --userspec=recepcion:recepcion "$root" /usr/bin/env -i HOME=/home/recepcion \
  PATH=/usr/bin:/bin LANG=C.UTF-8 bash -c 'cd ~/quelvix && ./quelvix run' 2>&1)
status=$?
set -e
printf '%s\n' "$out"
[ $status -ne 0 ] || fail "sin root ni sudo el comando no se detuvo"
grep -q "apt-get install .*qt6-base-dev" <<<"$out" || fail "falta el mensaje con los paquetes a instalar"
grep -q "Faltan estos paquetes de Debian" <<<"$out" || fail "falta el mensaje en castellano"

echo "== 2. ./quelvix test como root"
copy_to /root/quelvix
in_root which make >/dev/null 2>&1 && fail "make ya estaba instalado: la prueba no muestra nada"
in_root CMAKE_BUILD_PARALLEL_LEVEL="$jobs" bash -c 'cd /root/quelvix && ./quelvix test' ||
  fail "./quelvix test falló"

echo "== 3. el servicio de Firebird"
[ -e "$root/etc/systemd/system/multi-user.target.wants/firebird3.0.service" ] &&
  fail "el servicio firebird3.0 quedó habilitado"
if ls "$root"/etc/rc[2-5].d/S*firebird3.0 >/dev/null 2>&1; then fail "el servicio firebird3.0 quedó habilitado (init.d)"; fi

echo "== 4. primer inicio con todos los módulos"
in_root QX_HEADLESS=1 QX_QUIT_AFTER_SETUP=1 QX_CREATE_DATABASE=1 QX_CREATE_TABLES=1 \
  bash -c 'cd /root/quelvix && ./quelvix run' || fail "el primer inicio falló"
log=$(cat "$root"/root/.local/share/Quelvix/usuario/*.bit* 2>/dev/null || true)
if grep -q "Table unknown" <<<"$log"; then
  printf '%s\n' "$log"
  fail "el primer inicio registró \"Table unknown\""
fi
echo "fresh-check: correcto"
