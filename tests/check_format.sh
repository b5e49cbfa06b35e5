#!/usr/bin/env bash
# Fails when a C++ source file is not laid out as .clang-format says. Layout
# differs between clang-format releases, so only the release the code is
# formatted with judges it; with another one the check says so and passes.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
formatted_with=14
if ! command -v clang-format >/dev/null; then
  echo "format check skipped: clang-format is not installed"
  exit 0
fi
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
if [ "$version" != "$formatted_with" ]; then
  echo "format check skipped: clang-format $version is not $formatted_with, the release the code is formatted with"
  exit 0
fi
find app core compose input msgbase platform tools tests bench -name '*.cpp' -o -name '*.h' | sort |
  xargs clang-format --dry-run --Werror
echo "format check: every source file is laid out as .clang-format says"
