#!/usr/bin/env bash
# Builds a Release build in build/ and starts the program with the options given.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${launcher[@]}"
cmake --build build --parallel "$(nproc)"
exec build/Fonedesk2 "$@"
