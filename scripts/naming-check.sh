#!/usr/bin/env bash
# Checks the project's naming style (.clang-tidy) over every C++ source of the tree: those of the
# Linux build through its compile database (build/default), the Windows-only ones through the
# mingw build's (build/windows). Both builds must have been configured. Prints each identifier
# that breaks the style and fails when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
report=$(mktemp)
trap 'rm -f "$report"' EXIT

# Sources of one compile database that are tracked by git, as paths relative to the tree.
sources_of() {
    python3 - "$1" <<'PY'
import json, os, subprocess, sys
tracked = set(subprocess.check_output(['git', 'ls-files', '*.cpp'], text=True).split())
top = os.getcwd()
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry['directory'], entry['file']), top)
    if path in tracked and path not in seen:
        seen.add(path)
        print(path)
PY
}

linux=$(sources_of build/default/compile_commands.json)
windows_only=$(comm -13 <(echo "$linux" | sort) <(sources_of build/windows/compile_commands.json | sort))

run-clang-tidy -quiet -p build/default -j "$jobs" $linux >"$report" 2>&1 || true
# The mingw headers for clang: the cross compiler's own search path.
mingw_args=(-extra-arg=--target=i686-w64-mingw32 -extra-arg=-nostdinc++)
for dir in $(echo | i686-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
    sed -n '/#include <...> search starts here/,/End of search list/p' | grep '^ /'); do
    mingw_args+=("-extra-arg=-isystem$dir")
done
if [ -n "$windows_only" ]; then
    run-clang-tidy -quiet -p build/windows -j "$jobs" "${mingw_args[@]}" $windows_only \
        >>"$report" 2>&1 || true
fi

# Only the naming check counts, and only in the project's own files (not generated ones).
violations=$(sed 's/\x1b\[[0-9;]*m//g' "$report" | grep -E 'readability-identifier-naming' |
    grep -v '/build/' | sed -E 's/ \[readability-identifier-naming.*//' | sort -u || true)
# A class named with a C prefix, or a member or process-wide value with an m_ or g_ prefix, in
# any tracked source, also those that neither build compiles.
prefixed=$(git ls-files '*.h' '*.cpp' |
    xargs grep -nE '\b(class|struct) C[A-Z][a-z]|\b[mg]_[a-z][A-Za-z0-9]*\b' |
    grep -vE '\bg_(object_unref|clear_error|free|error_free)\b' || true)

if [ -n "$violations$prefixed" ]; then
    echo "naming: identifiers that break the project's style:"
    [ -n "$violations" ] && echo "$violations"
    [ -n "$prefixed" ] && echo "$prefixed"
    exit 1
fi
echo "naming: $(echo "$linux" | wc -l) Linux and $(echo "$windows_only" | grep -c . || true) Windows-only sources follow the style"
