# cmake -DINPUT=file -DOUTPUT=file.gz -P GzipFile.cmake: one file compressed, no other tool.
file(ARCHIVE_CREATE OUTPUT ${OUTPUT} PATHS ${INPUT} FORMAT raw COMPRESSION GZip
     COMPRESSION_LEVEL 9 MTIME 0)
