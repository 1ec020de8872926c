#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands where.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/redidore-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/REDIDORE bin/REDIDORE-sandbox share/man/man1/REDIDORE.1.gz share/man/man1/REDIDORE-sandbox.1.gz share/bash-completion/completions/REDIDORE \
  share/zsh/site-functions/_REDIDORE share/fish/vendor_completions.d/REDIDORE.fish \
  share/doc/redidore/copyright; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
for program in REDIDORE REDIDORE-sandbox; do
  if readelf -SW "$prefix/bin/$program" | grep -qE '\.symtab|\.debug_'; then
    echo "the installed $program is not stripped"
    exit 1
  fi
done
"$prefix/bin/REDIDORE" version | grep -qx 'Current manager CLI version: 25.0.6.322'
man -l "$prefix/share/man/man1/REDIDORE.1.gz" | grep -q 'REDIDORE admin list'
# The sandbox's page names the lock file the sandbox takes.
source_dir=$(cd "$(dirname "$0")/.." && pwd)
lock=$(grep -o '"/tmp/redidore-fake-manager-7926-net"' "$source_dir/sandbox/port_lock.cpp" | tr -d '"')
[ -n "$lock" ] || { echo "the lock file's name is not in sandbox/port_lock.cpp"; exit 1; }
MANWIDTH=200 man -l "$prefix/share/man/man1/REDIDORE-sandbox.1.gz" 2>/dev/null | grep -qF "${lock}N.lock" ||
  { echo "the sandbox's manual page does not name its lock file ${lock}N.lock"; exit 1; }
echo "installed layout ok"
