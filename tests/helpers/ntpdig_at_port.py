#!/usr/bin/python3
"""Debian's ntpdig (ntpsec-ntpdig) asking a server on a port other than 123.

ntpdig always asks port 123; tests run the program's SNTP server on a port the
system chose. This runs the installed ntpdig unchanged but for that port:
    ntpdig_at_port.py PORT [ntpdig arguments...] 127.0.0.1
It only prints: the options that set the clock (-S, -s, --step, --slew) are refused.
"""
import sys

NTPDIG = "/usr/bin/ntpdig"
QUERY = "def queryhost(server, concurrent, timeout=5, port=123):"

if len(sys.argv) < 3:
    sys.exit("usage: ntpdig_at_port.py PORT [ntpdig arguments...] HOST")
port = int(sys.argv[1])
args = sys.argv[2:]
if any(a in ("-S", "-s", "--step", "--slew") or (a.startswith("-") and not a.startswith("--")
       and ("S" in a or "s" in a)) for a in args):
    sys.exit("ntpdig_at_port.py: setting the clock is refused")
source = open(NTPDIG).read()
if QUERY not in source:
    sys.exit("ntpdig_at_port.py: this ntpdig has no queryhost(... port=123) to redirect")
source = source.replace(QUERY, QUERY.replace("port=123", "port=%d" % port))
sys.argv = ["ntpdig"] + args
exec(compile(source, NTPDIG, "exec"), {"__name__": "__main__"})
