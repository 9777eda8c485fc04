#!/bin/sh
# Download by Zmodem: Z.BAT <locked baud> <COM port> <file>
exec sz -q "$3"
