@ECHO OFF
REM A door made for RA 1.10/1.11, started by RA 2.00 between two DROPSWAP runs, in the node's
REM folder (the current directory). Set LOG (empty: no log) and DOOR for your system.
SET LOG=C:\RA\RA.LOG
SET DOOR=C:\DOORS\OLDDOOR.EXE

DROPSWAP O %LOG%
REM Any status but 0 means that nothing was converted: the door would read RA 2.00's layout.
IF ERRORLEVEL 1 GOTO NOTCONVERTED

%DOOR%

DROPSWAP N %LOG%
IF ERRORLEVEL 1 GOTO NFAILED
GOTO END

:NOTCONVERTED
ECHO DROPSWAP O failed: the door is not started.
GOTO END

:NFAILED
ECHO DROPSWAP N failed: RA's record is whole in EXITINFO.BBS or EXITINFO.N$$.

:END
SET DOOR=
SET LOG=
