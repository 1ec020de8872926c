#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands where.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/redidore-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/REDIDORE bin/REDIDORE-sandbox share/man/man1/REDIDORE.1 share/bash-completion/completions/REDIDORE \
  share/zsh/site-functions/_REDIDORE share/fish/vendor_completions.d/REDIDORE.fish; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
if readelf -S "$prefix/bin/REDIDORE" | grep -q '\.symtab'; then
  echo "the installed client is not stripped"
  exit 1
fi
"$prefix/bin/REDIDORE" version | grep -qx 'Current manager CLI version: 25.0.6.322'
man -l "$prefix/share/man/man1/REDIDORE.1" 2>/dev/null | grep -q 'REDIDORE admin list' ||
  grep -q '^\.SS "REDIDORE admin list"' "$prefix/share/man/man1/REDIDORE.1"
echo "installed layout ok"
