// `pcbtrans edit TARGET`: serves the editor's page on 127.0.0.1 until Ctrl+C,
// until its last page has been gone a while, or after a long idle time.
// One thread, asynchronous: a client that holds a connection open blocks
// nobody, and each connection has a deadline. A request's header is read
// and judged first; its body only once the header has passed, up to what
// that request may carry. What is answered is decided by the Editor
// (editor.h); this file only moves bytes.
#include <algorithm>
#include <chrono>
#include <signal.h>  // SIGINT, SIGTERM: the C header (Wine's C runtime, under the MSVC build, has no sig_atomic_t for <csignal>)
#include <iostream>
#include <list>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "commands.h"
#include "editor.h"
#include "line/line.h"
#include "files.h"
#include "messages.h"
#include "operations.h"
#include "platform/local_page.h"
#include "replace_file.h"

namespace tool {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A connection's every read and write must end within this.
constexpr auto kDeadline = std::chrono::seconds(20);
// The page says it is there every few seconds (a browser slows the timers
// of a hidden tab to once a minute); silent this long, it is gone.
constexpr auto kPageGone = std::chrono::seconds(180);
// No request at all for this long, and no page open: the operator forgot it.
constexpr auto kIdle = std::chrono::hours(2);
// Connections kept at once: a browser opens six or so to one address. A
// new one beyond this closes the one that has waited longest for a request.
constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kHeaderLimit = 16 * 1024;

class Session;

// The connections open now, oldest first.
using Sessions = std::list<std::weak_ptr<Session>>;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, edit::Editor& editor)
        : stream_(std::move(socket)), buffer_(kHeaderLimit + 65536), editor_(editor) {}

    void read() {
        idle_ = true;
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // The header is judged before its length: onHeader sets the limit.
        parser_->body_limit(boost::none);
        stream_.expires_after(kDeadline);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    // Waiting for a request (none begun, or its header not yet whole).
    bool idle() const { return idle_; }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

private:
    edit::Request request() const {
        const auto& req = parser_->get();
        edit::Request r;
        r.method = std::string(req.method_string());
        r.target = std::string(req.target());
        r.hosts = static_cast<int>(req.count(http::field::host));
        r.host = std::string(req[http::field::host]);
        // Two Origins are no one's.
        r.origin = req.count(http::field::origin) > 1 ? std::string("?") : std::string(req[http::field::origin]);
        r.contentType = std::string(req[http::field::content_type]);
        return r;
    }

    void onHeader(beast::error_code ec) {
        idle_ = false;
        if (ec) return refuseUnread(ec);
        edit::Admission a = editor_.admit(request());
        if (a.refusal) return respond(*a.refusal, false, false);  // its body unread: the connection ends
        // A length given is checked here (the parser checks it only as it
        // reads the header); chunks are counted against the limit as they come.
        if (const auto length = parser_->content_length(); length && *length > a.bodyLimit)
            return refuseUnread(http::error::body_limit);
        parser_->body_limit(a.bodyLimit);
        stream_.expires_after(kDeadline);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec2, std::size_t) { self->onBody(ec2); });
    }

    void onBody(beast::error_code ec) {
        if (ec) return refuseUnread(ec);
        edit::Request r = request();
        r.body = std::move(parser_->get().body());
        const bool keepAlive = parser_->get().keep_alive();
        const bool head = parser_->get().method() == http::verb::head;
        edit::Response out;
        try {
            out = editor_.handle(r);
        } catch (const std::exception&) {
            // Whatever a request carries, the server goes on serving.
            out.status = 500;
            out.body = "{}";
        }
        respond(out, keepAlive, head);
    }

    // A request that cannot be read whole: its status, then the end of the
    // connection; a connection closed or timed out just ends.
    void refuseUnread(beast::error_code ec) {
        edit::Response out;
        out.body = "{}";
        // The parser's errors are of the request's form; a stream that
        // ended or timed out has no one left to answer.
        const bool form = ec.category() == make_error_code(http::error::bad_target).category() &&
                          ec != http::error::end_of_stream && ec != http::error::partial_message;
        if (ec == http::error::body_limit)
            out.status = 413;
        else if (form)
            out.status = 400;
        else
            return close();
        respond(out, false, false);
    }

    void respond(const edit::Response& out, bool keepAlive, bool head) {
        response_ = {};
        response_.version(11);
        response_.result(static_cast<http::status>(out.status));
        response_.set(http::field::content_type, out.contentType);
        if (!out.location.empty()) response_.set(http::field::location, out.location);
        for (const auto& h : edit::kResponseHeaders) response_.set(h.name, h.value);
        response_.keep_alive(keepAlive);
        response_.body() = head ? std::string() : out.body;
        response_.content_length(out.body.size());
        stream_.expires_after(kDeadline);
        http::async_write(stream_, response_,
                          [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                              if (ec || !keepAlive) return self->close();
                              self->read();
                          });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    edit::Editor& editor_;
    bool idle_ = true;
};

// Closes the connection that has waited longest for a request; false when
// every one is in the middle of one.
bool closeOldestIdle(Sessions& sessions) {
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if (const auto s = it->lock(); s && s->idle()) {
            s->close();
            sessions.erase(it);
            return true;
        }
    }
    return false;
}

class Listener {
public:
    Listener(asio::io_context& io, tcp::acceptor& acceptor, edit::Editor& editor)
        : acceptor_(acceptor), editor_(editor), retry_(io) {}

    void accept() {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (!acceptor_.is_open()) return;
            if (ec) return backOff();
            pause_ = std::chrono::milliseconds(0);
            sessions_.remove_if([](const std::weak_ptr<Session>& s) { return s.expired(); });
            if (sessions_.size() >= kMaxConnections && !closeOldestIdle(sessions_)) {
                beast::error_code ignored;
                socket.close(ignored);  // every connection is busy: this one waits for none
            } else {
                const auto s = std::make_shared<Session>(std::move(socket), editor_);
                sessions_.push_back(s);
                s->read();
            }
            accept();
        });
    }

private:
    // Out of descriptors (EMFILE, ENFILE) or another error of accept: one
    // idle connection gives its descriptor back, and accept is tried again
    // after a pause that grows to a second, never in a loop.
    void backOff() {
        sessions_.remove_if([](const std::weak_ptr<Session>& s) { return s.expired(); });
        closeOldestIdle(sessions_);
        pause_ = std::clamp(pause_ * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        retry_.expires_after(pause_);
        retry_.async_wait([this](beast::error_code ec) {
            if (!ec) accept();
        });
    }

    tcp::acceptor& acceptor_;
    edit::Editor& editor_;
    asio::steady_timer retry_;
    std::chrono::milliseconds pause_{0};
    Sessions sessions_;
};

void watch(asio::steady_timer& timer, edit::Editor& editor, asio::io_context& io) {
    timer.expires_after(std::chrono::seconds(2));
    timer.async_wait([&timer, &editor, &io](beast::error_code ec) {
        if (ec) return;
        if (editor.finished(std::chrono::steady_clock::now(), kPageGone, kIdle)) return io.stop();
        watch(timer, editor, io);
    });
}

// Why the port cannot be had, in the operator's words where the system's
// own are a number (Wine) or speak of files.
Message cannotServe(const beast::error_code& ec, unsigned short port) {
    if (ec == asio::error::address_in_use) return say<Msg::EditPortInUse>(std::to_string(port));
    if (ec == asio::error::access_denied && port != 0 && port < 1024) return say<Msg::EditPortPrivileged>();
    return errorCodeText(std::error_code(ec.value(), std::system_category()));
}

}  // namespace

int editCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 1) throw Usage{say<Msg::EditNeedsTarget>()};
    const std::string& target = o.rest[0];
    // What deploy would refuse as a target is refused before anything is served.
    if (const auto problem = ops::targetProblem(target, false)) {
        err << "pcbtrans: " << *problem << '\n';
        return kFailure;
    }
    if (const FileRead read = readFile(target); !read.bytes) {
        err << "pcbtrans: " << say<Msg::TargetUnreadable>(target, read.problem) << '\n';
        return kFailure;
    }
    if (!o.lineFile.empty()) {
        const line::LineFile lf = line::readLineFile(o.lineFile);
        for (const Message& p : lf.problems) err << fileError(o.lineFile, p) << '\n';
        if (!lf.problems.empty()) return kFailure;
    }
    const std::string token = edit::newToken();
    asio::io_context io(1);
    tcp::acceptor acceptor(io);
    const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), o.port);
    beast::error_code ec;
    acceptor.open(at.protocol(), ec);
    if (!ec && !pcbtrans::os::takePortExclusively(static_cast<unsigned long long>(acceptor.native_handle())))
        ec = beast::error_code(EACCES, boost::system::generic_category());
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec || token.empty()) {
        const Message why = ec ? cannotServe(ec, o.port) : say<Msg::SystemError>("random");
        err << "pcbtrans: " << say<Msg::EditCannotServe>(std::to_string(o.port), why) << '\n';
        return kFailure;
    }
    edit::Editor editor(target, token, acceptor.local_endpoint().port(), languageOf(out), o.lineFile);
    out << say<Msg::EditServing>(target) << '\n' << editor.address() << '\n' << std::flush;
    // The browser is given a file that posts the token, never the address
    // that holds it: a command line is there for every user to read.
    std::optional<pcbtrans::os::PrivateFile> entry;
    if (!o.noBrowser) {
        entry.emplace("pcbtrans-edit.html", editor.entryPage());
        if (!entry->path().empty() && pcbtrans::os::openInBrowser(entry->path()))
            out << say<Msg::EditOpenInBrowser>(entry->path()) << '\n' << std::flush;
    }
    Listener listener(io, acceptor, editor);
    listener.accept();
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](beast::error_code, int) { io.stop(); });
    asio::steady_timer timer(io);
    watch(timer, editor, io);
    io.run();
    out << say<Msg::EditEnded>() << '\n';
    return kSuccess;
}

}  // namespace tool
