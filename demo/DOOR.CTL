; Vistrel demo: a local logon at this console.
BBSTYPE LOCAL
SYSOPFIRST Demo
SYSOPLAST Sysop
BBSNAME Vistrel Demo BBS
STATUS ON
MAXTIME 60
