#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   an ASan+UBSan build, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags+=(-DQUILLORY_SANITIZE=ON)
  # fontconfig keeps its caches for the life of the process.
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
fi

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DQUILLORY_TESTS=ON "${flags[@]}"
cmake --build "$build" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export QUILLORY_BUILD_DIR="$PWD/$build" QUILLORY_SOURCE_DIR="$PWD"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 180
