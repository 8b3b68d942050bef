#!/usr/bin/env bash
# Sets up (packages, build, program folder, database) and starts the program.
#   ./run.sh          start the program
#   ./run.sh --demo   start it against the demonstration information service
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
# Both write in the program folder: on one that is the administrator's, an
# agent is told so before anything is installed, built or changed.
. "$root/tools/programfolder.sh"
if [ "${1:-}" = "--demo" ]; then
  velmora_require_program_folder "$root/program" demo
else
  velmora_require_program_folder "$root/program" setup
fi
"$root/tools/setup.sh"
if [ "${1:-}" = "--demo" ]; then
  exec "$root/tools/demo.sh"
fi
exec "$root/program/velmora"
