#!/bin/sh
# Download by Zmodem: Z.BAT <locked baud> <COM port> <file>
# The door runs this with the caller's line as standard input and output,
# so the baud and port words are not needed by lrzsz.  The file goes after
# "--" and as ./name or an absolute path, so that it can never read as an
# option.  With ZMODEM_ESCAPE=1 (set by the wrapper of a host that turns LF
# into CR LF on the way to the caller, which would break the file's LF
# bytes) sz escapes every control character (-e); unset or 0, it sends the
# plain form that every line passing each byte carries.
case ${ZMODEM_ESCAPE:-0} in
0) escape= ;;
1) escape=-e ;;
*) printf 'Z.BAT: ZMODEM_ESCAPE is "%s": 1 escapes every control character, 0 or unset none\r\n' "$ZMODEM_ESCAPE"
   exit 2 ;;
esac
case $3 in
/*) file=$3 ;;
*) file=./$3 ;;
esac
exec sz -q $escape -- "$file"
