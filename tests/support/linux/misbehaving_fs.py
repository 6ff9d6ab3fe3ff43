# SPDX-License-Identifier: MIT
"""A passthrough FUSE file system over a backing folder that lies the ways the tests choose.

Runs with the distribution's fusepy (libfuse 2), in the foreground until it is unmounted:

  /usr/bin/python3 misbehaving_fs.py BACKING MOUNT_POINT [--links MODE]
      [--rename-then-fail NAME] [--fail-with ERRNO] [--refuse-rename-to NAME]
      [--short-write NAME] [--append-after-short-write TEXT] [--unstable-inodes]
      [--write-then-fail NAME] [--fail-close NAME]

--links normal|enosys|eperm|eopnotsupp
    enosys: no link operation at all, which libfuse answers with ENOSYS.
--rename-then-fail NAME
    a rename onto NAME (any letter case) is done, then answered with EIO, as an NFS rename
    retransmitted after its reply was lost.
--fail-with ERRNO
    the error that answers such a rename: EIO (the default), ENOENT (the retransmission found
    its source gone) or ESTALE.
--unstable-inodes
    every look at a file reports a new inode number, as file systems without stable ones may.
--write-then-fail NAME
    a write to NAME (any letter case) stores all its bytes, then is answered with EIO.
--fail-close NAME
    every close of NAME (any letter case) after a write to it is answered with ENOSPC, as NFS reports a full disk
    or quota when it sends what it kept back.
--refuse-rename-to NAME
    a rename onto NAME (any letter case) is refused with EIO and not done.
--short-write NAME
    a write of more than one byte to NAME (any letter case) stores only its first half.
--append-after-short-write TEXT
    after such a short write, TEXT is appended to the file, as another writer's line.

A libfuse 2 file system has no rename flags: the kernel answers RENAME_NOREPLACE with EINVAL.
"""

import argparse
import errno
import os
import sys

import fusepy


def _same_name(path, name):
    return name is not None and os.path.basename(path).lower() == name.lower()


class Passthrough(fusepy.Operations):
    use_ns = True

    def __init__(self, backing, settings):
        self.backing = os.path.realpath(backing)
        self.settings = settings
        self.next_inode = 1 << 40
        self.written = set()  # the open files written to, whose close may report failure

    def _full(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def __call__(self, operation, *args):
        try:
            return super().__call__(operation, *args)
        except OSError as error:
            raise fusepy.FuseOSError(error.errno or errno.EIO)

    def access(self, path, mode):
        if not os.access(self._full(path), mode, follow_symlinks=False):
            raise fusepy.FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        status = os.lstat(self._full(path))
        fields = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime_ns",
                  "st_mtime_ns", "st_ctime_ns", "st_ino")
        answer = {key: getattr(status, key) for key in fields}
        if self.settings.unstable_inodes:
            self.next_inode += 1
            answer["st_ino"] = self.next_inode
        for kind in ("atime", "mtime", "ctime"):
            answer["st_" + kind] = answer.pop("st_" + kind + "_ns")
        return answer

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._full(path))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def mknod(self, path, mode, dev):
        os.mknod(self._full(path), mode, dev)

    def mkdir(self, path, mode):
        os.mkdir(self._full(path), mode)

    def rmdir(self, path):
        os.rmdir(self._full(path))

    def unlink(self, path):
        os.unlink(self._full(path))

    def symlink(self, target, source):
        os.symlink(source, self._full(target))

    def rename(self, old, new):
        if _same_name(new, self.settings.refuse_rename_to):
            raise fusepy.FuseOSError(errno.EIO)
        os.rename(self._full(old), self._full(new))
        if _same_name(new, self.settings.rename_then_fail):
            raise fusepy.FuseOSError(getattr(errno, self.settings.fail_with))

    def link(self, target, source):
        if self.settings.links == "eperm":
            raise fusepy.FuseOSError(errno.EPERM)
        if self.settings.links == "eopnotsupp":
            raise fusepy.FuseOSError(errno.EOPNOTSUPP)
        os.link(self._full(source), self._full(target))

    def chmod(self, path, mode):
        os.chmod(self._full(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._full(path), uid, gid)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._full(path), length)

    def utimens(self, path, times=None):
        os.utime(self._full(path), ns=times, follow_symlinks=False)

    def statfs(self, path):
        status = os.statvfs(self._full(path))
        return {key: getattr(status, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}

    def open(self, path, flags):
        # The kernel gives every write its offset, appends included; pwrite must honour it.
        return os.open(self._full(path), flags & ~os.O_APPEND)

    def create(self, path, mode, fi=None):
        return os.open(self._full(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        if len(data) > 1 and _same_name(path, self.settings.short_write):
            stored = os.pwrite(fh, data[:len(data) // 2], offset)
            if self.settings.append_after_short_write:
                extra = self.settings.append_after_short_write.encode()
                os.pwrite(fh, extra, os.fstat(fh).st_size)
            return stored
        stored = os.pwrite(fh, data, offset)
        self.written.add(fh)
        if _same_name(path, self.settings.write_then_fail):
            raise fusepy.FuseOSError(errno.EIO)
        return stored

    def flush(self, path, fh):
        if fh in self.written and _same_name(path, self.settings.fail_close):
            raise fusepy.FuseOSError(errno.ENOSPC)
        return 0

    def release(self, path, fh):
        self.written.discard(fh)
        os.close(fh)

    def fsync(self, path, datasync, fh):
        os.fsync(fh)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("backing")
    parser.add_argument("mount_point")
    parser.add_argument("--links", choices=("normal", "enosys", "eperm", "eopnotsupp"),
                        default="normal")
    parser.add_argument("--rename-then-fail")
    parser.add_argument("--fail-with", choices=("EIO", "ENOENT", "ESTALE"), default="EIO")
    parser.add_argument("--unstable-inodes", action="store_true")
    parser.add_argument("--write-then-fail")
    parser.add_argument("--fail-close")
    parser.add_argument("--refuse-rename-to")
    parser.add_argument("--short-write")
    parser.add_argument("--append-after-short-write")
    settings = parser.parse_args()
    if settings.links == "enosys":
        # Without the operation libfuse answers every link with ENOSYS.
        Passthrough.link = None
    fusepy.FUSE(Passthrough(settings.backing, settings), settings.mount_point, foreground=True,
                nothreads=True, attr_timeout=0, entry_timeout=0, negative_timeout=0,
                direct_io=True, use_ino=True, fsname="misbehaving")
    return 0


if __name__ == "__main__":
    sys.exit(main())
