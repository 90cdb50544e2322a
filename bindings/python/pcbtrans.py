"""English names and Chinese descriptions of AOI status codes and defect types.

The names a machine shows, from the same naming file, with the same fallbacks,
through the C companion library pcbtrans_c (ctypes; no build step):

    import pcbtrans
    names = pcbtrans.defect_names("C:/aoi/defect_names.json", 6)
    print(names.en, names.cn, names.found)    # Tombstone 立碑 True
    print(pcbtrans.status_names(0))           # Names(en='Initial', cn='初始状态', found=True)

A name that is not in the file gives found=False with the fallback texts
("Unkonwn", "未配置缺陷名"). A file that cannot be opened or read raises
FileOpenError, an OSError with errno, strerror and filename, and Python's own
class for the reason as well: FileNotFoundError for a missing file,
IsADirectoryError for a folder, PermissionError where the file may not be
read; the library writes its entry to DebugMessage/Veldrin.log. A file that is not JSON raises ParseError, a name
that is not a string NameTypeError. Every exception survives pickling, so a
ProcessPoolExecutor hands it back whole.

The library loaded is the one named by the environment variable
PCBTRANS_LIBRARY if it is set; else the one beside this module (a wheel, a
plain copy of this file beside the libraries, a frozen app's folder); else
the one of the package's own install (its lib/ or bin/); else the system's.
"""

import ctypes
import ctypes.util
import errno as _errno
import operator
import os
import sys
from pathlib import Path
from typing import Iterator, NamedTuple, Optional, Union

__all__ = ["Names", "Error", "FileOpenError", "FileMissingError", "FolderError", "FileAccessError",
           "ParseError", "NameTypeError",
           "status_names", "defect_names", "version", "__version__"]

__version__ = "1.0.0"
ABI_VERSION = 1  # PCBTRANS_C_ABI_VERSION of the header this module follows


class Names(NamedTuple):
    """The English name, the Chinese description, and whether both came from the table or the file."""

    en: str
    cn: str
    found: bool


# The codes of pcbtrans_c.h.
_OK, _NOT_FOUND, _FILE_NOT_OPENED, _PARSE_ERROR, _NAME_TYPE_ERROR = 0, 1, 2, 3, 4
_OUT_OF_MEMORY, _INVALID_ARGUMENT, _BUFFER_TOO_SMALL = 5, 6, 7
_TEXT_EN, _TEXT_CN, _TEXT_MESSAGE = 0, 1, 2


class Error(Exception):
    """Anything pcbtrans reports; `code` is the C library's code."""

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message, code)  # every argument in args: pickled and rebuilt whole
        self.code = code

    def __str__(self) -> str:
        return str(self.args[0])


class FileOpenError(Error, OSError):
    """The naming file could not be opened or read; the debug log has the entry.

    errno says why: ENOENT (missing: a FileMissingError), EISDIR (a folder: a
    FolderError), EACCES (no permission, or held by another program: a
    FileAccessError), ENODEV (a device or FIFO, not a file), ENOMEM (too large
    for the memory left), EFBIG (larger than the 64 MiB a naming file may
    hold), EIO (anything else).
    """

    def __init__(self, errno: Optional[int], strerror: Optional[str], filename: Union[str, bytes, None]) -> None:
        OSError.__init__(self, errno, strerror, filename)
        self.code = _FILE_NOT_OPENED

    def __str__(self) -> str:
        return OSError.__str__(self)


class FileMissingError(FileOpenError, FileNotFoundError):
    """The naming file does not exist (errno ENOENT)."""


class FolderError(FileOpenError, IsADirectoryError):
    """The naming file's path names a folder (errno EISDIR)."""


class FileAccessError(FileOpenError, PermissionError):
    """The naming file may not be read, or another program holds it without sharing (errno EACCES)."""


# Python's own class for each reason the C library gives.
_OPEN_ERRORS = {_errno.ENOENT: FileMissingError, _errno.EISDIR: FolderError, _errno.EACCES: FileAccessError}


class ParseError(Error, ValueError):
    """The naming file is not JSON; the text is the JSON library's message."""

    def __init__(self, message: str, offset: int, id: int) -> None:
        super().__init__(message, _PARSE_ERROR)
        self.args = (message, offset, id)
        self.offset = offset
        self.id = id


class NameTypeError(Error, TypeError):
    """An "en" or "cn" of the naming file is not a string."""

    def __init__(self, message: str, id: int) -> None:
        super().__init__(message, _NAME_TYPE_ERROR)
        self.args = (message, id)
        self.id = id


def _library_names() -> "list[str]":
    if sys.platform == "win32":
        return ["pcbtrans_c.dll"]
    if sys.platform == "darwin":
        return ["libpcbtrans_c.1.dylib", "libpcbtrans_c.dylib"]
    return ["libpcbtrans_c.so.1", "libpcbtrans_c.so"]


def _candidates() -> Iterator[str]:
    named = os.environ.get("PCBTRANS_LIBRARY")
    if named:
        yield named
        return
    here = Path(__file__).resolve().parent
    folders = [here]
    if getattr(sys, "frozen", False):  # a frozen app: its own folder, and where it unpacks to
        folders += [Path(getattr(sys, "_MEIPASS", here)), Path(sys.executable).resolve().parent]
    # share/pcbtrans/bindings/pcbtrans.py in an install: lib/ and bin/ beside share/.
    root = here.parent.parent.parent
    folders += [root / "bin"] if sys.platform == "win32" else [root / "lib", root / "lib64"]
    for folder in folders:
        for name in _library_names():
            yield str(folder / name)
    found = ctypes.util.find_library("pcbtrans_c")
    yield found if found else _library_names()[0]


def _load() -> ctypes.CDLL:
    named = bool(os.environ.get("PCBTRANS_LIBRARY"))
    tried = []
    for candidate in _candidates():
        if not named and os.path.sep in candidate and not os.path.exists(candidate):
            continue
        try:
            if sys.platform == "win32" and os.path.isabs(candidate) and hasattr(os, "add_dll_directory"):
                os.add_dll_directory(os.path.dirname(candidate))  # pcbtrans.dll and the runtime beside it
            return ctypes.CDLL(candidate)
        except OSError as e:
            tried.append("%s (%s)" % (candidate, e))
    raise ImportError("pcbtrans: cannot load the pcbtrans_c library; tried " + ("; ".join(tried) or "nothing") +
                      ". Install the pcbtrans wheel, put the library beside this module, or set "
                      "PCBTRANS_LIBRARY to its path.")


_lib = _load()
_names_p = ctypes.c_void_p
_lib.pcbtrans_status_names.argtypes = [ctypes.c_int, ctypes.POINTER(_names_p)]
_lib.pcbtrans_status_names.restype = ctypes.c_int
_lib.pcbtrans_defect_names.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_names_p)]
_lib.pcbtrans_defect_names.restype = ctypes.c_int
_lib.pcbtrans_names_text.argtypes = [_names_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                                     ctypes.POINTER(ctypes.c_size_t)]
_lib.pcbtrans_names_text.restype = ctypes.c_int
_lib.pcbtrans_names_error_id.argtypes = [_names_p]
_lib.pcbtrans_names_error_id.restype = ctypes.c_int
_lib.pcbtrans_names_error_offset.argtypes = [_names_p]
_lib.pcbtrans_names_error_offset.restype = ctypes.c_ulonglong
_lib.pcbtrans_names_free.argtypes = [_names_p]
_lib.pcbtrans_names_free.restype = None
_lib.pcbtrans_code_text.argtypes = [ctypes.c_int]
_lib.pcbtrans_code_text.restype = ctypes.c_char_p
_lib.pcbtrans_version.argtypes = []
_lib.pcbtrans_version.restype = ctypes.c_char_p
_lib.pcbtrans_abi_version.argtypes = []
_lib.pcbtrans_abi_version.restype = ctypes.c_int
_has_os_error = hasattr(_lib, "pcbtrans_names_os_error")  # libraries before 1.0.0's release lack it
if _has_os_error:
    _lib.pcbtrans_names_os_error.argtypes = [_names_p]
    _lib.pcbtrans_names_os_error.restype = ctypes.c_int

if _lib.pcbtrans_abi_version() != ABI_VERSION:
    raise ImportError("pcbtrans: the library's C interface is version %d, this module's %d" %
                      (_lib.pcbtrans_abi_version(), ABI_VERSION))


def _text(names: ctypes.c_void_p, which: int) -> str:
    size = ctypes.c_size_t(0)
    _lib.pcbtrans_names_text(names, which, None, 0, ctypes.byref(size))
    buffer = ctypes.create_string_buffer(size.value + 1)
    code = _lib.pcbtrans_names_text(names, which, buffer, len(buffer), None)
    if code != _OK:
        raise Error(_lib.pcbtrans_code_text(code).decode(), code)
    # Bytes that are not UTF-8 become U+FFFD, so that every text encodes again.
    return buffer.raw[:size.value].decode("utf-8", "replace")


def _int32(value: int, what: str) -> int:
    if isinstance(value, bool):  # an int to Python, but never a code or a type
        raise TypeError("pcbtrans: %s must be an int, not bool" % what)
    number = operator.index(value)  # an int, or TypeError (a str, a float)
    if not -2**31 <= number < 2**31:
        raise OverflowError("pcbtrans: %s %d is outside the 32-bit range" % (what, number))
    return number


def _result(code: int, names: ctypes.c_void_p, path: Union[str, bytes, None] = None) -> Names:
    if not names:
        if code == _OUT_OF_MEMORY:
            raise MemoryError("pcbtrans: out of memory")
        raise Error(_lib.pcbtrans_code_text(code).decode(), code)
    try:
        if code in (_OK, _NOT_FOUND):
            return Names(_text(names, _TEXT_EN), _text(names, _TEXT_CN), code == _OK)
        message = _text(names, _TEXT_MESSAGE)
        if code == _FILE_NOT_OPENED:
            number = _lib.pcbtrans_names_os_error(names) if _has_os_error else 0
            raise _OPEN_ERRORS.get(number, FileOpenError)(number or None, message or None, path)
        if code == _PARSE_ERROR:
            raise ParseError(message, _lib.pcbtrans_names_error_offset(names), _lib.pcbtrans_names_error_id(names))
        if code == _NAME_TYPE_ERROR:
            raise NameTypeError(message, _lib.pcbtrans_names_error_id(names))
        raise Error(message or _lib.pcbtrans_code_text(code).decode(), code)
    finally:
        _lib.pcbtrans_names_free(names)


def status_names(code: int) -> Names:
    """The names of an inspection status code (-16 ... 4); an int in the 32-bit range."""
    names = _names_p()
    result = _lib.pcbtrans_status_names(_int32(code, "status code"), ctypes.byref(names))
    return _result(result, names)


def defect_names(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"], type: int) -> Names:
    """The names of a defect type (an int in the 32-bit range) from the naming file at `path`."""
    raw = os.fspath(path)
    encoded = raw if isinstance(raw, bytes) else raw.encode("utf-8", "surrogateescape")
    if b"\0" in encoded:
        raise ValueError("pcbtrans: a path cannot hold a NUL character")
    number = _int32(type, "defect type")
    names = _names_p()
    result = _lib.pcbtrans_defect_names(encoded, number, ctypes.byref(names))
    return _result(result, names, raw)


def version() -> str:
    """The library's version, "1.0.0"."""
    return _lib.pcbtrans_version().decode()
