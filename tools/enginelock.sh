# Sourced by the scripts that open databases with the embedded Firebird
# engine (db/build.sh, tools/setup.sh, tools/demo.sh): the engine's lock files
# go where the program keeps them for this account, exported as FIREBIRD_LOCK
# to every isql, gfix and program started afterwards. The folder is the one
# the program picks (app/singleinstance.cpp): "firebird" below
# $XDG_RUNTIME_DIR/velmora when the runtime folder is the account's own, else
# below ${XDG_CACHE_HOME:-~/.cache}/velmora-run (a relative XDG_CACHE_HOME or HOME
# ignored, the home folder then the account's own); each made 0700 and used only
# while it belongs to the account with no access for others. A FIREBIRD_LOCK
# given from outside is kept. When no such folder can be had the engine keeps
# its shared folder (firebird in the temporary folder), with a warning.

velmora_is_private() {
  # $1 is a folder (no link) of this account's own that others cannot enter.
  [ ! -L "$1" ] && [ -d "$1" ] && [ -O "$1" ] && [ $((0$(stat -c %a "$1" 2>/dev/null || echo 77) & 077)) -eq 0 ]
}

velmora_private_dir() {
  # $1 made 0700 when missing; a folder of this account's own that others may
  # enter is closed first. True when it is private afterwards.
  [ -d "$1" ] || mkdir -m 700 "$1" 2>/dev/null || true
  if [ ! -L "$1" ] && [ -d "$1" ] && [ -O "$1" ]; then
    velmora_is_private "$1" || chmod 700 "$1" 2>/dev/null || true
  fi
  velmora_is_private "$1"
}

velmora_home() {
  # $HOME when it is an absolute path, else the account's own home folder
  # from the account list (as the program takes it).
  case ${HOME:-} in
    /*) printf '%s\n' "$HOME" ;;
    *) getent passwd "$(id -u)" | cut -d: -f6 ;;
  esac
}

velmora_runtime_dir() {
  # The folder of the program's single-instance lock.
  local xdg=${XDG_RUNTIME_DIR:-} cache=${XDG_CACHE_HOME:-}
  if [ "${xdg#/}" != "$xdg" ] && velmora_is_private "$xdg" && velmora_private_dir "${xdg%/}/velmora"; then
    echo "${xdg%/}/velmora"
    return 0
  fi
  [ "${cache#/}" != "$cache" ] || cache="$(velmora_home)/.cache"
  [ -d "$cache" ] || mkdir -p "$cache" 2>/dev/null || true
  if velmora_private_dir "${cache%/}/velmora-run"; then
    echo "${cache%/}/velmora-run"
    return 0
  fi
  return 1
}

if [ -z "${FIREBIRD_LOCK:-}" ]; then
  if velmora_run=$(velmora_runtime_dir) && velmora_private_dir "$velmora_run/firebird"; then
    export FIREBIRD_LOCK="$velmora_run/firebird"
  else
    echo "No private folder for the database engine's lock files; it uses its shared one." >&2
  fi
  unset velmora_run
fi
