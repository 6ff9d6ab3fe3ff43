@ECHO OFF
REM A door started between two DROPSWAP runs, in the node's folder (the current directory).
REM Change LOG and the door's command line for your system; LOG may be empty (no log).
SET LOG=C:\RA\RA.LOG

dropswap O "%LOG%"
REM Decide by the files, not by the status alone: EXITINFO.N$$ means that the conversion was
REM done (a "Runtime error" after the success line is a log failure only), so the door may run
REM and DROPSWAP N must follow. EXITINFO.BBS must then be the old layout, 1493 bytes: a run
REM ended half-way leaves RA's file under both names, not yet converted.
IF NOT EXIST EXITINFO.N$$ GOTO NOTCONVERTED
FOR %%F IN (EXITINFO.BBS) DO IF NOT "%%~zF"=="1493" GOTO NOTCONVERTED

CALL DOOR.EXE
dropswap N "%LOG%"
REM IF ERRORLEVEL n means "n or higher": the highest status is tested first.
IF ERRORLEVEL 7 GOTO NFAILED
IF ERRORLEVEL 6 GOTO NOSAVEDCOPY
IF ERRORLEVEL 5 GOTO NFAILED
IF ERRORLEVEL 4 GOTO NOTOLDLAYOUT
IF ERRORLEVEL 1 GOTO NFAILED
GOTO END

:NOTCONVERTED
REM Nothing was converted: the door would read RA 2.00's layout, so it is not started.
IF ERRORLEVEL 8 GOTO OFAILED
IF ERRORLEVEL 7 GOTO NOTNEWLAYOUT
:OFAILED
ECHO DROPSWAP O failed: the door is not started.
GOTO END

:NOTNEWLAYOUT
ECHO EXITINFO.BBS is not RA 2.00's drop file: the door is not started.
GOTO END

:NOSAVEDCOPY
ECHO EXITINFO.N$$ is missing: RA's drop file could not be rebuilt.
GOTO END

:NOTOLDLAYOUT
ECHO The door left EXITINFO.BBS in another layout; RA's record is kept in EXITINFO.N$$.
GOTO END

:NFAILED
ECHO DROPSWAP N failed; RA's record is whole in EXITINFO.BBS or EXITINFO.N$$.

:END
SET LOG=
