#!/usr/bin/env bash
# Every C++ source of ours follows the tree's .clang-format (clang-format -i fixes a file).
set -euo pipefail
clang_format=${1:?clang-format}
root=${2:?source root}
cd "$root"
find app bench fuzz pelmo platform runtime scripts tests -name '*.cpp' -o -name '*.h' -o -name '*.c' |
    sort | xargs "$clang_format" --dry-run -Werror --style=file
