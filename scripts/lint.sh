#!/usr/bin/env bash
# Style and tidy checks of what changed: files added since the base must be
# formatted as .clang-format says, changed lines of other files too, and
# clang-tidy (.clang-tidy) must find nothing on the changed lines of src/.
# Old code is left as it is until someone touches it.
#
# The base: $ULMORA_LINT_BASE if set; on a branch, its merge base with main;
# on main itself (as in CI), the first parent of HEAD, i.e. what the last
# merge brought. Uncommitted changes count as changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

base="${ULMORA_LINT_BASE:-}"
if [ -z "$base" ]; then
  if git rev-parse -q --verify main >/dev/null && [ "$(git rev-parse HEAD)" != "$(git rev-parse main)" ]; then
    base=$(git merge-base main HEAD)
  elif git rev-parse -q --verify 'HEAD^1' >/dev/null; then
    base='HEAD^1'
  else
    echo "lint: nothing to compare with"
    exit 0
  fi
fi

mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- \
  'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tests/*.c' 'bench/*.cpp' 'bench/*.h' \
  'examples/*.c' 'include/*.h')
if [ ${#changed[@]} -eq 0 ]; then
  echo "lint: no C or C++ file changed since $base"
  exit 0
fi
mapfile -t added < <(git diff --name-only --diff-filter=A "$base" -- "${changed[@]}")
fail=0

# Formatting.
if [ ${#added[@]} -gt 0 ] && ! clang-format --dry-run -Werror "${added[@]}"; then fail=1; fi
style=$(git diff -U0 --no-color "$base" -- "${changed[@]}" | clang-format-diff -p1)
if [ -n "$style" ]; then
  echo "$style"
  echo "lint: changed lines differ from .clang-format (fix: git diff -U0 $base | clang-format-diff -p1 -i)"
  fail=1
fi

# clang-tidy on the changed lines of the library's sources.
mapfile -t sources < <(printf '%s\n' "${changed[@]}" | grep -E '^src/.*\.cpp$' || true)
if [ ${#sources[@]} -gt 0 ]; then
  if [ ! -f build/compile_commands.json ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  fi
  # {"name": file, "lines": [[first, last], ...]} for every changed file,
  # headers included. The compiler's own warnings are left to the build (-w).
  filter=$(git diff -U0 --no-color "$base" -- "${changed[@]}" | python3 -c '
import json, os, re, sys
out, name = {}, None
for line in sys.stdin:
    if line.startswith("+++ "):
        name = os.path.abspath(line[6:].strip()) if line.startswith("+++ b/") else None
    m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
    if m and name:
        first, count = int(m.group(1)), int(m.group(2) or 1)
        if count: out.setdefault(name, []).append([first, first + count - 1])
print(json.dumps([{"name": n, "lines": r} for n, r in out.items()]))')
  if ! printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 \
      clang-tidy -p build --quiet --extra-arg=-w --line-filter="$filter" 2>/dev/null; then
    echo "lint: clang-tidy findings on changed lines"
    fail=1
  fi
fi
[ $fail -eq 0 ] && echo "lint: ${#changed[@]} changed files checked against $base"
exit $fail
