/* pcbtrans_c: the names of pcbtrans for hosts in C, and through them in C#,
 * Python or any language with a C foreign-function interface.
 *
 * The same lookups as the C++ calls of <pcbtrans.h>, which this library
 * calls: the same texts, fallbacks ("Unkonwn" and the Chinese fallback
 * texts) and debug log entry. What a C++ caller learns from an exception a C
 * caller learns from a code, and no C++ exception ever leaves this library.
 *
 *   pcbtrans_names* names = NULL;
 *   int code = pcbtrans_defect_names("C:/aoi/defect_names.json", 12, &names);
 *   if (names != NULL) {               -- every code but OUT_OF_MEMORY and
 *       char en[256], cn[256];         -- INVALID_ARGUMENT gives a result
 *       pcbtrans_names_text(names, PCBTRANS_TEXT_EN, en, sizeof en, NULL);
 *       pcbtrans_names_text(names, PCBTRANS_TEXT_CN, cn, sizeof cn, NULL);
 *       pcbtrans_names_free(names);
 *   }
 *
 * Texts are UTF-8, handed out NUL-terminated with their size in bytes (a
 * JSON text may hold U+0000 itself: the size counts all of it). Paths are
 * UTF-8. Every function may be called from any thread; results belong to
 * the caller and share nothing. This header is plain ASCII C99 and C++.
 */
#ifndef PCBTRANS_C_H
#define PCBTRANS_C_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(PCBTRANS_C_EXPORTS)
#    define PCBTRANS_C_API __declspec(dllexport)
#  else
#    define PCBTRANS_C_API __declspec(dllimport)
#  endif
#  define PCBTRANS_C_CALL __cdecl
#else
#  define PCBTRANS_C_API __attribute__((visibility("default")))
#  define PCBTRANS_C_CALL
#endif

/* The version of this interface: it changes only when a function, a code or
 * the layout of what is passed changes incompatibly. */
#define PCBTRANS_C_ABI_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
/* The outcome of a call. */
enum {
    PCBTRANS_OK = 0,                /* both names found */
    PCBTRANS_NOT_FOUND = 1,         /* a name missing: its fallback text stands in for it */
    PCBTRANS_FILE_NOT_OPENED = 2,   /* the naming file could not be opened or read; the debug log has the
                                       entry; why: pcbtrans_names_os_error and the message */
    PCBTRANS_PARSE_ERROR = 3,       /* the naming file is not JSON: message, byte offset and error id
                                       (or it holds a number too large to read: id 406, offset 0) */
    PCBTRANS_NAME_TYPE_ERROR = 4,   /* an "en" or "cn" that is not a string: message and error id */
    PCBTRANS_OUT_OF_MEMORY = 5,     /* no result */
    PCBTRANS_INVALID_ARGUMENT = 6,  /* a null pointer, or an unknown text; no result */
    PCBTRANS_BUFFER_TOO_SMALL = 7,  /* the text and its NUL do not fit; nothing copied */
    PCBTRANS_INTERNAL_ERROR = 8     /* anything else the C++ call threw: message */
};

/* The texts of a result. */
enum {
    PCBTRANS_TEXT_EN = 0,      /* the English name, or "Unkonwn" */
    PCBTRANS_TEXT_CN = 1,      /* the Chinese description, or its fallback text */
    PCBTRANS_TEXT_MESSAGE = 2  /* the JSON library's message for PARSE_ERROR and NAME_TYPE_ERROR, the text of
                                  pcbtrans_names_os_error for FILE_NOT_OPENED; else empty */
};
/* clang-format on */

/* One lookup's outcome and texts, opaque; freed with pcbtrans_names_free. */
typedef struct pcbtrans_names pcbtrans_names;

/* Names a status code (-16 ... 4), as transPCBStatusEnumToString: OK, or
 * NOT_FOUND with "Unkonwn" and the status fallback text. */
PCBTRANS_C_API int PCBTRANS_C_CALL pcbtrans_status_names(int status, pcbtrans_names** names);

/* Names a defect type from the naming file at `path` (UTF-8), read once for
 * this call, as transDefectEnumToString. FILE_NOT_OPENED leaves both texts
 * empty, as the C++ call leaves its strings; NAME_TYPE_ERROR from "en" keeps
 * the "cn" text already read, as the C++ call does. */
PCBTRANS_C_API int PCBTRANS_C_CALL pcbtrans_defect_names(const char* path, int type, pcbtrans_names** names);

/* The code the lookup returned. */
PCBTRANS_C_API int PCBTRANS_C_CALL pcbtrans_names_code(const pcbtrans_names* names);

/* Copies text `which` and a NUL into `buffer` of `capacity` bytes; `size`,
 * when not null, receives the text's size in bytes without the NUL. Asked
 * with a null buffer and capacity 0, it only tells the size (and returns
 * OK). Returns OK, BUFFER_TOO_SMALL (nothing copied) or INVALID_ARGUMENT. */
PCBTRANS_C_API int PCBTRANS_C_CALL pcbtrans_names_text(const pcbtrans_names* names, int which, char* buffer,
                                                       size_t capacity, size_t* size);

/* The JSON library's error id (101 for a syntax error, 302 for a type
 * error, ...) for PARSE_ERROR and NAME_TYPE_ERROR; 0 otherwise. */
PCBTRANS_C_API int PCBTRANS_C_CALL pcbtrans_names_error_id(const pcbtrans_names* names);

/* Why the naming file did not open, for FILE_NOT_OPENED, as an errno value
 * of <errno.h> on every platform: ENOENT (missing), EISDIR (a folder),
 * EACCES (no permission, or held by another program without sharing),
 * ENODEV (a device, FIFO or socket, not a file), ENOMEM (it opened, but
 * there was not enough memory to read it), EFBIG (larger than the 64 MiB a
 * naming file may hold), EIO (anything else, a failed read among them); 0
 * for other codes. It is what the lookup's own opening met: the file is not
 * looked at again. */
PCBTRANS_C_API int PCBTRANS_C_CALL pcbtrans_names_os_error(const pcbtrans_names* names);

/* The byte offset in the naming file where reading failed, for PARSE_ERROR
 * (the JSON library's count: 1 for the first byte); 0 otherwise. */
PCBTRANS_C_API unsigned long long PCBTRANS_C_CALL pcbtrans_names_error_offset(const pcbtrans_names* names);

/* Frees a result; null is allowed. */
PCBTRANS_C_API void PCBTRANS_C_CALL pcbtrans_names_free(pcbtrans_names* names);

/* A constant English text for a code, "unknown code" for any other value. */
PCBTRANS_C_API const char* PCBTRANS_C_CALL pcbtrans_code_text(int code);

/* The library's version, "1.0.0", and the interface's, PCBTRANS_C_ABI_VERSION
 * of the header it was built with: a host checks that it equals its own. */
PCBTRANS_C_API const char* PCBTRANS_C_CALL pcbtrans_version(void);
PCBTRANS_C_API int PCBTRANS_C_CALL pcbtrans_abi_version(void);

#ifdef __cplusplus
}
#endif

#endif /* PCBTRANS_C_H */
