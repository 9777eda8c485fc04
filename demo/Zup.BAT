#!/bin/sh
# Upload by Zmodem: Zup.BAT <locked baud> <COM port> <file>
# The sender names the file itself; it is received in a hidden scratch
# directory in the page and stored under the name the caller typed
# (the path the door passes), so the door's space check finds it.  The
# receiver runs restricted (no paths, no commands from the sender), writes
# what arrives every 1 KB (-B 1024, so that the door's watch of the scratch
# directory sees it), and its options end with "--".  It never asks the
# sender to escape every control character (-e), not even behind a host
# that turns LF into CR LF: such a host rewrites only what the door sends,
# and the receiver's answers are hex headers that hold no LF; senders such
# as SyncTERM's, asked that, drop the line ends of those answers and never
# start.
receive="rz -q -R -y -B 1024 --"
# The path may be relative to the door's directory: made absolute before
# the receiver runs elsewhere.
case $3 in
/*) target=$3 ;;
*) target=$PWD/$3 ;;
esac
# The door names a scratch directory of its own in the page as TMPDIR and
# removes it with all it holds when this file ends, whatever ended it; run
# by hand, the scratch directory is made beside the target.
scratch=$(mktemp -d "${TMPDIR:-$(dirname "$target")}/.upload.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM
cd "$scratch" || exit 1
$receive
status=$?
# Only the one file asked for is kept: the only one received, or in a
# batch the one of the name the caller typed (without regard to case); the
# rest goes with the scratch directory.
wanted=$(basename -- "$target" | tr '[:upper:]' '[:lower:]')
set -- "$scratch"/* "$scratch"/.[!.]*
received= named= count=0
for f in "$@"; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    count=$((count + 1))
    received=$f
    [ "$(basename -- "$f" | tr '[:upper:]' '[:lower:]')" = "$wanted" ] && named=$f
done
[ $count -eq 1 ] || received=$named
[ $status -eq 0 ] && [ -n "$received" ] && [ -f "$received" ] && [ ! -L "$received" ] || exit 1
mv -f -- "$received" "$target"
