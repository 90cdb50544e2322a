"""The names of a status code and of a defect type from a naming file.

    pip install pcbtrans-1.0.0-py3-none-PLATFORM.whl
    python3 names.py NAMING_FILE TYPE

Exits 0 when the file names the type, 1 when it does not, 2 when the file
cannot be read; the library's debug log goes to DebugMessage/ of the working
directory.
"""
import sys

import pcbtrans


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    print("status 0:", pcbtrans.status_names(0))
    try:
        names = pcbtrans.defect_names(argv[1], int(argv[2]))
    except FileNotFoundError as e:
        print("no naming file:", e, file=sys.stderr)
        return 2
    except pcbtrans.Error as e:  # a folder, no right to read it, not JSON, a name that is no string
        print("cannot use the naming file:", e, file=sys.stderr)
        return 2
    print("defect %s: %s / %s%s" % (argv[2], names.en, names.cn, "" if names.found else " (not in the file)"))
    return 0 if names.found else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
