#!/bin/sh
# Upload by Xmodem: Xup.BAT <locked baud> <COM port> <file>
# Xmodem carries no file name: the file is stored under the name the caller
# typed, the path the door passes.  rx takes only names in its current
# directory, so it runs in the page directory.
cd "$(dirname "$3")" || exit 1
exec rx -q -y "$(basename "$3")"
