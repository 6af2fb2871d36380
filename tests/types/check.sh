#!/usr/bin/env bash
# Type-checks the game guide's example (docs/example/www/game.js) and the misuses in misuse.ts against the
# page API's declarations (pelmo/bridge/page/pelmo.d.ts) with TypeScript's compiler, tsc --noEmit.
# TypeScript comes from npm, pinned by package-lock.json (scripts/setup installs it; here when missing).
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -x node_modules/.bin/tsc ]; then
  npm ci --no-audit --no-fund >/dev/null
fi
exec node_modules/.bin/tsc -p . --noEmit
