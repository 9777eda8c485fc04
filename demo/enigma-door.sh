#!/bin/sh
# Starts the door for ENiGMA½'s abracadabra module, whose door entry gives
# the door no environment but its own: the line is set here.
#   io: socket  args: ["{node}", "{dropFileDir}", "{srvPort}", ...]
#               the door connects to the host's port on 127.0.0.1
#   io: stdio   args: ["{node}", "{dropFileDir}", ...]
#               the door's standard input and output are the caller
# Whatever follows (a switch such as /MU8) is passed on to the door.
# The host does the telnet itself, so neither line speaks it.  It also
# turns every LF the door sends into CR LF: the Zmodem download escapes
# every control character (ZMODEM_ESCAPE=1, read by Z.BAT), so that it
# survives that.
cd "$(dirname "$0")" || exit 1
export PATH="${PATH:-/usr/local/bin:/usr/bin:/bin}"
export ZMODEM_ESCAPE=1
if [ $# -lt 2 ]; then
    echo "usage: $0 NODE DROP_FILE_DIR [PORT] [SWITCH...]" >&2
    exit 1
fi
node=$1
drop_dir=$2
shift 2
port=
case $1 in
'' | *[!0-9]*) ;;
*) port=$1; shift ;;
esac
if [ -n "$port" ]; then
    export DOORPC_COM1="tcp:127.0.0.1:$port"
    # Nobody sees the host's terminal around the door: no local screen.
    exec ./vistrel "/N$node" "/P$drop_dir" "$@" </dev/null >/dev/null
fi
export DOORPC_COM1=stdio
exec ./vistrel "/N$node" "/P$drop_dir" "$@"
