// `pcbtrans edit TARGET`: serves the editor's page on 127.0.0.1 until Ctrl+C,
// until its last page has been gone a while, or after a long idle time.
// One thread, asynchronous: a client that holds a connection open blocks
// nobody, and each connection has a deadline. What is answered is decided
// by the Editor (editor.h); this file only moves bytes.
#include <chrono>
#include <signal.h>  // SIGINT, SIGTERM: the C header (Wine's C runtime, under the MSVC build, has no sig_atomic_t for <csignal>)
#include <iostream>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "commands.h"
#include "editor.h"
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

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, edit::Editor& editor) : stream_(std::move(socket)), editor_(editor) {}

    void read() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(edit::kMaxRequestBytes);
        stream_.expires_after(kDeadline);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

private:
    void onRead(beast::error_code ec) {
        if (ec == http::error::body_limit) return send(413, false);
        if (ec == http::error::header_limit || ec == http::error::bad_target || ec == http::error::bad_method ||
            ec == http::error::bad_version || ec == http::error::bad_field || ec == http::error::bad_value)
            return send(400, false);
        if (ec) return close();
        const auto& req = parser_->get();
        edit::Request r;
        r.method = std::string(req.method_string());
        r.target = std::string(req.target());
        r.host = std::string(req[http::field::host]);
        r.origin = std::string(req[http::field::origin]);
        r.contentType = std::string(req[http::field::content_type]);
        r.body = req.body();
        const edit::Response out = editor_.handle(r);
        respond(out, req.keep_alive(), req.method() == http::verb::head);
    }

    void send(int status, bool keepAlive) {
        edit::Response out;
        out.status = status;
        out.body = "{}";
        respond(out, keepAlive, false);
    }

    void respond(const edit::Response& out, bool keepAlive, bool head) {
        response_ = {};
        response_.version(11);
        response_.result(static_cast<http::status>(out.status));
        response_.set(http::field::content_type, out.contentType);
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

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    edit::Editor& editor_;
};

void accept(tcp::acceptor& acceptor, edit::Editor& editor) {
    acceptor.async_accept([&acceptor, &editor](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) return;
        if (!ec) std::make_shared<Session>(std::move(socket), editor)->read();
        accept(acceptor, editor);
    });
}

void watch(asio::steady_timer& timer, edit::Editor& editor, asio::io_context& io) {
    timer.expires_after(std::chrono::seconds(2));
    timer.async_wait([&timer, &editor, &io](beast::error_code ec) {
        if (ec) return;
        if (editor.finished(std::chrono::steady_clock::now(), kPageGone, kIdle)) return io.stop();
        watch(timer, editor, io);
    });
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
        const Message why =
            ec ? errorCodeText(std::error_code(ec.value(), std::system_category())) : say<Msg::SystemError>("random");
        err << "pcbtrans: " << say<Msg::EditCannotServe>(std::to_string(o.port), why) << '\n';
        return kFailure;
    }
    edit::Editor editor(target, token, acceptor.local_endpoint().port(), languageOf(out));
    out << say<Msg::EditServing>(target) << '\n' << editor.address() << '\n' << std::flush;
    if (!o.noBrowser) pcbtrans::os::openInBrowser(editor.address());
    accept(acceptor, editor);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](beast::error_code, int) { io.stop(); });
    asio::steady_timer timer(io);
    watch(timer, editor, io);
    io.run();
    out << say<Msg::EditEnded>() << '\n';
    return kSuccess;
}

}  // namespace tool
