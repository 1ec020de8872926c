#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands where: the client alone by
# default, the sandbox manager only when its component is asked for.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/redidore-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "$*"
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
client_files="bin/REDIDORE share/bash-completion/completions/REDIDORE
share/doc/redidore/changelog.Debian.gz share/doc/redidore/copyright
share/fish/vendor_completions.d/REDIDORE.fish
share/man/man1/REDIDORE.1.gz share/zsh/site-functions/_REDIDORE"
installed=$(cd "$prefix" && find . -type f -printf '%P\n' | sort)
[ "$installed" = "$(tr ' ' '\n' <<<"$client_files" | sort)" ] ||
  fail "installed by default:"$'\n'"$installed"

cmake --install "$build" --prefix "$prefix" --component sandbox >/dev/null
installed=$(cd "$prefix" && find . -type f -printf '%P\n' | sort)
[ "$installed" = "$(printf '%s\n' $client_files bin/REDIDORE-sandbox \
  share/doc/redidore-sandbox/changelog.Debian.gz share/doc/redidore-sandbox/copyright \
  share/man/man1/REDIDORE-sandbox.1.gz | sort)" ] ||
  fail "installed with the sandbox:"$'\n'"$installed"

for program in REDIDORE REDIDORE-sandbox; do
  if readelf -SW "$prefix/bin/$program" | grep -qE '\.symtab|\.debug_'; then
    fail "the installed $program is not stripped"
  fi
done
"$prefix/bin/REDIDORE" version | grep -qx 'Current manager CLI version: 25.0.6.322'
man -l "$prefix/share/man/man1/REDIDORE.1.gz" | grep -q 'REDIDORE admin list'
# The sandbox's page names the lock file the sandbox takes.
source_dir=$(cd "$(dirname "$0")/.." && pwd)
lock=$(grep -o '"/tmp/redidore-fake-manager-7926-net"' "$source_dir/sandbox/port_lock.cpp" | tr -d '"')
[ -n "$lock" ] || { echo "the lock file's name is not in sandbox/port_lock.cpp"; exit 1; }
MANWIDTH=200 man -l "$prefix/share/man/man1/REDIDORE-sandbox.1.gz" 2>/dev/null | grep -qF "${lock}<N>.lock" ||
  { echo "the sandbox's manual page does not name its lock file ${lock}<N>.lock"; exit 1; }
echo "installed layout ok"
