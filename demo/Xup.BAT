#!/bin/sh
# Upload by Xmodem: Xup.BAT <locked baud> <COM port> <file>
# Xmodem carries no file name: rx stores what arrives under a fixed name in
# a hidden scratch directory in the page, and only a complete
# transfer replaces the file the caller named (the path the door passes),
# so that a failed one keeps the old copy.  rx's options end with "--".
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
rx -q -y -- ./upload || exit 1
[ -f ./upload ] && [ ! -L ./upload ] || exit 1
mv -f -- ./upload "$target"
