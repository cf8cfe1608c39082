#!/usr/bin/env bash
# Builds the program (Release) and starts it. Without a display it starts one under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDC_BUILD_TESTS=OFF
cmake --build build/release --target division-codes

program=build/release/src/app/division-codes
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the program under Xvfb (xvfb-run)."
  echo "To see it, run this script from a desktop session, or attach a VNC viewer to Xvfb."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program"
fi
exec "$program"
