#!/bin/sh
# Download by Xmodem: X.BAT <locked baud> <COM port> <file>
# The door runs this with the caller's line as standard input and output,
# so the baud and port words are not needed by lrzsz.
exec sx -q "$3"
