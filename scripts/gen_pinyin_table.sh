#!/usr/bin/env bash
# Regenerates pelmo/system/util/pinyin_data/code_table.h from ICU's code page 936 converter.
# Needs a C++ compiler and libicu-dev (both in scripts/setup). The output is committed; running this
# again on any ICU that carries the same code page 936 table gives the same file.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/pelmo/system/util/pinyin_data/code_table.h}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

c++ -std=c++17 -O1 -o "$tmp/gen_pinyin_table" "$root/scripts/gen_pinyin_table.cpp" \
    $(pkg-config --cflags --libs icu-uc)
"$tmp/gen_pinyin_table" "$out"
