// `pcbtrans edit`: the naming file as a table in the operator's browser.
// This is the page's side without the network: every request is checked
// here (token, Host, Origin, content type) from its header before its body is
// read, then answered from the
// operations that the commands use (check, deploy, history, rollback). The
// server (server.cpp) only moves bytes.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "files.h"
#include "messages.h"

namespace tool::edit {

// The most a request of the page may carry: the table of the largest
// naming file the program reads, with the bytes the page started from.
constexpr std::size_t kMaxRequestBytes = static_cast<std::size_t>(3 * kMaxFileBytes);
// The most the form that opens the page may carry: its token.
constexpr std::size_t kMaxEntryBytes = 256;

struct Request {
    std::string method;  // "GET", "POST", …
    std::string target;  // "/t/TOKEN/api/check"
    std::string host;    // the Host header
    int hosts = 1;       // how many Host headers there were
    std::string origin;  // the Origin header, when the browser sent one
    std::string contentType;
    std::string body;
};

struct Response {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string location;  // a redirect's
    std::string body;
};

// What a request's header alone decides, before any of its body is read: a
// refusal, or how much body may follow.
struct Admission {
    std::optional<Response> refusal;
    std::size_t bodyLimit = 0;
};

// The headers every response carries: no caching, no sniffing, no
// referrer, and a policy that lets the page load only its own script and
// style and talk only to this program.
struct Header {
    const char* name;
    const char* value;
};
extern const Header kResponseHeaders[5];

// Equal without a time that tells how much of `given` matched.
bool sameSecret(std::string_view given, std::string_view secret);

// 128 bits from the system's random generator, as 32 hexadecimal digits;
// empty when the system gives none.
std::string newToken();

class Editor {
public:
    // `language`: the page's, unless a request names another ("lang").
    // `lineFile`: a line of PCs the page may deploy the table to ("" none).
    Editor(std::string target, std::string token, unsigned short port, Language language, std::string lineFile = {});

    // The page's address: http://127.0.0.1:PORT/t/TOKEN/
    std::string address() const;
    // A page of the operator's own that opens this one without the token in
    // any address: a form that posts it to http://127.0.0.1:PORT/t/.
    std::string entryPage() const;
    // `r` without its body: checked as handle() checks it.
    Admission admit(const Request& r) const;
    // The whole request, admitted first; every request is answered, whatever
    // it carries.
    Response handle(const Request& r);

    // Whether the server should end: the last page closed (or silent) for
    // `gone`, or no request at all for `idle`.
    bool finished(std::chrono::steady_clock::time_point now, std::chrono::seconds gone,
                  std::chrono::seconds idle) const;

private:
    Response api(const std::string& name, const std::string& body);
    Response lineApi(const std::string& name, const nlohmann::json& body, Language language);
    std::string pageHtml() const;

    std::string target_, token_, lineFile_;
    // The line's one run at a time, in a thread of its own, so that the
    // server answers while PCs are slow; the page asks for its progress.
    struct LineJob;
    std::shared_ptr<LineJob> lineJob_;
    unsigned short port_;
    Language language_;
    std::chrono::steady_clock::time_point started_, lastRequest_, lastPage_;
    bool pageSeen_ = false;
};

// The bytes the table stands for, in fmt's layout, one entry a line in
// numeric order; `order[k]` is the row of `rows` (each row: number, English
// name, Chinese name) that the file's k-th member is, on line k + 2.
struct TableBytes {
    std::string bytes;
    std::vector<std::size_t> order;
};
TableBytes bytesOfTable(const std::vector<std::array<std::string, 3>>& rows);

}  // namespace tool::edit
