#!/usr/bin/env bash
# Makes the Debian package from the build tree, unpacks it into a temporary root and runs what it
# installed: the client, the manual pages, each completion script in its own shell.
set -euo pipefail
build=$1
static=$2  # ON: the programs load the C library alone
work=$(mktemp -d /tmp/redidore-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
version=$("$build/REDIDORE" version)
version=${version##* }
deb=$work/out/redidore_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"

# What it holds, and what it needs.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in usr/bin/REDIDORE usr/bin/REDIDORE-sandbox usr/share/man/man1/REDIDORE.1.gz \
  usr/share/man/man1/REDIDORE-sandbox.1.gz usr/share/bash-completion/completions/REDIDORE \
  usr/share/zsh/vendor-completions/_REDIDORE usr/share/fish/vendor_completions.d/REDIDORE.fish \
  usr/share/doc/redidore/copyright usr/share/doc/redidore/changelog.gz; do
  grep -qx "\./$file" <<<"$contents" || fail "not in the package: $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$static" = ON ]; then
  [[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends: $depends"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
for program in REDIDORE REDIDORE-sandbox; do
  sections=$(readelf -SW "$root/usr/bin/$program")
  if grep -qE '\.symtab|\.debug_' <<<"$sections"; then
    fail "$program is not stripped: $(grep -oE '\.(symtab|debug_[a-z_]+)' <<<"$sections" | tr '\n' ' ')"
  fi
done
[ "$("$root/usr/bin/REDIDORE" version)" = "Current manager CLI version: $version" ] ||
  fail "REDIDORE version: $("$root/usr/bin/REDIDORE" version)"

# The manual pages, as man shows them, without a warning from the formatter.
for page in REDIDORE REDIDORE-sandbox; do
  MANWIDTH=100 MANPAGER=cat man --warnings -l "$root/usr/share/man/man1/$page.1.gz" \
    >"$work/$page.txt" 2>"$work/$page.err" || fail "man -l $page.1.gz failed"
  [ ! -s "$work/$page.err" ] || fail "man -l $page.1.gz: $(cat "$work/$page.err")"
done
grep -q '^ *REDIDORE user-group update$' "$work/REDIDORE.txt" || fail "no user-group update section"
grep -q '^ *EXAMPLES$' "$work/REDIDORE.txt" || fail "no EXAMPLES section"
grep -q -- '--fixed-code CODE' "$work/REDIDORE-sandbox.txt" || fail "sandbox page without options"

# Each shell loads its script from where the package put it and completes a command word.
export HOME=$work/home PATH=$root/usr/bin:$PATH
mkdir -p "$HOME"
offers=$(bash --norc --noprofile -c '
  source "$1/usr/share/bash-completion/completions/REDIDORE"
  COMP_WORDS=(REDIDORE adm) COMP_CWORD=1
  "$(complete -p REDIDORE | sed "s/.*-F \([^ ]*\).*/\1/")"
  echo "${COMPREPLY[*]}"' bash "$root")
[ "$offers" = admin ] || fail "bash offers '$offers'"
offers=$(zsh -f -c '
  fpath=("$1/usr/share/zsh/vendor-completions" $fpath)
  autoload -U compinit && compinit -u -D
  [[ $_comps[REDIDORE] == _REDIDORE ]] || { echo not-registered; exit; }
  compadd() { while [[ $1 != -- ]]; do shift; done; shift; print -r -- "$*"; }
  words=(REDIDORE adm) CURRENT=2
  _REDIDORE' zsh "$root")
[ "$offers" = admin ] || fail "zsh offers '$offers'"
offers=$(fish --no-config -c '
  set fish_complete_path $argv[1]/usr/share/fish/vendor_completions.d $fish_complete_path
  complete -C "REDIDORE adm"' "$root")
[ "$offers" = "$(printf 'admin\tManage admins')" ] || fail "fish offers '$offers'"
echo "package ok: $(basename "$deb")"
