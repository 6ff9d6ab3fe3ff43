@ECHO OFF
SETLOCAL
REM A door made for RA 1.10/1.11, started by RA 2.00 between two DROPSWAP runs:
REM   DOOR.BAT [node folder]
REM in the node folder given, or in the current directory when none is. dropswap.exe is the one
REM beside this file. Set LOG (empty: no log) and DOOR (a path with blanks in quotes, arguments
REM after it) for your system.
SET LOG=C:\RA\RA.LOG
SET DOOR=C:\DOORS\OLDDOOR.EXE

SET NODE=%~f1
IF "%~1"=="" SET NODE=%CD%
IF NOT EXIST "%NODE%\*" GOTO NONODE
PUSHD "%NODE%"

REM Decided by the status alone: 0 means converted and logged, so the door may run and
REM DROPSWAP N must follow; any other status leaves RA's drop file as it was, so neither runs.
REM IF ERRORLEVEL n means "n or higher"; a program that crashed ends below 0.
"%~dp0dropswap.exe" O "%LOG%"
IF ERRORLEVEL 1 GOTO OFAILED
IF NOT ERRORLEVEL 0 GOTO OFAILED
REM Under Wine a dropswap.exe that was killed reports 0: EXITINFO.N$$ beside an old-layout
REM EXITINFO.BBS of 1493 bytes shows a conversion (killed between its two steps, RA's file
REM has both names).
IF NOT EXIST EXITINFO.N$$ GOTO NOTCONVERTED
FOR %%F IN (EXITINFO.BBS) DO IF NOT "%%~zF"=="1493" GOTO NOTOLDLAYOUT

REM In the node folder, and back in it afterwards wherever the door leaves the current one.
PUSHD "%NODE%"
CALL %DOOR%
POPD
REM The door has run: its status does not matter, and its record goes back in any case.
"%~dp0dropswap.exe" N "%LOG%"
IF ERRORLEVEL 1 GOTO NFAILED
IF NOT ERRORLEVEL 0 GOTO NFAILED
GOTO END

:NONODE
ECHO %NODE% is no folder: the door is not started.
GOTO FINISHED

:NOTCONVERTED
ECHO DROPSWAP O ended with status 0 but left no EXITINFO.N$$: the door and DROPSWAP N are skipped.
GOTO END

:NOTOLDLAYOUT
ECHO DROPSWAP O ended with status 0 but EXITINFO.BBS is not the old layout: the door and DROPSWAP N are skipped.
GOTO END

:OFAILED
ECHO DROPSWAP O ended with status %ERRORLEVEL%: the door and DROPSWAP N are skipped.
GOTO END

:NFAILED
ECHO DROPSWAP N ended with status %ERRORLEVEL%: see Exit statuses in README.txt.

:END
POPD

:FINISHED
ENDLOCAL
