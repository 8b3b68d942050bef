#!/usr/bin/env bash
# Sets up (packages, build, program folder, database) and starts the program.
#   ./run.sh          start the program
#   ./run.sh --demo   start it against the demonstration information service
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/setup.sh"
if [ "${1:-}" = "--demo" ]; then
  exec "$root/tools/demo.sh"
fi
exec "$root/program/velmora"
