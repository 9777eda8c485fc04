#!/bin/sh
# Upload by Zmodem: Zup.BAT <locked baud> <COM port> <file>
# The sender names the file itself; it is received in a hidden scratch
# directory in the page and stored under the name the caller typed
# (the path the door passes), so the door's space check finds it.  Anything
# but exactly one plain file received is thrown away.  The receiver runs
# restricted (no paths, no commands from the sender) and its options end
# with "--".  With ZMODEM_ESCAPE=1 (set by the wrapper of a host that turns
# LF into CR LF, which would break its answers otherwise) it asks the sender
# to escape every control character and escapes its own (-e); elsewhere it
# does not, as senders such as SyncTERM's expect.
case ${ZMODEM_ESCAPE:-0} in
0) escape= ;;
1) escape=-e ;;
*) printf 'Zup.BAT: ZMODEM_ESCAPE is "%s": 1 escapes every control character, 0 or unset none\r\n' "$ZMODEM_ESCAPE"
   exit 2 ;;
esac
receive="rz -q $escape -R -y --"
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
set -- "$scratch"/* "$scratch"/.[!.]*
received=
for f in "$@"; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    [ -z "$received" ] || exit 1
    received=$f
done
[ $status -eq 0 ] && [ -n "$received" ] && [ -f "$received" ] && [ ! -L "$received" ] || exit 1
mv -f -- "$received" "$target"
