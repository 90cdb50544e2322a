/* A C host of pcbtrans_c: names a status code and a defect type.
 *
 *   c_host NAMING_FILE TYPE
 *
 * prints "en<TAB>cn<TAB>found" for status 0 and for TYPE, or the error and
 * its reason; exits 0 when both were found, 1 when a name is missing, 2 on
 * an error.
 * Build: cc c_host.c -I<prefix>/include/pcbtrans-1.0.0 -L<prefix>/lib -lpcbtrans_c
 *
 * On Windows the library takes paths in UTF-8, and main's argv is in the
 * ANSI code page, which cannot hold every file name (a Thai or an "ü" folder
 * on a Chinese system): the path is taken as UTF-16 from GetCommandLineW
 * (CommandLineToArgvW, in shell32) and handed over as UTF-8. (wmain does the
 * same with MSVC, or MinGW's -municode.)
 */
#include <pcbtrans_c.h>

#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#  include <windows.h>
#  include <shellapi.h>
#endif

/* Prints text `which` of `names`, asking its size first. */
static int print_text(const pcbtrans_names* names, int which) {
    size_t size = 0;
    char* text;
    pcbtrans_names_text(names, which, NULL, 0, &size);
    text = (char*)malloc(size + 1);
    if (text == NULL || pcbtrans_names_text(names, which, text, size + 1, NULL) != PCBTRANS_OK) {
        free(text);
        return 0;
    }
    fwrite(text, 1, size, stdout);
    free(text);
    return 1;
}

/* Prints one result; returns its exit status. */
static int report(int code, pcbtrans_names* names) {
    int status = 2;
    if (names == NULL) {
        fprintf(stderr, "c_host: %s\n", pcbtrans_code_text(code));
        return 2;
    }
    if (code == PCBTRANS_OK || code == PCBTRANS_NOT_FOUND) {
        print_text(names, PCBTRANS_TEXT_EN);
        putchar('\t');
        print_text(names, PCBTRANS_TEXT_CN);
        printf("\t%s\n", code == PCBTRANS_OK ? "found" : "missing");
        status = code == PCBTRANS_OK ? 0 : 1;
    } else {
        printf("error %d (%s)", code, pcbtrans_code_text(code));
        if (code == PCBTRANS_PARSE_ERROR)
            printf(" at byte %llu, id %d", pcbtrans_names_error_offset(names), pcbtrans_names_error_id(names));
        if (code == PCBTRANS_FILE_NOT_OPENED) printf(", errno %d", pcbtrans_names_os_error(names));
        if (code == PCBTRANS_PARSE_ERROR || code == PCBTRANS_NAME_TYPE_ERROR || code == PCBTRANS_FILE_NOT_OPENED) {
            printf(": ");
            print_text(names, PCBTRANS_TEXT_MESSAGE);
        }
        putchar('\n');
    }
    pcbtrans_names_free(names);
    return status;
}

/* Looks up status 0 and defect type `type` of the file at the UTF-8 `path`. */
static int run(const char* path, int type) {
    pcbtrans_names* names = NULL;
    int code, status;
    if (pcbtrans_abi_version() != PCBTRANS_C_ABI_VERSION) {
        fprintf(stderr, "c_host: pcbtrans_c %s has C interface %d, this host %d\n", pcbtrans_version(),
                pcbtrans_abi_version(), PCBTRANS_C_ABI_VERSION);
        return 2;
    }
    code = pcbtrans_status_names(0, &names);
    status = report(code, names);
    code = pcbtrans_defect_names(path, type, &names);
    code = report(code, names);
    return code > status ? code : status;
}

#if defined(_WIN32)
int main(void) {
    int argc = 0, n, status;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    char* path = NULL;
    if (argv == NULL || argc != 3) {
        fprintf(stderr, "usage: c_host NAMING_FILE TYPE\n");
        LocalFree(argv);
        return 2;
    }
    n = WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, NULL, 0, NULL, NULL);
    path = n > 0 ? (char*)malloc((size_t)n) : NULL;
    if (path == NULL || WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, path, n, NULL, NULL) != n) {
        fprintf(stderr, "c_host: the path cannot be converted to UTF-8\n");
        status = 2;
    } else {
        status = run(path, _wtoi(argv[2]));
    }
    free(path);
    LocalFree(argv);
    return status;
}
#else
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: c_host NAMING_FILE TYPE\n");
        return 2;
    }
    return run(argv[1], atoi(argv[2]));
}
#endif
