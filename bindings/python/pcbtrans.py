"""English names and Chinese descriptions of AOI status codes and defect types.

The names a machine shows, from the same naming file, with the same fallbacks,
through the C companion library pcbtrans_c (ctypes; no build step):

    import pcbtrans
    names = pcbtrans.defect_names("C:/aoi/defect_names.json", 12)
    print(names.en, names.cn, names.found)    # Scratch 划伤 True
    print(pcbtrans.status_names(0))           # Names(en='Initial', cn='初始状态', found=True)

A name that is not in the file gives found=False with the fallback texts
("Unkonwn", "未配置缺陷名"); a file that cannot be opened raises FileOpenError
(and the library writes its entry to DebugMessage/Veldrin.log), a file that
is not JSON ParseError, a name that is not a string NameTypeError.

The library loaded is the one named by the environment variable
PCBTRANS_LIBRARY if it is set, else the one of this module's own install (the
package's lib/ or bin/), else the system's.
"""

import ctypes
import ctypes.util
import os
import sys
from collections import namedtuple
from pathlib import Path

__all__ = ["Names", "Error", "FileOpenError", "ParseError", "NameTypeError", "status_names",
           "defect_names", "version"]

ABI_VERSION = 1  # PCBTRANS_C_ABI_VERSION of the header this module follows

Names = namedtuple("Names", "en cn found")
Names.__doc__ = "The English name, the Chinese description, and whether both came from the table or the file."

# The codes of pcbtrans_c.h.
_OK, _NOT_FOUND, _FILE_NOT_OPENED, _PARSE_ERROR, _NAME_TYPE_ERROR = 0, 1, 2, 3, 4
_OUT_OF_MEMORY, _INVALID_ARGUMENT, _BUFFER_TOO_SMALL = 5, 6, 7
_TEXT_EN, _TEXT_CN, _TEXT_MESSAGE = 0, 1, 2


class Error(Exception):
    """Anything pcbtrans reports; `code` is the C library's code."""

    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


class FileOpenError(Error, OSError):
    """The naming file could not be opened; the debug log has the entry."""

    def __init__(self, path):
        Error.__init__(self, "cannot open the naming file %s" % path, _FILE_NOT_OPENED)
        self.filename = path


class ParseError(Error, ValueError):
    """The naming file is not JSON; the text is the JSON library's message."""

    def __init__(self, message, offset, id):
        super().__init__(message, _PARSE_ERROR)
        self.offset = offset
        self.id = id


class NameTypeError(Error, TypeError):
    """An "en" or "cn" of the naming file is not a string."""

    def __init__(self, message, id):
        super().__init__(message, _NAME_TYPE_ERROR)
        self.id = id


def _candidates():
    named = os.environ.get("PCBTRANS_LIBRARY")
    if named:
        yield named
        return
    # share/pcbtrans/bindings/pcbtrans.py in an install: lib/ and bin/ beside share/.
    root = Path(__file__).resolve().parent.parent.parent.parent
    if sys.platform == "win32":
        yield str(root / "bin" / "pcbtrans_c.dll")
    else:
        for lib in ("lib", "lib64"):
            yield str(root / lib / "libpcbtrans_c.so.1")
    found = ctypes.util.find_library("pcbtrans_c")
    yield found if found else ("pcbtrans_c.dll" if sys.platform == "win32" else "libpcbtrans_c.so.1")


def _load():
    named = "PCBTRANS_LIBRARY" in os.environ and os.environ["PCBTRANS_LIBRARY"]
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
    raise ImportError("pcbtrans: cannot load the pcbtrans_c library; tried " + "; ".join(tried) +
                      ". Set PCBTRANS_LIBRARY to its path.")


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

if _lib.pcbtrans_abi_version() != ABI_VERSION:
    raise ImportError("pcbtrans: the library's C interface is version %d, this module's %d" %
                      (_lib.pcbtrans_abi_version(), ABI_VERSION))


def _text(names, which):
    size = ctypes.c_size_t(0)
    _lib.pcbtrans_names_text(names, which, None, 0, ctypes.byref(size))
    buffer = ctypes.create_string_buffer(size.value + 1)
    code = _lib.pcbtrans_names_text(names, which, buffer, len(buffer), None)
    if code != _OK:
        raise Error(_lib.pcbtrans_code_text(code).decode(), code)
    return buffer.raw[:size.value].decode("utf-8", "surrogateescape")


def _result(code, names, path=None):
    if not names:
        if code == _OUT_OF_MEMORY:
            raise MemoryError("pcbtrans: out of memory")
        raise Error(_lib.pcbtrans_code_text(code).decode(), code)
    try:
        if code in (_OK, _NOT_FOUND):
            return Names(_text(names, _TEXT_EN), _text(names, _TEXT_CN), code == _OK)
        if code == _FILE_NOT_OPENED:
            raise FileOpenError(path)
        message = _text(names, _TEXT_MESSAGE)
        if code == _PARSE_ERROR:
            raise ParseError(message, _lib.pcbtrans_names_error_offset(names), _lib.pcbtrans_names_error_id(names))
        if code == _NAME_TYPE_ERROR:
            raise NameTypeError(message, _lib.pcbtrans_names_error_id(names))
        raise Error(message or _lib.pcbtrans_code_text(code).decode(), code)
    finally:
        _lib.pcbtrans_names_free(names)


def status_names(code):
    """The names of an inspection status code (-16 ... 4)."""
    names = _names_p()
    result = _lib.pcbtrans_status_names(int(code), ctypes.byref(names))
    return _result(result, names)


def defect_names(path, type):
    """The names of a defect type from the naming file at `path` (str, bytes or a path object)."""
    raw = os.fspath(path)
    encoded = raw if isinstance(raw, bytes) else raw.encode("utf-8", "surrogateescape")
    if b"\0" in encoded:
        raise ValueError("pcbtrans: a path cannot hold a NUL character")
    names = _names_p()
    result = _lib.pcbtrans_defect_names(encoded, int(type), ctypes.byref(names))
    return _result(result, names, raw)


def version():
    """The library's version, "1.0.0"."""
    return _lib.pcbtrans_version().decode()
