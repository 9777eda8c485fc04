#!/bin/sh
# Download by Zmodem: Z.BAT <locked baud> <COM port> <file>
# The door runs this with the caller's line as standard input and output,
# so the baud and port words are not needed by lrzsz.  The file goes after
# "--" and as ./name or an absolute path, so that it can never read as an
# option.  sz escapes every control character (-e), so that the transfer
# also passes hosts that turn LF into CR LF on the way to the caller.
case $3 in
/*) file=$3 ;;
*) file=./$3 ;;
esac
exec sz -q -e -- "$file"
