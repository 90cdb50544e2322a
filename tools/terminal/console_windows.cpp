// The Windows console: arguments from the command line as UTF-16, output to
// a console as UTF-16 through WriteConsoleW (Chinese shows right under any
// code page), to a pipe or a file as UTF-8 bytes.
#include "console.h"

#include <windows.h>
#include <shellapi.h>

#include <iostream>
#include <iterator>
#include <streambuf>

#include <utf8.h>

namespace tool {

std::vector<std::string> utf8Arguments(int, char**) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) {
        std::string arg;
        const std::u16string_view w(reinterpret_cast<const char16_t*>(wide[i]));
        utf8::utf16to8(w.begin(), w.end(), std::back_inserter(arg));
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}

namespace {

// UTF-8 in; a console gets UTF-16 through WriteConsoleW, anything else the
// bytes. A character cut at a flush waits for the rest.
class ConsoleBuffer : public std::streambuf {
public:
    // GetConsoleMode succeeds only on a console handle, so its result, not the mode it fills in,
    // tells a console from a pipe or file. It is asked once, and flush() relies on the answer from
    // then on.
    explicit ConsoleBuffer(DWORD which) : handle_(GetStdHandle(which)) {
        DWORD mode = 0;
        console_ = GetConsoleMode(handle_, &mode) != 0;
    }
    ~ConsoleBuffer() override { flush(); }

protected:
    // No put area is ever set, so single characters arrive here and runs of them in xsputn; both
    // collect in pending_ until a newline or 4096 bytes.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) pending_.push_back(static_cast<char>(c));
        if (pending_.size() >= 4096 || c == '\n') flush();
        // not_eof turns an eof argument into another value, since returning eof would tell the
        // stream that the write failed.
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.size() >= 4096 || pending_.find('\n') != std::string::npos) flush();
        return n;
    }
    int sync() override {
        flush();
        return 0;
    }

private:
    void flush() {
        if (pending_.empty()) return;
        DWORD written = 0;
        if (!console_) {
            WriteFile(handle_, pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr);
            pending_.clear();
            return;
        }
        // Only whole characters; invalid bytes become U+FFFD.
        auto end = pending_.end();
        // Steps back over at most three continuation bytes to the last lead byte and compares the
        // length it announces with the bytes present. With E4 B8 at the end, B8 is passed over, E4
        // needs 3 and only 2 are there, so `end` moves back by 2 and both bytes wait.
        for (int back = 0; back < 3 && end != pending_.begin(); ++back) {
            const auto lead = static_cast<unsigned char>(*(end - 1 - back));
            if ((lead & 0xC0) != 0x80) {
                const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                if (need > back + 1) end -= back + 1;
                break;
            }
        }
        std::string valid;
        utf8::replace_invalid(pending_.begin(), end, std::back_inserter(valid));
        std::u16string wide;
        utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(wide));
        WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        // Only what was converted goes; a held-back start of a character stays at the front, where
        // the next write completes it.
        pending_.erase(pending_.begin(), end);
    }

    HANDLE handle_;
    bool console_ = false;
    std::string pending_;
};

}  // namespace

bool ownsItsConsole() {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) return false;  // input redirected
    DWORD processes[2];
    // The count includes this process, so 1 means nobody else, such as a command prompt, shares
    // the console. Room for two ids is enough, as only the count is used.
    return GetConsoleProcessList(processes, 2) == 1;
}

bool outputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void waitForKey() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // Drops keys typed while the program ran, which would otherwise end the wait at once.
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    DWORD read = 0;
    // Mouse, focus and key-release events are read and passed over; a failed read ends the wait
    // too.
    while (ReadConsoleInputW(in, &record, 1, &read) != 0 && read == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
}

struct Console::Impl {
    ConsoleBuffer out{STD_OUTPUT_HANDLE};
    ConsoleBuffer err{STD_ERROR_HANDLE};
    std::streambuf* previousOut = nullptr;
    std::streambuf* previousErr = nullptr;
};

Console::Console() : impl_(new Impl) {
    impl_->previousOut = std::cout.rdbuf(&impl_->out);
    impl_->previousErr = std::cerr.rdbuf(&impl_->err);
}

Console::~Console() {
    // Order matters: flush while the buffers are still installed, give the streams their old
    // buffers back, and only then delete Impl, or the streams would point at freed memory.
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(impl_->previousOut);
    std::cerr.rdbuf(impl_->previousErr);
    delete impl_;
}

}  // namespace tool
