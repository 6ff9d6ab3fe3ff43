@ECHO OFF
REM A door made for RA 1.10/1.11, started by RA 2.00 between two DROPSWAP runs in the node's
REM folder. Set LOG (empty: no log) and DOOR for your system. Give the node folder as the
REM first argument (DOOR.BAT \RA\NODE1), and its drive as the second where it is not the
REM current one (DOOR.BAT \RA\NODE1 D:), since CD changes no drive: the batch file then comes
REM back to it after a door that leaves another folder current. Without them it works in the
REM current directory.
SET LOG=C:\RA\RA.LOG
SET DOOR=C:\DOORS\OLDDOOR.EXE

IF "%2"=="" GOTO DRIVE1
%2
:DRIVE1
IF NOT "%1"=="" CD %1

DROPSWAP O %LOG%
REM Any status but 0 means that nothing was converted: the door would read RA 2.00's layout.
IF ERRORLEVEL 1 GOTO OFAILED

REM CALL, so that a door that is itself a batch file comes back here.
CALL %DOOR%
IF "%2"=="" GOTO DRIVE2
%2
:DRIVE2
IF NOT "%1"=="" CD %1

DROPSWAP N %LOG%
IF ERRORLEVEL 1 GOTO NFAILED
GOTO END

:OFAILED
ECHO DROPSWAP O failed: the door is not started.
SET DSRUN=O
GOTO STATUS

:NFAILED
ECHO DROPSWAP N failed: the door's changes are not merged.
SET DSRUN=N
GOTO STATUS

REM The status, from the top down: IF ERRORLEVEL n holds for n and above, and COMMAND.COM
REM has no %ERRORLEVEL%.
:STATUS
IF ERRORLEVEL 203 GOTO OTHER
IF ERRORLEVEL 202 GOTO S202
IF ERRORLEVEL 201 GOTO S201
IF ERRORLEVEL 200 GOTO S200
IF ERRORLEVEL 163 GOTO OTHER
IF ERRORLEVEL 162 GOTO S162
IF ERRORLEVEL 161 GOTO S161
IF ERRORLEVEL 160 GOTO S160
IF ERRORLEVEL 159 GOTO S159
IF ERRORLEVEL 158 GOTO S158
IF ERRORLEVEL 157 GOTO S157
IF ERRORLEVEL 156 GOTO S156
IF ERRORLEVEL 155 GOTO S155
IF ERRORLEVEL 154 GOTO S154
IF ERRORLEVEL 153 GOTO S153
IF ERRORLEVEL 152 GOTO S152
IF ERRORLEVEL 151 GOTO S151
IF ERRORLEVEL 150 GOTO S150
IF ERRORLEVEL 8 GOTO OTHER
IF ERRORLEVEL 7 GOTO S7
IF ERRORLEVEL 6 GOTO S6
IF ERRORLEVEL 5 GOTO S5
IF ERRORLEVEL 4 GOTO S4
IF ERRORLEVEL 2 GOTO OTHER
ECHO Status 1: DROPSWAP was given a wrong command line.
GOTO WHOLE
:S4
ECHO Status 4: EXITINFO.BBS is not the old layout, or too many files are open.
GOTO WHOLE
:S5
ECHO Status 5: EXITINFO.BBS is missing, or a file could not be opened for writing.
GOTO WHOLE
:S6
ECHO Status 6: there is no EXITINFO.N$$, RA's record of the call, to merge into.
IF NOT "%DSRUN%"=="N" GOTO WHOLE
ECHO EXITINFO.BBS is the door's, in the old layout, which RA 2.00 cannot read.
GOTO END
:S7
ECHO Status 7: EXITINFO.BBS is not RA 2.00's layout of 2363 bytes.
GOTO WHOLE
:S150
ECHO Status 150: the disk is write-protected.
GOTO WHOLE
:S151
ECHO Status 151: the drive is unknown to its driver.
GOTO WHOLE
:S152
ECHO Status 152: the drive is not ready.
GOTO WHOLE
:S153
ECHO Status 153: the driver does not know the command.
GOTO WHOLE
:S154
ECHO Status 154: a data error (CRC) on the disk.
GOTO WHOLE
:S155
ECHO Status 155: the driver was given a request of a wrong length.
GOTO WHOLE
:S156
ECHO Status 156: a seek error on the disk.
GOTO WHOLE
:S157
ECHO Status 157: the disk's media type is unknown.
GOTO WHOLE
:S158
ECHO Status 158: a sector of the disk was not found.
GOTO WHOLE
:S159
ECHO Status 159: the printer is out of paper.
GOTO WHOLE
:S160
ECHO Status 160: a write fault on the device.
GOTO WHOLE
:S161
ECHO Status 161: a read fault on the device.
GOTO WHOLE
:S162
ECHO Status 162: a general failure of the device.
GOTO WHOLE
:S200
ECHO Status 200: DROPSWAP needs a 386 or later.
GOTO WHOLE
:S201
ECHO Status 201: DROPSWAP needs DOS 3.1 or later.
GOTO WHOLE
:S202
ECHO Status 202: DROPSWAP needs 64 KB of free memory.
GOTO WHOLE
:OTHER
ECHO A file operation failed: its number is on the Runtime error line above.
:WHOLE
ECHO RA's record is whole in EXITINFO.BBS or EXITINFO.N$$.
IF "%DSRUN%"=="N" ECHO Mend the cause, then run DROPSWAP N again in the node's folder.

:END
SET DSRUN=
SET DOOR=
SET LOG=
