#!/usr/bin/env bash
# Installs what the build and the program need (Debian packages, only the
# missing ones), builds, and lays out the program folder.
#   tools/setup.sh                the program, its tools and the demonstration's
#                                 (what ./run.sh needs), then the program folder
#   tools/setup.sh --no-program   everything: tests and benchmarks too (./test.sh)
# JOBS=N sets how many compile jobs run at once (default: one a processor
# core), e.g. on a machine others build on too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The program folder is written below: an agent on the administrator's is
# told so before anything is installed or built.
if [ "${1:-}" != "--no-program" ]; then
  . "$root/tools/programfolder.sh"
  velmora_require_program_folder "$root/program" setup
fi
# The embedded engine's lock files (db/build.sh, velmora-migrate) in this
# account's own folder.
. "$root/tools/enginelock.sh"

packages=(
  g++ cmake make pkg-config
  qt6-base-dev libqt6sql6-ibase libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev libgl-dev
  firebird3.0-server-core firebird3.0-utils firebird-dev libfbclient2
  libxlsxwriter-dev libminizip-dev libfreexl-dev libsqlite3-dev libgtest-dev libssl-dev zlib1g-dev
  libarchive-dev libsodium-dev
  fonts-dejavu-core fonts-liberation2 qt6-translations-l10n
  qt6-webengine-dev libqt6webenginewidgets6 libqt6webenginecore6-bin
)
# What the tests use besides (--no-program, ./test.sh): no test skips on a
# fresh Debian for a missing package. setfacl and getfacl (an ini file's
# access list), ss and ip (a private server's port, a network of a test's
# own), python3 (the demonstration's letter read back as a mail reader reads it).
if [ "${1:-}" = "--no-program" ]; then
  packages+=(acl iproute2 python3)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Another package manager at work (the system's daily update on a machine
# just started, an administrator's install) holds the package system's locks:
# it is waited for, as tools/fbserver.sh waits for it (its helper names the
# processes that hold a lock), and apt-get itself waits for dpkg's lock, not
# failing at once on "Could not get lock". VELMORA_PACKAGE_LOCKS names other
# lock files to look at (the tests' own).
read -ra package_locks <<<"${VELMORA_PACKAGE_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
wait_for_package_manager() {
  local i lock holders
  for ((i = 1; i <= 600; i++)); do
    holders=""
    for lock in "${package_locks[@]}"; do
      holders+=$(perl -- "$root/tools/fbserver.pl" "$$" holders "$lock" | tr '\n' ' ')
    done
    [ -n "$holders" ] || return 0
    [ "$i" -gt 1 ] || echo "Another package manager is at work (process ${holders% }); waiting for it to end (at most 10 minutes)..."
    sleep 1
  done
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  wait_for_package_manager
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  wait_for_package_manager
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$jobs" in
  ''|*[!0-9]*|0) echo "JOBS must be a whole number of at least 1 (it is \"$jobs\")" >&2; exit 2 ;;
esac
# Configured once (again only after a configuration that did not finish); the
# build itself configures again when a CMakeLists.txt changed.
if [ ! -f build/CMakeCache.txt ] || { [ ! -f build/Makefile ] && [ ! -f build/build.ninja ]; }; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if [ "${1:-}" = "--no-program" ]; then
  cmake --build build -j"$jobs"
  exit 0
fi
# The program (with its browser module), the carrying over of a database
# into a new structure, and the demonstration's service and tools.
cmake --build build -j"$jobs" --target velmora velmora_webengine velmora-migrate \
  velmora-fake-service velmora-ini velmora-sign-update velmora-messenger-demo

# The program folder: the program, its ini file, its working folders and the
# database, created on the first run.
prog="$root/program"
mkdir -p "$prog"/{Data,Update,Photo,Tmp,Export,IniFiles,zzz}
cp -f build/velmora "$prog/velmora"
# The browser engine, loaded by the program when a window first shows a web page.
cp -f build/velmora-webengine.so "$prog/velmora-webengine.so"
# A new ini file may come to hold the server password: readable by its owner
# only. An existing one keeps its mode (agencies share it).
if [ ! -f "$prog/velmora.ini" ]; then
  (umask 077; cat >"$prog/velmora.ini") <<'INI'
[Data]
; empty path: the database Data/ZEV_INFO.ZEV of this folder, opened directly.
; host:file reaches a Firebird server, e.g. path=192.168.1.10:/srv/velmora/ZEV_INFO.ZEV
path=
PrintInfo=
ExportInfo=
DeleteTavo=

[Key]
idPortfel=0
INI
fi
# The structure the scripts give now; a database built from older scripts is
# carried over into a new one with every row kept (the old file stays beside it).
schema=$(cat db/build.sh db/[0-9][0-9]_*.sql | sha1sum | cut -c1-16)
stamp="$prog/Data/.schema"
db="$prog/Data/ZEV_INFO.ZEV"
if [ ! -f "$db" ]; then
  db/build.sh "$db"
  echo "$schema" >"$stamp"
elif [ "$(cat "$stamp" 2>/dev/null)" != "$schema" ]; then
  echo "The database structure changed: carrying the data over into the new structure..."
  rm -f "$db.new"
  db/build.sh "$db.new"
  if build/tools/velmora-migrate "$db" "$db.new" >"$prog/Data/migrate.log" 2>&1; then
    old="$db.$(date +%Y%m%d-%H%M%S).old"
    mv "$db" "$old"
    mv "$db.new" "$db"
    echo "$schema" >"$stamp"
    echo "Done; the previous file is kept as $old"
  else
    rm -f "$db.new"
    echo "Could not carry the data over (see $prog/Data/migrate.log); the database stays as it was." >&2
  fi
fi
if [ ! -f "$prog/Update/ZEV_SCHEME.FDB" ] || [ "$(cat "$prog/Update/.schema" 2>/dev/null)" != "$schema" ]; then
  rm -f "$prog/Update/ZEV_SCHEME.FDB"
  db/build.sh "$prog/Update/ZEV_SCHEME.FDB"
  echo "$schema" >"$prog/Update/.schema"
fi
