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
echo "installed layout ok"
