"""The Python binding on a table of the lookup's outcomes, as a host script meets them.

Run with PCBTRANS_LIBRARY naming libpcbtrans_c and PYTHONPATH holding bindings/python.
"""

import concurrent.futures
import ctypes
import errno
import os
import pathlib
import pickle
import sys
import tempfile
import threading
import unittest

import pcbtrans

FOUND = '{"12": {"en": "Scratch", "cn": "划伤"}, "6": {"en": "Tombstone", "cn": "立碑"}}'


class Lookups(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="pcbtrans-py-")
        self.previous = os.getcwd()
        os.chdir(self.dir.name)  # the debug log goes here
        self.folder = pathlib.Path(self.dir.name)

    def tearDown(self):
        os.chdir(self.previous)
        self.dir.cleanup()

    def file(self, text, name="names.json"):
        path = self.folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode("utf-8"))
        return path

    def log_entries(self):
        log = self.folder / "DebugMessage" / "Veldrin.log"
        return log.read_text(encoding="utf-8").splitlines() if log.exists() else []

    def test_outcomes(self):
        cases = [
            ("found", FOUND, pcbtrans.Names("Scratch", "划伤", True)),
            ("only en", '{"12": {"en": "Scratch"}}', pcbtrans.Names("Scratch", "未配置缺陷名", False)),
            ("only cn", '{"12": {"cn": "划伤"}}', pcbtrans.Names("Unkonwn", "划伤", False)),
            ("no entry", '{"6": {"en": "Tombstone", "cn": "立碑"}}', pcbtrans.Names("Unkonwn", "未配置缺陷名", False)),
            ("a NUL in a text", '{"12": {"en": "a\\u0000b", "cn": "c"}}', pcbtrans.Names("a\0b", "c", True)),
        ]
        for what, text, want in cases:
            with self.subTest(what):
                self.assertEqual(pcbtrans.defect_names(self.file(text), 12), want)

    def test_errors(self):
        with self.assertRaises(pcbtrans.ParseError) as empty:
            pcbtrans.defect_names(self.file(""), 12)
        self.assertEqual((empty.exception.offset, empty.exception.id), (1, 101))
        self.assertIn("[json.exception.parse_error.101] parse error at line 1, column 1", str(empty.exception))
        with self.assertRaises(pcbtrans.ParseError) as cut:
            pcbtrans.defect_names(self.file('{"12": {"en": "Scr'), 12)
        self.assertEqual(cut.exception.offset, 19)
        self.assertIsInstance(cut.exception, ValueError)
        with self.assertRaises(pcbtrans.NameTypeError) as number:
            pcbtrans.defect_names(self.file('{"12": {"en": "Scratch", "cn": 5}}'), 12)
        self.assertEqual(number.exception.id, 302)
        self.assertEqual(str(number.exception), "[json.exception.type_error.302] type must be string, but is number")
        self.assertIsInstance(number.exception, TypeError)
        self.assertEqual(self.log_entries(), [])

        missing = str(self.folder / "missing.json")
        with self.assertRaises(FileNotFoundError) as opened:
            pcbtrans.defect_names(missing, 12)
        e = opened.exception
        self.assertIsInstance(e, pcbtrans.FileOpenError)
        self.assertIsInstance(e, pcbtrans.Error)
        self.assertEqual((e.errno, e.strerror, e.filename, e.code), (errno.ENOENT, "No such file or directory", missing, 2))
        self.assertEqual(str(e), "[Errno 2] No such file or directory: %r" % missing)
        entries = self.log_entries()
        self.assertEqual(len(entries), 1)
        self.assertTrue(entries[0].endswith("transDefectEnumToString: Open " + missing + " failed!"), entries[0])

        # Each reason is Python's own class too, and still a pcbtrans error.
        with self.assertRaises(IsADirectoryError) as folder:
            pcbtrans.defect_names(self.folder, 12)
        self.assertIsInstance(folder.exception, pcbtrans.FolderError)
        self.assertNotIsInstance(folder.exception, FileNotFoundError)
        self.assertEqual((folder.exception.errno, folder.exception.filename), (errno.EISDIR, str(self.folder)))
        locked = self.file(FOUND, "locked.json")
        os.chmod(locked, 0)
        if os.geteuid() != 0:
            with self.assertRaises(PermissionError) as denied:
                pcbtrans.defect_names(locked, 12)
            self.assertIsInstance(denied.exception, pcbtrans.FileAccessError)
            self.assertEqual(denied.exception.errno, errno.EACCES)
        else:  # root reads anything: the lookup runs as nobody in a child
            child = os.fork()
            if child == 0:
                try:
                    os.setgid(65534)
                    os.setuid(65534)
                    pcbtrans.defect_names(locked, 12)
                    os._exit(1)
                except pcbtrans.FileAccessError as e:
                    os._exit(0 if isinstance(e, PermissionError) and e.errno == errno.EACCES else 2)
                except BaseException:
                    os._exit(3)
            self.assertEqual(os.waitpid(child, 0)[1], 0, "no PermissionError for a file that may not be read")
        large = self.file("{}", "large.json")
        os.truncate(large, (64 << 20) + 1)
        with self.assertRaises(pcbtrans.FileOpenError) as too_large:
            pcbtrans.defect_names(large, 12)
        self.assertEqual((type(too_large.exception), too_large.exception.errno),
                         (pcbtrans.FileOpenError, errno.EFBIG))

    def test_errors_survive_pickling_and_processes(self):
        raised = []
        for text in ("", '{"12": {"en": "Scratch", "cn": 5}}'):
            try:
                pcbtrans.defect_names(self.file(text), 12)
            except pcbtrans.Error as e:
                raised.append(e)
        for path in (self.folder / "missing.json", self.folder):
            try:
                pcbtrans.defect_names(path, 12)
            except pcbtrans.Error as e:
                raised.append(e)
        self.assertEqual(len(raised), 4)
        for e in raised:
            with self.subTest(type(e).__name__):
                back = pickle.loads(pickle.dumps(e))
                self.assertIs(type(back), type(e))
                self.assertEqual((str(back), back.args, back.code), (str(e), e.args, e.code))
                for field in ("offset", "id", "errno", "strerror", "filename"):
                    self.assertEqual(getattr(back, field, None), getattr(e, field, None), field)
        # One bad edit of the naming file does not break a process pool.
        broken = self.file("{", "broken.json")
        with concurrent.futures.ProcessPoolExecutor(2) as pool:
            future = pool.submit(pcbtrans.defect_names, str(broken), 12)
            with self.assertRaises(pcbtrans.ParseError) as parsed:
                future.result(timeout=60)
            self.assertEqual(parsed.exception.offset, 2)
            self.assertEqual(pool.submit(pcbtrans.status_names, 0).result(timeout=60).en, "Initial")

    def test_types_and_codes_are_32_bit_ints(self):
        path = self.file(FOUND)
        for bad, error in (("6", TypeError), (6.9, TypeError), (None, TypeError), (True, TypeError),
                           (False, TypeError), (2**31, OverflowError),
                           (2**32 + 6, OverflowError), (-2**31 - 1, OverflowError)):
            with self.subTest(repr(bad)):
                with self.assertRaises(error):
                    pcbtrans.defect_names(path, bad)
                with self.assertRaises(error):
                    pcbtrans.status_names(bad)
        self.assertEqual(pcbtrans.defect_names(path, 2**31 - 1).found, False)
        self.assertEqual(pcbtrans.defect_names(path, -2**31).found, False)

    def test_texts_always_encode(self):
        # A byte that is not UTF-8, which the JSON library's message quotes.
        path = self.folder / "latin1.json"
        for text in (b'{"12": {"en": "Scr\xe9', b'{"12": \xe9}'):
            with self.subTest(text):
                path.write_bytes(text)
                with self.assertRaises(pcbtrans.ParseError) as p:
                    pcbtrans.defect_names(path, 12)
                self.assertIn("\ufffd", str(p.exception))
                str(p.exception).encode("utf-8")

    def test_version(self):
        self.assertEqual(pcbtrans.__version__, pcbtrans.version())

    def test_paths_and_edits(self):
        path = self.file(FOUND, "检测数据/缺陷名称.json")
        for given in (path, str(path), os.fsencode(str(path))):
            with self.subTest(type(given).__name__):
                self.assertEqual(pcbtrans.defect_names(given, 6), ("Tombstone", "立碑", True))
        path.write_text('{"6": {"en": "Tombstone", "cn": "立碑(墓碑)"}}', encoding="utf-8")
        self.assertEqual(pcbtrans.defect_names(path, 6).cn, "立碑(墓碑)")
        with self.assertRaises(ValueError):
            pcbtrans.defect_names("a\0b", 6)

    def test_status_codes(self):
        self.assertEqual(pcbtrans.status_names(-16), ("OfflineDataInvalid", "离线数据集无效", True))
        self.assertEqual(pcbtrans.status_names(5), ("Unkonwn", "未知状态码", False))
        self.assertEqual(pcbtrans.status_names(-2**31).found, False)
        self.assertEqual(pcbtrans.version().count("."), 2)

    def test_buffer_too_small(self):
        lib = pcbtrans._lib
        names = ctypes.c_void_p()
        self.assertEqual(lib.pcbtrans_status_names(0, ctypes.byref(names)), 0)
        small = ctypes.create_string_buffer(4)
        size = ctypes.c_size_t()
        self.assertEqual(lib.pcbtrans_names_text(names, 0, small, 4, ctypes.byref(size)), 7)
        self.assertEqual(size.value, len("Initial"))
        lib.pcbtrans_names_free(names)

    def test_threads(self):
        path = self.file(FOUND)
        wrong = []

        def look():
            for i in range(300):
                got = pcbtrans.defect_names(path, 12) if i % 2 else pcbtrans.status_names(2)
                if got != (("Scratch", "划伤", True) if i % 2 else ("Finished", "检测结束", True)):
                    wrong.append(got)

        threads = [threading.Thread(target=look) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() and not result.skipped else 1)
