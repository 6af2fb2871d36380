#!/usr/bin/env bash
# The include rules of docs/ARCHITECTURE.md held against the tree (tests/layering/check.py).
set -euo pipefail
exec python3 "$(dirname "$0")/check.py" "${1:?source root}"
