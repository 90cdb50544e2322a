/*
 * Gives the tests their platform-dependent parts: paths from and to UTF-8, whole-file reads and
 * writes, child processes, a folder per test and a switched code page. Each part has a Windows and
 * a POSIX form where the systems differ. A child is started in the constructor of its object and
 * collected by the first wait, whose result the object keeps. The folder and the locale are
 * likewise taken at the start of a scope and given back at its end.
 */
#include "test_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <clocale>
#  include <fcntl.h>
#  include <locale.h>
#  include <spawn.h>
#  include <sys/wait.h>
#  include <unistd.h>
extern char** environ;
#endif

namespace testing_support {

fs::path u8path(std::string_view utf8) {
#if defined(_WIN32)
    // The first call, given no buffer, only returns the length needed. Because the size is passed
    // explicitly, that length counts no terminating null; empty text gives 0 and so an empty path.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return fs::path(wide);
#else
    return fs::path(std::string(utf8));
#endif
}

std::string utf8(const fs::path& p) {
#if defined(_WIN32)
    const std::wstring wide = p.wstring();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
#else
    return p.string();
#endif
}

void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path programBeside(const std::string& name) {
#if defined(_WIN32)
    std::wstring self(32768, L'\0');
    // The call returns the number of characters written, so the resize cuts the unused nulls that
    // would otherwise stay in the path.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / (name + ".exe");
#else
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
#endif
}

#if defined(_WIN32)

// Quoted as CommandLineToArgvW and the C runtime split it again.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so they are counted until the next
        // character decides. One backslash before a quote becomes 1 * 2 + 1 = 3 and then the
        // quote; before a letter it stays one.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

Process::Process(const fs::path& program, const std::vector<std::string>& args) {
    std::wstring line = quoted(program.wstring());
    for (const auto& a : args) line += L" " + quoted(u8path(a).wstring());
    // The TRUE makes the NUL handle inheritable. The child can use it only with that and with the
    // TRUE for handle inheritance passed to CreateProcessW.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = nul;
    si.hStdError = nul;
    // A start that fails is said, so that it is not taken for the program's
    // exit status (under Wine, see cmake/wine-fixed-layout.cmake).
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, hence the modifiable buffer of a local
    // string.
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // Only the process handle is needed later; wait() closes that one.
        CloseHandle(pi.hThread);
        handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
    } else {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "could not start %s: system error %lu\n", utf8(program).c_str(), error);
    }
    CloseHandle(nul);
}

int Process::wait() {
    // Only the first call waits. Later ones, such as the destructor's after an explicit wait(),
    // return the stored status and do not touch the closed handle.
    if (!waited_ && handle_ != -1) {
        const HANDLE h = reinterpret_cast<HANDLE>(handle_);
        DWORD code = 0;
        if (WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(h, &code))
            status_ = static_cast<int>(code);
        CloseHandle(h);
    }
    waited_ = true;
    return status_;
}

#else

Process::Process(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> ptrs;
    // These pointers lead into the strings of argv, which must not grow or change from here until
    // the spawn has returned.
    for (auto& a : argv) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions take place in the child, so the test program keeps its own output and error
    // streams.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno. On failure handle_ stays -1,
    // and wait() then returns -1 without waiting.
    if (const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, ptrs.data(), environ); error == 0)
        handle_ = pid;
    else
        std::fprintf(stderr, "could not start %s: %s\n", argv[0].c_str(), std::strerror(error));
    posix_spawn_file_actions_destroy(&actions);
}

int Process::wait() {
    // A child can be collected once only: after that its pid may belong to another process, so
    // later calls must not reach waitpid.
    if (!waited_ && handle_ != -1) {
        int status = 0;
        // A child ended by a signal has no exit status and leaves status_ at -1.
        if (waitpid(static_cast<pid_t>(handle_), &status, 0) == handle_ && WIFEXITED(status))
            status_ = WEXITSTATUS(status);
    }
    waited_ = true;
    return status_;
}

#endif

Process::~Process() { wait(); }

int run(const fs::path& program, const std::vector<std::string>& args) { return Process(program, args).wait(); }

void TempDirTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device rd;
    // The random number keeps apart two runs of the same test at the same time.
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + std::to_string(rd());
    for (auto& c : name)
        if (c == '/') c = '_';  // parameterised tests carry slashes
    dir_ = fs::temp_directory_path() / "pcbtrans-tests" / name;
    fs::create_directories(dir_);
}

void TempDirTest::TearDown() {
    // With an error code remove_all does not throw for a file it cannot delete, so leftovers do
    // not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

ScopedCodePage::ScopedCodePage(Kind kind) {
#if defined(_WIN32)
    available_ = GetACP() == (kind == Gbk ? 936u : 65001u);
#else
    const char* const gbk[] = {"zh_CN.GBK", "zh_CN.gbk", nullptr};
    const char* const utf8[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8", nullptr};
    // Locale names differ between systems; the first one that newlocale accepts is used. With
    // none, available_ stays false and the thread's locale is untouched.
    for (const char* const* name = kind == Gbk ? gbk : utf8; *name != nullptr; ++name) {
        locale_t loc = newlocale(LC_CTYPE_MASK, *name, static_cast<locale_t>(0));
        if (loc == static_cast<locale_t>(0)) continue;
        locale_ = loc;
        // uselocale changes the calling thread only and returns what was set before, so the object
        // must be destroyed on the thread that made it.
        previous_ = uselocale(loc);
        available_ = true;
        break;
    }
#endif
}

ScopedCodePage::~ScopedCodePage() {
#if !defined(_WIN32)
    // The old locale goes back first, since a locale still in use must not be freed.
    if (locale_ != nullptr) {
        uselocale(static_cast<locale_t>(previous_));
        freelocale(static_cast<locale_t>(locale_));
    }
#endif
}

}  // namespace testing_support
