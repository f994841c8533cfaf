#!/usr/bin/env bash
# scripts/demo.sh: the module's whole job, start to end. Installs what is
# missing (scripts/deps.sh), builds the linux-x86 preset and runs sgidemo,
# which makes a picture, saves it through the module in both storage kinds
# at 8, 24 and 32 bits, probes and loads every file back, checks the pixels
# and prints a table; its files and PNG previews land in out/demo/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh" core

build=$root/build/linux-x86
cmake --preset linux-x86 >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
exec "$build/bin/sgidemo" out/demo
