#!/usr/bin/env bash
# The layers hold: includes point down (runtime includes neither pelmo nor platform; pelmo never includes
# platform; platform never includes pelmo), no GTK/GLib/WebKit/GStreamer/Cairo/Pango/SQLite/ICU header
# above the seam, and no library folder holds a main() (programs live in app/, tests/, bench/ and tools/
# folders, which the libraries leave out).
set -euo pipefail
root=${1:?source root}
cd "$root"
status=0

refuse() {  # refuse <what> <pattern> <folders...>
    local what=$1 pattern=$2
    shift 2
    local hits
    hits=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' --exclude-dir=tools "$pattern" "$@" || true)
    if [ -n "$hits" ]; then
        echo "$what:"
        echo "$hits"
        status=1
    fi
}

platform_headers='(gtk|glib|gio|gobject|webkit|gst|cairo|pango|gdk|libsoup|sqlite3|unicode|fontconfig)[/.]'
refuse "platform headers above the platform seam" "^ *# *include *[<\"]${platform_headers}" runtime pelmo
refuse "runtime/ includes a layer above it" '^ *# *include *"(pelmo|platform|app)/' runtime
refuse "pelmo/ includes a platform or the app" '^ *# *include *"(platform|app)/' pelmo
refuse "platform/ includes pelmo or the app" '^ *# *include *"(pelmo|app)/' platform
refuse "an include that does not name its layer from the repository root" \
    '^ *# *include *"(bridge|config|managers|main|phoneUtil|extensions|base|utils|system|lib|value|events|display|sim|desktop|common|render)/' \
    runtime pelmo platform app
refuse "a main() in a library folder" '^ *int +main *\(' runtime pelmo platform
exit $status
