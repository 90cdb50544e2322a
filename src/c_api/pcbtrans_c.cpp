// The C companion: each call runs the exported C++ call and turns what it
// returned or threw into a code and texts. Nothing here knows the rules of
// the lookup; the one catch chain is in run().
#include <pcbtrans_c.h>

#include <pcbtrans.h>
#include <pcbtrans_version.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "c_api/open_reason.h"

struct pcbtrans_names {
    int code = PCBTRANS_INTERNAL_ERROR;
    std::string en, cn, message;
    int errorId = 0;
    unsigned long long errorOffset = 0;
    int osError = 0;
};

namespace {

// The texts of the error numbers openReason gives, as the C libraries word
// them, the same on every platform.
const char* osErrorText(int error) {
    switch (error) {
    case ENOENT: return "No such file or directory";
    case EISDIR: return "Is a directory";
    case EACCES: return "Permission denied";
    case ENODEV: return "Not a regular file";
    case ENOMEM: return "Not enough memory to read the file";
    case EFBIG: return "File too large";
    default: return "Input/output error";
    }
}

// A copy that cannot throw: a message lost to exhausted memory is empty.
void keep(std::string& to, const char* text) noexcept {
    try {
        to = text;
    } catch (...) {
        to.clear();
    }
}

// Runs `lookup(en, cn)` (the C++ call) into a new result; every exception it
// lets through becomes the result's code.
template <class Lookup>
int run(pcbtrans_names** out, Lookup lookup) noexcept {
    if (out == nullptr) return PCBTRANS_INVALID_ARGUMENT;
    *out = nullptr;
    auto* names = new (std::nothrow) pcbtrans_names;
    if (names == nullptr) return PCBTRANS_OUT_OF_MEMORY;
    try {
        names->code = lookup(names->en, names->cn) ? PCBTRANS_OK : PCBTRANS_NOT_FOUND;
    } catch (const nlohmann::json::parse_error& e) {
        names->code = PCBTRANS_PARSE_ERROR;
        names->errorId = e.id;
        names->errorOffset = e.byte;
        keep(names->message, e.what());
    } catch (const nlohmann::json::type_error& e) {
        names->code = PCBTRANS_NAME_TYPE_ERROR;
        names->errorId = e.id;
        keep(names->message, e.what());
    } catch (const nlohmann::json::exception& e) {
        // A number too large for the reader (out_of_range 406): the file
        // cannot be read either, at no offset the library tells.
        names->code = PCBTRANS_PARSE_ERROR;
        names->errorId = e.id;
        keep(names->message, e.what());
    } catch (const std::bad_alloc&) {
        delete names;
        return PCBTRANS_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        names->code = PCBTRANS_INTERNAL_ERROR;
        keep(names->message, e.what());
    } catch (...) {
        names->code = PCBTRANS_INTERNAL_ERROR;
    }
    *out = names;
    return names->code;
}

}  // namespace

extern "C" {

int pcbtrans_status_names(int status, pcbtrans_names** names) {
    return run(names, [status](std::string& en, std::string& cn) {
        return transPCBStatusEnumToString(static_cast<PCBStatus>(status), en, cn);
    });
}

int pcbtrans_defect_names(const char* path, int type, pcbtrans_names** names) {
    if (path == nullptr) {
        if (names != nullptr) *names = nullptr;
        return PCBTRANS_INVALID_ARGUMENT;
    }
    int reason = 0;
    int code = run(names, [path, type, &reason](std::string& en, std::string& cn) {
        const bool found = transDefectEnumToString(path, static_cast<PCBDefectType>(type), en, cn);
        reason = pcbtrans::c_api::openReason();  // what the call left, before anything else can change it
        return found;
    });
    // A false result with both strings as they came in (empty): the file was
    // never read. A file that was read and lacks a name always gives that
    // name's fallback text, which is not empty.
    pcbtrans_names* result = names != nullptr ? *names : nullptr;
    if (code == PCBTRANS_NOT_FOUND && result->en.empty() && result->cn.empty()) {
        code = result->code = PCBTRANS_FILE_NOT_OPENED;
        result->osError = reason;
        keep(result->message, osErrorText(result->osError));
    }
    return code;
}

int pcbtrans_names_code(const pcbtrans_names* names) {
    return names == nullptr ? PCBTRANS_INVALID_ARGUMENT : names->code;
}

int pcbtrans_names_text(const pcbtrans_names* names, int which, char* buffer, size_t capacity, size_t* size) {
    if (names == nullptr) return PCBTRANS_INVALID_ARGUMENT;
    const std::string* text = which == PCBTRANS_TEXT_EN        ? &names->en
                              : which == PCBTRANS_TEXT_CN      ? &names->cn
                              : which == PCBTRANS_TEXT_MESSAGE ? &names->message
                                                               : nullptr;
    if (text == nullptr) return PCBTRANS_INVALID_ARGUMENT;
    if (size != nullptr) *size = text->size();
    if (buffer == nullptr && capacity == 0) return PCBTRANS_OK;
    if (buffer == nullptr) return PCBTRANS_INVALID_ARGUMENT;
    if (capacity < text->size() + 1) return PCBTRANS_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text->data(), text->size());
    buffer[text->size()] = '\0';
    return PCBTRANS_OK;
}

int pcbtrans_names_error_id(const pcbtrans_names* names) { return names == nullptr ? 0 : names->errorId; }

int pcbtrans_names_os_error(const pcbtrans_names* names) { return names == nullptr ? 0 : names->osError; }

unsigned long long pcbtrans_names_error_offset(const pcbtrans_names* names) {
    return names == nullptr ? 0 : names->errorOffset;
}

void pcbtrans_names_free(pcbtrans_names* names) { delete names; }

const char* pcbtrans_code_text(int code) {
    switch (code) {
    case PCBTRANS_OK: return "both names found";
    case PCBTRANS_NOT_FOUND: return "a name is missing; its fallback text stands in";
    case PCBTRANS_FILE_NOT_OPENED: return "the naming file could not be opened (see DebugMessage/Veldrin.log)";
    case PCBTRANS_PARSE_ERROR: return "the naming file is not valid JSON";
    case PCBTRANS_NAME_TYPE_ERROR: return "a name in the naming file is not a string";
    case PCBTRANS_OUT_OF_MEMORY: return "out of memory";
    case PCBTRANS_INVALID_ARGUMENT: return "invalid argument";
    case PCBTRANS_BUFFER_TOO_SMALL: return "the buffer is too small for the text";
    case PCBTRANS_INTERNAL_ERROR: return "unexpected error";
    default: return "unknown code";
    }
}

const char* pcbtrans_version(void) { return PCBTRANS_VERSION_TEXT; }

int pcbtrans_abi_version(void) { return PCBTRANS_C_ABI_VERSION; }

}  // extern "C"
