@ECHO OFF
REM A door started between two DROPSWAP runs, in the node's folder (the current directory).
REM Change LOG and the door's command line for your system; LOG may be empty (no log).
SET LOG=C:\RA\RA.LOG

REM Decided by the status alone: 0 means converted and logged, so the door may run and
REM DROPSWAP N must follow; any other status leaves RA's drop file as it was, so neither runs.
REM IF ERRORLEVEL n means "n or higher"; a program that crashed ends below 0.
dropswap O "%LOG%"
IF ERRORLEVEL 1 GOTO OFAILED
IF NOT ERRORLEVEL 0 GOTO OFAILED

CALL DOOR.EXE
REM The door has run: its status does not matter, and its record goes back in any case.
dropswap N "%LOG%"
IF ERRORLEVEL 1 GOTO NFAILED
IF NOT ERRORLEVEL 0 GOTO NFAILED
GOTO END

:OFAILED
ECHO DROPSWAP O ended with status %ERRORLEVEL%: the door and DROPSWAP N are skipped.
GOTO END

:NFAILED
ECHO DROPSWAP N ended with status %ERRORLEVEL%: see Exit statuses in README.txt.

:END
SET LOG=
