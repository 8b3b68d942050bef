# Sourced by ./run.sh, tools/setup.sh and tools/demo.sh: whether this account
# may write what they write in the program folder, as the system decides
# (owner, group, access lists). The folder is the administrator's where the
# agents may only read it: the set-up and the demonstration are then the
# administrator's, and an agent is told so in one line before anything is
# changed (agents just start the program, which works in a folder of their
# own).

# True when this account may write program folder $1 and the folders and
# files in it that the set-up and the demonstration write (those that exist;
# a missing program folder needs a folder above it that this account may
# write).
velmora_program_folder_writable() {
  local prog=$1 f
  if [ ! -e "$prog" ]; then
    [ -w "$(dirname "$prog")" ]
    return
  fi
  for f in "$prog" "$prog/Data" "$prog/Update" "$prog/Tmp" "$prog/Demo" "$prog/Data/ViberPC" \
    "$prog/aliases.ini"; do
    if [ -e "$f" ] || [ -L "$f" ]; then
      [ -w "$f" ] || return 1
    fi
  done
}

# Says in one line that what `$2` does is the administrator's, when this
# account may not write program folder $1, and ends the script (status 1).
velmora_require_program_folder() {
  local prog=$1 what=$2
  velmora_program_folder_writable "$prog" && return 0
  case "$what" in
    demo) echo "demo: the demonstration writes in the program folder $prog, which is not this account's to write: the administrator who owns it starts ./run.sh --demo there; agents then just start the program ($prog/velmora), which reaches the demonstration while it runs." >&2 ;;
    *) echo "setup: the set-up writes in the program folder $prog, which is not this account's to write: the administrator who owns it runs ./run.sh there; agents just start the program ($prog/velmora)." >&2 ;;
  esac
  exit 1
}
