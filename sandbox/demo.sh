#!/usr/bin/env bash
# `make demo`: starts the sandbox manager, runs a short session through the real client and
# prints each command with its output, then stops the sandbox. The session's login lives in a
# temporary folder, so the demo leaves the caller's own login alone.
set -uo pipefail
build=${1:-build}
client=$build/REDIDORE
server=$build/REDIDORE-sandbox
code=246810

work=$(mktemp -d /tmp/redidore-demo-XXXXXX)
"$server" --fixed-code "$code" >"$work/sandbox.log" 2>&1 &
pid=$!
stop() {
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT

# The sandbox prints its first line once it listens, or ends at once when port 7926 is taken.
for _ in $(seq 100); do
  grep -q 'listening on' "$work/sandbox.log" && break
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$work/sandbox.log" >&2
    echo "make demo: nothing started; free port 7926 and try again" >&2
    exit 1
  fi
  sleep 0.1
done
head -n 1 "$work/sandbox.log"

export HOME=$work XDG_CONFIG_HOME=$work/config
show() {
  printf '\n$ %s\n' "$1"
  shift
  "$@" || { echo "make demo: the step above failed" >&2; exit 1; }
}
show "echo $code | REDIDORE login -u ops -p Ops.2026" \
  sh -c "echo $code | '$client' login -u ops -p Ops.2026"
show "REDIDORE user-group create -g interns -n 1 --enabled true -w monday,tuesday,wednesday,thursday,friday -s 08:00:00 -e 18:00:00 -t quota-based --value 20 --value-unit gb" \
  "$client" user-group create -g interns -n 1 --enabled true \
  -w monday,tuesday,wednesday,thursday,friday -s 08:00:00 -e 18:00:00 -t quota-based \
  --value 20 --value-unit gb
show "REDIDORE user create -u dana -p Dana.2026 -g interns" \
  "$client" user create -u dana -p Dana.2026 -g interns
show "REDIDORE user create -u erin -p Erin.2026 -g interns -t shortTerm --expire 2027-01-31" \
  "$client" user create -u erin -p Erin.2026 -g interns -t shortTerm --expire 2027-01-31
show "REDIDORE user list --group-name interns" "$client" user list --group-name interns
show "REDIDORE audit event-num" "$client" audit event-num
show "REDIDORE audit log --page-size 2" "$client" audit log --page-size 2

printf '\nWhat the sandbox saw:\n'
tail -n +2 "$work/sandbox.log"
