#!/usr/bin/env bash
# CI: the house style. Every C++ file of the tree (src/, tests/, bench/,
# python/, as git knows them) must be laid out as .clang-format says, with
# Debian's clang-format; fails naming each file that is not, with the
# command that lays it out.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=format
source .ci/lib.sh

need_packages clang-format clang-format git git

mapfile -t files < <(git ls-files -- src tests bench python | grep -E '\.(cpp|hpp|h|cc)$')
[ ${#files[@]} -gt 0 ] || fail "git lists no C++ file under src/, tests/, bench/ or python/"
differ=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  printf '  %s\n' "${differ[@]}" >&2
  fail "${#differ[@]} C++ files differ from .clang-format ($(clang-format --version)): clang-format -i FILE"
fi
echo "format: ${#files[@]} C++ files laid out as .clang-format says ($(clang-format --version))"
