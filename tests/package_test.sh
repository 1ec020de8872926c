#!/usr/bin/env bash
# Makes the two Debian packages from the build tree (packaging/build-deb), reads their control
# data and archives, unpacks both into a temporary root and runs what they installed: the
# programs, the manual pages, each completion script in its own shell. Then installs them with
# dpkg into throwaway roots over the single package of the release before them.
# A build for another architecture (a cross build: arm64) is read with that architecture's
# binutils, and its programs are run through the emulator REDIDORE_TEST_EMULATOR names.
set -euo pipefail
build=$(cd "$1" && pwd)
static=$2  # ON: the programs load the C library alone
emulator=()
[ -z "${REDIDORE_TEST_EMULATOR:-}" ] || emulator=("$REDIDORE_TEST_EMULATOR")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/redidore-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}
export TZ=UTC LC_ALL=C

"$source_dir/packaging/build-deb" "$build" "$work/out" >"$work/debs" 2>"$work/build-deb.log" ||
  fail "build-deb failed: $(cat "$work/build-deb.log")"
version=$("${emulator[@]}" "$build/REDIDORE" version)
version=${version##* }
# The packages' version: the client's with the Debian revision of the packaging.
package_version=$(dpkg-parsechangelog -l "$build/debian/changelog" -SVersion)
[[ $package_version == "$version"-[0-9]* ]] || fail "package version $package_version"
arch=$(cat "$build/debian/arch")
readelf=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)-readelf
client_deb=$work/out/redidore_${package_version}_$arch.deb
sandbox_deb=$work/out/redidore-sandbox_${package_version}_$arch.deb
[ "$(cat "$work/debs")" = "$(printf '%s\n%s' "$client_deb" "$sandbox_deb")" ] ||
  fail "build-deb made: $(cat "$work/debs")"
# One date for all: the changelog's latest entry dates the manual pages and every file, unless
# the build was given SOURCE_DATE_EPOCH.
epoch=$(cat "$build/source-date-epoch")
date=$(date -u -d "@$epoch" '+%Y-%m-%d')
changelog_epoch=$(dpkg-parsechangelog -l "$build/debian/changelog" -STimestamp)
[ "$epoch" = "$changelog_epoch" ] || [ "$epoch" = "${SOURCE_DATE_EPOCH:-}" ] ||
  fail "the build is dated $epoch, the changelog's latest entry $changelog_epoch"

# What each package holds: the sandbox, a server with published passwords, only in its own.
contents() { dpkg-deb -c "$1" | awk '{print $6}' | grep -v '/$'; }
expect_contents() {  # DEB FILE...
  local deb=$1 held
  shift
  held=$(contents "$deb" | sort)
  [ "$held" = "$(printf './%s\n' "$@" | sort)" ] ||
    fail "$(basename "$deb") holds:"$'\n'"$held"
}
expect_contents "$client_deb" usr/bin/REDIDORE usr/share/bash-completion/completions/REDIDORE \
  usr/share/doc/redidore/changelog.Debian.gz usr/share/doc/redidore/copyright \
  usr/share/fish/vendor_completions.d/REDIDORE.fish usr/share/lintian/overrides/redidore \
  usr/share/man/man1/REDIDORE.1.gz usr/share/zsh/vendor-completions/_REDIDORE
expect_contents "$sandbox_deb" usr/bin/REDIDORE-sandbox \
  usr/share/doc/redidore-sandbox/changelog.Debian.gz usr/share/doc/redidore-sandbox/copyright \
  usr/share/lintian/overrides/redidore-sandbox usr/share/man/man1/REDIDORE-sandbox.1.gz

# The archives as dpkg-deb writes them for Debian: members compressed with xz, every entry owned
# by root and dated by the build's SOURCE_DATE_EPOCH, the data in sorted order.
for deb in "$client_deb" "$sandbox_deb"; do
  name=$(basename "$deb")
  members=$(ar t "$deb" | paste -sd' ' -)
  [ "$members" = "debian-binary control.tar.xz data.tar.xz" ] || fail "$name members: $members"
  for member in control.tar.xz data.tar.xz; do
    entries=$(ar p "$deb" "$member" | tar -tvJ --numeric-owner --full-time)
    odd=$(awk -v when="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" \
      '$2 != "0/0" || $4 " " $5 != when' <<<"$entries")
    [ -z "$odd" ] || fail "$name $member: entries not owned by root or not dated $epoch:"$'\n'"$odd"
    # Modes as Debian's tools leave them: folders and programs 0755, every other file 0644.
    odd=$(awk '{ want = /^d/ ? "drwxr-xr-x" : $6 ~ /^\.\/usr\/bin\// ? "-rwxr-xr-x" : "-rw-r--r--" }
      $1 != want' <<<"$entries")
    [ -z "$odd" ] || fail "$name $member: entries of other modes than 0755 and 0644:"$'\n'"$odd"
  done
  names=$(dpkg-deb --fsys-tarfile "$deb" | tar -t)
  [ "$names" = "$(sort <<<"$names")" ] || fail "$name: data not in sorted order"
done

# The control data, fields in the order Debian's own tools write them.
field_order=$(perl -MDpkg::Control::FieldsCore -MDpkg::Control::Types \
  -e 'print join("\n", field_ordered_list(CTRL_PKG_DEB)), "\n"')
for deb in "$client_deb" "$sandbox_deb"; do
  names=$(dpkg-deb -f "$deb" | sed -n 's/^\([A-Za-z-]*\):.*/\1/p')
  [ "$names" = "$(grep -Fxf <(echo "$names") <<<"$field_order")" ] ||
    fail "$(basename "$deb") fields out of order: $(paste -sd' ' - <<<"$names")"
  for field in Maintainer Homepage Section Priority Installed-Size; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "$(basename "$deb"): no $field"
  done
  # Programs another architecture's packages may use as well as their own.
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = foreign ] ||
    fail "$(basename "$deb") Multi-Arch: $(dpkg-deb -f "$deb" Multi-Arch)"
  if [ "$static" = ON ]; then
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "$(basename "$deb") Depends: $depends"
  fi
done
[ "$(dpkg-deb -f "$client_deb" Suggests)" = redidore-sandbox ] ||
  fail "redidore Suggests: $(dpkg-deb -f "$client_deb" Suggests)"
[ "$(dpkg-deb -f "$sandbox_deb" Source)" = redidore ] || fail "redidore-sandbox without Source"
# The sandbox took its program and page over from the single package of the release before.
for field in Breaks Replaces; do
  [ "$(dpkg-deb -f "$sandbox_deb" $field)" = "redidore (<< 25.0.6.322-2)" ] ||
    fail "redidore-sandbox $field: $(dpkg-deb -f "$sandbox_deb" $field)"
done

# Static-Built-Using names the Debian source, at the version installed on this machine, of each
# library the programs carry; the copyright file names each of those sources.
built_using=$(dpkg-deb -f "$client_deb" Static-Built-Using)
sandbox_built_using=$(dpkg-deb -f "$sandbox_deb" Static-Built-Using)
# The libraries are the -dev packages of the programs' architecture (with another architecture
# added to dpkg's, both may be installed), and GCC's runtime of a cross build the cross compiler's.
of=":$arch"
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
  gcc_runtime=("libgcc-12-dev$of" "libstdc++-12-dev$of")
else
  gcc_runtime=("libgcc-12-dev-$arch-cross" "libstdc++-12-dev-$arch-cross")
fi
carried=("${gcc_runtime[0]}" nlohmann-json3-dev)
[ "$static" = ON ] && carried+=("libgrpc-dev$of" "libprotobuf-dev$of" "libabsl-dev$of"
  "libre2-dev$of" "libc-ares-dev$of" "zlib1g-dev$of" "${gcc_runtime[1]}")
source_of() { dpkg-query -W -f='${source:Package} (= ${source:Version})' "$1"; }
for package in "${carried[@]}"; do
  source=$(source_of "$package")
  [[ ", $built_using, " == *", $source, "* ]] ||
    fail "Static-Built-Using lacks $source (of $package): $built_using"
done
# The sandbox carries what the client does, and SQLite besides; the client carries no SQLite.
if [ "$static" = ON ]; then
  sqlite=$(source_of "libsqlite3-dev$of")
  [[ ", $built_using, " != *", $sqlite, "* ]] ||
    fail "the client's Static-Built-Using names $sqlite, which only the sandbox carries"
  expected=$( (tr ',' '\n' <<<"$built_using"; echo "$sqlite") | sed 's/^ *//' | sort -u |
    paste -sd, - | sed 's/,/, /g')
else
  expected=$built_using
fi
[ "$sandbox_built_using" = "$expected" ] ||
  fail "the sandbox's Static-Built-Using is $sandbox_built_using, not $expected"
copyright=$(dpkg-deb --fsys-tarfile "$client_deb" | tar -xO ./usr/share/doc/redidore/copyright)
IFS=, read -ra sources <<<"$sandbox_built_using"
for source in "${sources[@]}"; do
  source=${source# }
  source=${source%% *}
  grep -qw -- "$source" <<<"$copyright" || fail "the copyright file does not name $source"
done

root=$work/root
dpkg-deb -x "$client_deb" "$root"
dpkg-deb -x "$sandbox_deb" "$root"

# No file of either package names the folders it was built in or the host it was built on.
for trace in "$source_dir" "$build" "$(hostname)"; do
  [ ${#trace} -ge 6 ] || continue  # a short host name would match by chance
  found=$(find "$root" -type f | while IFS= read -r file; do
    if [[ $file == *.gz ]]; then zcat "$file"; else cat "$file"; fi | grep -F -- "$trace" >/dev/null &&
      echo "${file#"$root"}"
  done || true)
  [ -z "$found" ] || fail "files naming $trace: $found"
done

# Both programs built with Debian's hardening flags: position-independent, relocations read-only
# and bound at start-up, stack protector, checked libc calls.
for program in REDIDORE REDIDORE-sandbox; do
  binary=$root/usr/bin/$program
  sections=$("$readelf" -SW "$binary")
  if grep -qE '\.symtab|\.debug_' <<<"$sections"; then
    fail "$program is not stripped: $(grep -oE '\.(symtab|debug_[a-z_]+)' <<<"$sections" | tr '\n' ' ')"
  fi
  "$readelf" -hW "$binary" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
  dynamic=$("$readelf" -dW "$binary")
  grep -qE 'FLAGS_1.*\bPIE\b' <<<"$dynamic" || fail "$program is not a PIE"
  grep -qE 'FLAGS_1.*\bNOW\b|\(BIND_NOW\)|FLAGS.*\bBIND_NOW\b' <<<"$dynamic" ||
    fail "$program binds lazily"
  "$readelf" -lW "$binary" | grep -q GNU_RELRO || fail "$program without read-only relocations"
  symbols=$("$readelf" --dyn-syms -W "$binary")
  grep -qw __stack_chk_fail <<<"$symbols" || fail "$program without stack protector"
  grep -qE '__[a-z0-9_]+_chk\b' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    fail "$program without checked (fortified) calls"
done
[ "$("${emulator[@]}" "$root/usr/bin/REDIDORE" version)" = "Current manager CLI version: $version" ] ||
  fail "REDIDORE version: $("${emulator[@]}" "$root/usr/bin/REDIDORE" version)"

# The manual pages, as man shows them, without a warning from the formatter; dated by the build
# and carrying the version in their footer.
for page in REDIDORE REDIDORE-sandbox; do
  MANWIDTH=100 MANPAGER=cat man --warnings -l "$root/usr/share/man/man1/$page.1.gz" \
    >"$work/$page.txt" 2>"$work/$page.err" || fail "man -l $page.1.gz failed"
  [ ! -s "$work/$page.err" ] || fail "man -l $page.1.gz: $(cat "$work/$page.err")"
  footer=$(tail -n 1 "$work/$page.txt")
  [[ $footer =~ ^REDIDORE\ $version\ +$date\ + ]] || fail "$page footer: $footer"
  grep -q '^SEE ALSO$' "$work/$page.txt" || fail "$page without SEE ALSO"
done
grep -q '^ *REDIDORE user-group update$' "$work/REDIDORE.txt" || fail "no user-group update section"
grep -q '^ *EXAMPLES$' "$work/REDIDORE.txt" || fail "no EXAMPLES section"
grep -q -- '--fixed-code CODE' "$work/REDIDORE-sandbox.txt" || fail "sandbox page without options"
# Once installed, the page is what the administrator reads: it says where not to install it.
tr -s ' \n' '  ' <"$work/REDIDORE-sandbox.txt" |
  grep -qF "test or training host only: not on the manager's host, not on a production host." ||
  fail "the sandbox's page does not say where not to install it"
grep -q '/usr/share/zsh/vendor-completions/_REDIDORE' "$work/REDIDORE.txt" ||
  fail "the client's page does not name the completion scripts"

# apropos finds both programs under the network and access words, from the NAME lines.
mkdir -p "$work/man/man1"
cp "$root"/usr/share/man/man1/*.1.gz "$work/man/man1/"
mandb -q "$work/man" >/dev/null 2>&1 || fail "mandb failed on the pages"
for word in network access; do
  found=$(apropos -M "$work/man" "$word" | awk '{print $1}' | sort | paste -sd' ' -)
  [ "$found" = "REDIDORE REDIDORE-sandbox" ] || fail "apropos $word finds: $found"
done

# The sandbox's page names the lock file the sandbox takes: in a network namespace of its own,
# holding the file the page names (with <N> the namespace's inode) keeps the sandbox from
# starting.
lock=$(grep -o '/tmp/[^ ]*\.lock' "$work/REDIDORE-sandbox.txt" | head -n 1)
[ -n "$lock" ] || fail "the sandbox's page names no lock file"
isolate=(unshare -n)
[ "$(id -u)" -eq 0 ] || isolate=(unshare -rn)
if "${isolate[@]}" true 2>/dev/null; then
  held=$("${isolate[@]}" bash -c '
    ip link set lo up 2>/dev/null
    path=${1/<N>/$(stat -L -c %i /proc/self/ns/net)}
    exec 9>"$path"
    flock -n 9 || { echo "cannot take $path"; exit; }
    timeout 10 "${@:4}" "$2" >/dev/null 2>"$3"
    echo "status $? holding $path"
    rm -f "$path"' bash "$lock" "$root/usr/bin/REDIDORE-sandbox" "$work/sandbox.err" "${emulator[@]}")
  [[ $held == "status 1 holding "* ]] && grep -qF "holds ${held#status 1 holding };" "$work/sandbox.err" ||
    fail "the sandbox started while the page's $lock was held ($held): $(cat "$work/sandbox.err")"
else
  echo "note: no network namespace of its own; the sandbox's lock file is not tried"
fi

# Each shell loads its script from where the package put it and completes a command word.
export HOME=$work/home PATH=$root/usr/bin:$PATH
mkdir -p "$HOME"
if [ ${#emulator[@]} -gt 0 ]; then  # REDIDORE on PATH starts the package's client emulated
  mkdir "$work/emulated"
  printf '#!/bin/sh\nexec %q %q "$@"\n' "${emulator[0]}" "$root/usr/bin/REDIDORE" \
    >"$work/emulated/REDIDORE"
  chmod 0755 "$work/emulated/REDIDORE"
  PATH=$work/emulated:$PATH
fi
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

# The upgrade from the release before: one package, redidore 25.0.6.322, held the client, the
# sandbox and both manual pages. It is made here as that release made it, by CPack from the
# install rules of the time, with the files of these packages at that release's paths and its
# changelog entry, the oldest here.
old=$work/old
mkdir -p "$old/root/share/doc/redidore"
cp -a "$root/usr/bin" "$root/usr/share/man" "$root/usr/share/bash-completion" \
  "$root/usr/share/zsh" "$root/usr/share/fish" "$root/usr/share/lintian" "$old/root/share/"
mv "$old/root/share/bin" "$old/root/bin"
rm "$old/root/share/lintian/overrides/redidore-sandbox"
cp "$root/usr/share/doc/redidore/copyright" "$old/root/share/doc/redidore/"
sed -n '/^redidore (25\.0\.6\.322) /,$p' "$build/debian/changelog" | gzip -9n \
  >"$old/root/share/doc/redidore/changelog.gz"
cat >"$old/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(redidore VERSION 25.0.6.322 LANGUAGES NONE)
install(DIRECTORY root/ DESTINATION . USE_SOURCE_PERMISSIONS)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME redidore)
set(CPACK_PACKAGE_VERSION 25.0.6.322)
set(CPACK_PACKAGE_CONTACT "REDIDORE developers <redidore@example.org>")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "administration client of the network-access manager")
set(CPACK_PACKAGE_DESCRIPTION
    "REDIDORE manages the manager service on localhost:7926 from the command line:
admin accounts, regular users and their access rules, user groups, networks,
network groups, service nodes and the audit log.

The package holds the client, its manual page and its completion for bash,
zsh and fish, and REDIDORE-sandbox, a manager service with known accounts and
data to try the client against.")
include(CPack)
CMAKE
(cmake -S "$old" -B "$old/build" -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$arch" && cd "$old/build" &&
  DEB_HOST_ARCH=$arch cpack -G DEB) >"$work/cpack.log" 2>&1 ||
  fail "the single package of the release before could not be made: $(cat "$work/cpack.log")"
single_deb=$old/build/redidore_25.0.6.322_$arch.deb
[ "$(dpkg-deb -c "$single_deb" | awk '{print $6}' | grep -cx './usr/bin/REDIDORE-sandbox')" = 1 ] ||
  fail "the single package does not hold the sandbox: $(dpkg-deb -c "$single_deb")"

# Each install goes into a root of its own, with a package database holding the C library alone
# (whose files the host has), of the packages' architecture (for a cross build's, added to the
# root's architectures). Outside root, dpkg runs as root of a user namespace of its own.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(unshare -r)
if "${as_root[@]}" true 2>/dev/null; then
  new_root() {  # FOLDER
    mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" "$1/var/log"
    touch "$1/var/lib/dpkg/available" "$1/var/lib/dpkg/info/libc6:$arch.list"
    dpkg-query -W -f='Package: ${Package}\nStatus: install ok installed\nPriority: ${Priority}
Section: ${Section}\nMaintainer: ${Maintainer}\nArchitecture: ${Architecture}
Multi-Arch: ${Multi-Arch}\nVersion: ${Version}\nDescription: ${binary:Summary}\n' \
      "libc6:$arch" >"$1/var/lib/dpkg/status"
    [ "$arch" = "$(dpkg --print-architecture)" ] || in_root "$1" --add-architecture "$arch"
  }
  # dpkg names a package of a foreign architecture with it.
  shown=""
  [ "$arch" = "$(dpkg --print-architecture)" ] || shown=":$arch"
  in_root() {  # FOLDER DPKG-ARGUMENT...
    local folder=$1
    shift
    "${as_root[@]}" dpkg --root="$folder" --log=/dev/null "$@"
  }
  # The sandbox's package alone is refused (it breaks the single package, which dpkg may not
  # deconfigure unless told) and leaves the single package whole.
  target=$work/upgrade-refused
  new_root "$target"
  in_root "$target" -i "$single_deb" >"$target.log" 2>&1 ||
    fail "the single package does not install: $(cat "$target.log")"
  ! in_root "$target" -i "$sandbox_deb" >"$target.log" 2>&1 &&
    grep -qF "installing redidore-sandbox$shown would break redidore$shown, and" "$target.log" ||
    fail "dpkg -i of the sandbox alone over the single package: $(cat "$target.log")"
  [ "$(in_root "$target" -l redidore | awk '/^ii /{print $2, $3}')" = "redidore$shown 25.0.6.322" ] &&
    in_root "$target" --verify >"$target.log" 2>&1 ||
    fail "a refused sandbox package harmed the single package: $(cat "$target.log")"
  # Both, the client first as dpkg -i does it, the sandbox first as apt does it (letting dpkg
  # deconfigure the single package until the client's package replaces it).
  for order in "client sandbox" "sandbox client"; do
    target=$work/upgrade-${order// /-}
    new_root "$target"
    in_root "$target" -i "$single_deb" >"$target.log" 2>&1 ||
      fail "the single package does not install: $(cat "$target.log")"
    debs=()
    for which in $order; do
      if [ "$which" = client ]; then debs+=("$client_deb"); else debs+=("$sandbox_deb"); fi
    done
    options=(-i)
    [ "$order" = "client sandbox" ] || options=(--auto-deconfigure -i)
    in_root "$target" "${options[@]}" "${debs[@]}" >"$target.log" 2>&1 ||
      fail "dpkg ${options[*]} $order over the single package failed: $(cat "$target.log")"
    installed=$(in_root "$target" -l 'redidore*' | awk '/^[a-z][a-z] /{print $1, $2, $3}')
    [ "$installed" = "$(printf 'ii redidore%s %s\nii redidore-sandbox%s %s' "$shown" \
      "$package_version" "$shown" "$package_version")" ] || fail "after dpkg -i $order: $installed"
    owner=$(in_root "$target" -S /usr/bin/REDIDORE-sandbox)
    [ "$owner" = "redidore-sandbox$shown: /usr/bin/REDIDORE-sandbox" ] ||
      fail "after dpkg -i $order, /usr/bin/REDIDORE-sandbox: $owner"
    # Exactly the files of the two packages, each as packaged; nothing of the single one left.
    in_root "$target" --verify >"$target.log" 2>&1 ||
      fail "dpkg --verify after $order: $(cat "$target.log")"
    left=$(cd "$target" && find usr -type f | sort)
    [ "$left" = "$( (contents "$client_deb"; contents "$sandbox_deb") | sed 's|^\./||' | sort)" ] ||
      fail "after dpkg -i $order the root holds:"$'\n'"$left"
  done
  echo "upgrade ok: redidore 25.0.6.322 (one package), then dpkg -i of both, in either order"
else
  echo "note: neither root nor a user namespace; the upgrade from the single package is not tried"
fi
echo "packages ok: $(basename "$client_deb") $(basename "$sandbox_deb")"
