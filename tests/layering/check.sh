#!/usr/bin/env bash
# runtime/ and pelmo/ stay free of platform headers: only platform/ may include them.
set -euo pipefail
root=${1:?source root}
hits=$(grep -rnE '#include *[<"](gtk|glib|gio|gobject|webkit|gst|cairo|pango|gdk|libsoup|sqlite3)[/.]' \
         "$root/runtime" "$root/pelmo" || true)
if [ -n "$hits" ]; then
  echo "platform headers above the platform seam:"
  echo "$hits"
  exit 1
fi
