#!/bin/sh
# Download by Ymodem (batch): Y.BAT <locked baud> <COM port> <file>
exec sb -q "$3"
