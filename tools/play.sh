#!/usr/bin/env bash
# Builds the game and the bundled demo data, then starts the game in its folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/tools/setup.sh"
[ -f build/release/CMakeCache.txt ] || cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
game_dir=build/release/game-data
mkdir -p "$game_dir"
cd "$game_dir"
exec "$top/build/release/game/Orvale" "$@"
