#!/bin/sh
# Download by Ymodem (batch): Y.BAT <locked baud> <COM port> <file>
# The door runs this with the caller's line as standard input and output,
# so the baud and port words are not needed by lrzsz.  The file goes after
# "--" and as ./name or an absolute path, so that it can never read as an
# option.
case $3 in
/*) file=$3 ;;
*) file=./$3 ;;
esac
exec sb -q -- "$file"
