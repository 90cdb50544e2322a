// The editor's requests without a network: what is refused before anything
// is read, and the page's API over a real target.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#if !defined(_WIN32)
#  include <sys/stat.h>
#endif

#include "commands.h"
#include "diagnostics.h"
#include "editor.h"
#include "platform/local_page.h"
#include "replace_file.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using nlohmann::json;
using testing_support::utf8;
namespace edit = tool::edit;

// A fixed token of the same form newToken gives, 32 lowercase hex digits, so that paths and the
// editor's address can be written out in advance.
const std::string kToken = "0123456789abcdef0123456789abcdef";
constexpr unsigned short kPort = 8123;
// The file's first content, and also what the page later claims to have started from. Loading and
// rolling back must give these exact bytes, layout included.
const std::string kNames =
    "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"},\n  \"6\": {\"en\": \"Tombstone\", \"cn\": "
    "\"立碑\"}\n}\n";

class Editor : public TempDirTest {
protected:
    // The order matters: the base class provides the folder target() points into, and the file is
    // in place before the editor is made for it.
    void SetUp() override {
        TempDirTest::SetUp();
        writeFile(target(), kNames);
        editor_.emplace(target(), kToken, kPort, tool::Language::English);
    }
    std::string target() const { return utf8(dir_ / "defect_names.json"); }
    // Builds a request that passes all the checks; a test then spoils one part of it, so the
    // status it gets can be put down to that part.
    edit::Request request(const std::string& path, const std::string& body = "{}") const {
        edit::Request r;
        r.method = "POST";
        r.target = "/t/" + kToken + path;
        r.host = "127.0.0.1:" + std::to_string(kPort);
        r.origin = "http://127.0.0.1:" + std::to_string(kPort);
        r.contentType = "application/json";
        r.body = body;
        return r;
    }
    // For calls that should succeed. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value; after a wrong status the body is still parsed, and a body that is not JSON
    // throws and fails the test.
    json call(const std::string& name, const json& body) {
        const edit::Response r = editor_->handle(request("/api/" + name, body.dump()));
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body);
    }
    std::optional<edit::Editor> editor_;  // once the folder is there
};

// Every request is checked before it is read: the token (only the whole
// one), the Host (a rebound name is refused), a foreign Origin, the method,
// the content type (no form can post JSON across sites), the size.
TEST_F(Editor, RequestsAreCheckedBeforeAnythingElse) {
    struct Case {
        const char* what;
        void (*change)(edit::Request&);
        int status;
    };
    const Case cases[] = {
        {"a good request", [](edit::Request&) {}, 200},
        {"no Origin (the browser sends none for some requests)", [](edit::Request& r) { r.origin.clear(); }, 200},
        {"JSON with its charset", [](edit::Request& r) { r.contentType = "application/json; charset=utf-8"; }, 200},
        {"no token", [](edit::Request& r) { r.target = "/api/load"; }, 404},
        {"a wrong token", [](edit::Request& r) { r.target[5] = r.target[5] == '0' ? '1' : '0'; }, 404},
        {"a token cut short", [](edit::Request& r) { r.target = "/t/" + kToken.substr(0, 31) + "/api/load"; }, 404},
        {"another Host (DNS rebinding)", [](edit::Request& r) { r.host = "attacker.example:8123"; }, 403},
        {"another port in Host", [](edit::Request& r) { r.host = "127.0.0.1:80"; }, 403},
        {"a foreign Origin", [](edit::Request& r) { r.origin = "http://attacker.example"; }, 403},
        {"a form's content type", [](edit::Request& r) { r.contentType = "application/x-www-form-urlencoded"; }, 415},
        {"text/plain", [](edit::Request& r) { r.contentType = "text/plain"; }, 415},
        {"GET of the API", [](edit::Request& r) { r.method = "GET"; }, 405},
        {"not JSON", [](edit::Request& r) { r.body = "{\"rows\": "; }, 400},
        {"too large", [](edit::Request& r) { r.body.assign(edit::kMaxRequestBytes + 1, ' '); }, 413},
        {"Host twice", [](edit::Request& r) { r.hosts = 2; }, 403},
        {"no Host", [](edit::Request& r) { r.hosts = 0, r.host.clear(); }, 403},
        {"a file's Origin on the API", [](edit::Request& r) { r.origin = "null"; }, 403},
        {"an unknown call", [](edit::Request& r) { r.target = "/t/" + kToken + "/api/format-disk"; }, 404},
        {"a file beside the page",
         [](edit::Request& r) {
             r.method = "GET";
             r.body.clear();
             r.target = "/t/" + kToken + "/../defect_names.json";
         },
         404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit::Request r = request("/api/load");
        c.change(r);
        EXPECT_EQ(editor_->handle(r).status, c.status);
    }
    edit::Request page = request("/", "");
    page.method = "GET";
    const edit::Response html = editor_->handle(page);
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.contentType.rfind("text/html", 0), 0u);
    page.method = "POST";
    EXPECT_EQ(editor_->handle(page).status, 405);
    EXPECT_EQ(editor_->address(), "http://127.0.0.1:8123/t/" + kToken + "/");
}

// The header alone decides: a body is read only for a request that passed,
// and only as much of it as that request may carry.
TEST_F(Editor, HeaderDecidesBeforeTheBody) {
    edit::Request api = request("/api/load", "");
    EXPECT_FALSE(editor_->admit(api).refusal);
    EXPECT_EQ(editor_->admit(api).bodyLimit, edit::kMaxRequestBytes);
    edit::Request entry = request("", "");
    entry.target = "/t/";
    entry.origin = "null";
    entry.contentType = "application/x-www-form-urlencoded";
    EXPECT_FALSE(editor_->admit(entry).refusal);
    EXPECT_EQ(editor_->admit(entry).bodyLimit, edit::kMaxEntryBytes);
    api.host = "attacker.example:8123";
    EXPECT_TRUE(editor_->admit(api).refusal);
    EXPECT_EQ(editor_->admit(api).bodyLimit, 0u);
    entry.origin = "http://attacker.example";
    EXPECT_TRUE(editor_->admit(entry).refusal);
}

// The browser is opened on a page of the operator's own that posts the
// token: the page's address then holds none, and its files and requests
// still reach the program. Only the whole token opens it.
TEST_F(Editor, EntryFormOpensThePage) {
    const std::string form = editor_->entryPage();
    EXPECT_NE(form.find("action=\"http://127.0.0.1:8123/t/\""), std::string::npos) << form;
    EXPECT_NE(form.find("value=\"" + kToken + "\""), std::string::npos);
    edit::Request post = request("", "token=" + kToken);
    post.target = "/t/";
    post.origin = "null";  // a file's
    post.contentType = "application/x-www-form-urlencoded";
    const edit::Response page = editor_->handle(post);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u);
    EXPECT_NE(page.body.find("src=\"/t/" + kToken + "/app.js\""), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("{{base}}"), std::string::npos);
    for (const std::string& body : {"token=" + kToken.substr(1), std::string("token="), "x=" + kToken}) {
        SCOPED_TRACE(body);
        post.body = body;
        EXPECT_EQ(editor_->handle(post).status, 404);
    }
    post.body = "token=" + kToken;
    post.contentType = "application/json";
    EXPECT_EQ(editor_->handle(post).status, 415);
}

// A browser at a wrong address reads what to do, in both languages; the
// page's requests are refused with words the page shows; the address
// without its final '/' leads to the page.
TEST_F(Editor, RefusalsCanBeRead) {
    const auto get = [&](const std::string& target, const std::string& host) {
        edit::Request r = request("");
        r.method = "GET";
        r.target = target;
        r.host = host;
        r.body.clear();
        return editor_->handle(r);
    };
    const std::string self = "127.0.0.1:8123";
    const std::string chinese = tool::say<tool::Msg::PageUseAddress>().in(tool::Language::Chinese);
    for (const auto& [target, host, status] :
         std::vector<std::tuple<std::string, std::string, int>>{{"/t/" + std::string(32, '0') + "/", self, 404},
                                                                {"/", self, 404},
                                                                {"/t/" + kToken + "/", "attacker.example:8123", 403}}) {
        SCOPED_TRACE(target + " " + host);
        const edit::Response r = get(target, host);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.contentType.rfind("text/html", 0), 0u);
        EXPECT_NE(r.body.find(status == 403 ? chinese : "已经结束"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("pcbtrans edit"), std::string::npos);
    }
    const edit::Response bare = get("/t/" + kToken, self);
    EXPECT_EQ(bare.status, 308);
    EXPECT_EQ(bare.location, "/t/" + kToken + "/");
    EXPECT_EQ(get("/t/" + std::string(32, '0'), self).status, 404) << "a wrong token leads nowhere";
    edit::Request stale = request("/api/check");
    stale.target = "/t/" + std::string(32, '0') + "/api/check";
    const json said = json::parse(editor_->handle(stale).body);
    EXPECT_EQ(said["message"], tool::say<tool::Msg::PageOldAddress>().in(tool::Language::English));
}

// Whatever a request carries, it is answered: a value that is not what the
// page sends is refused as it is, never coerced into another (a generation
// of 2.9 is not 2), with words the page shows, and nothing changes.
TEST_F(Editor, MalformedRequestsAreRefusedAndChangeNothing) {
    ASSERT_EQ(call("deploy", {{"rows", {{10, "1", "MissingComponent", "缺件"}, {11, "6", "Tombstone", "立碑!"}}},
                              {"startedFrom", call("load", json::object())["live"]}})["outcome"],
              "done");
    const std::string live = readFile(target());
    struct Case {
        const char* call;
        std::string body;
    };
    const std::string row = R"([1, "6", "Tombstone", "立碑"])";
    const Case cases[] = {
        {"check", "{\"rows\": [[1, \"6\", \"Tomb\xff\", \"x\"]]}"},      // not UTF-8 in a name
        {"check", "{\"lang\": \"\xc3\x28\"}"},                           // … in lang
        {"check", "{\"\xfe\": 1}"},                                      // … in a key
        {"check", "{\"rows\": []\x80}"},                                 // … outside strings
        {"check", "{\"rows\": [[1, \"6\", \"\xc0\xaf\", \"x\"]]}"},      // overlong
        {"check", "{\"rows\": [[1, \"6\", \"\\udc00\", \"x\"]]}"},       // a lone surrogate
        {"check", "{\"rows\": [[1, \"6\", \"\xed\xa0\x80\", \"x\"]]}"},  // a surrogate in UTF-8
        {"deploy", "{\"rows\": [" + row + "], \"startedFrom\": \"\xff\"}"},
        {"check", "{\"lang\": 7}"},
        {"check", "[]"},
        {"check", "null"},
        {"check", "{\"rows\": 1}"},
        {"check", "{\"rows\": [[1, \"6\", \"Tombstone\"]]}"},
        {"check", "{\"rows\": [[1.5, \"6\", \"Tombstone\", \"立碑\"]]}"},
        {"check", "{\"rows\": [[true, \"6\", \"Tombstone\", \"立碑\"]]}"},
        {"check", "{\"rows\": [[1, 6, \"Tombstone\", \"立碑\"]]}"},
        {"check", "{\"rows\": [[1, \"6\", null, \"立碑\"]]}"},
        {"check", std::string(100000, '[')},
        {"deploy", "{\"rows\": [" + row + "]}"},
        {"deploy", "{\"rows\": [" + row + "], \"startedFrom\": 1}"},
        {"deploy", "{\"rows\": [" + row + "], \"startedFrom\": \"缺\"}"},  // no version the page was given
        {"deploy", "{\"rows\": [" + row + "], \"startedFrom\": \"\", \"consents\": {\"removeTypes\": 1}}"},
        {"deploy", "{\"rows\": [" + row + "], \"startedFrom\": \"\", \"consents\": []}"},
        {"rollback", "{}"},
        {"rollback", "{\"generation\": 4294967296}"},
        {"rollback", "{\"generation\": 4294967299}"},
        {"rollback", "{\"generation\": -4294967294}"},
        {"rollback", "{\"generation\": 18446744073709551615}"},
        {"rollback", "{\"generation\": true}"},
        {"rollback", "{\"generation\": 2.9}"},
        {"rollback", "{\"generation\": 0.0}"},
        {"rollback", "{\"generation\": \"0\"}"},
        {"rollback", "{\"generation\": -1}"},
        {"rollback", "{\"generation\": 10}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.body.substr(0, 80));
        const edit::Response r = editor_->handle(request(std::string("/api/") + c.call, c.body));
        EXPECT_EQ(r.status, 400);
        json said;
        ASSERT_NO_THROW(said = json::parse(r.body)) << "the refusal is JSON";
        ASSERT_TRUE(said["message"].is_string());
        EXPECT_NE(said["message"].get<std::string>().find("reload the page"), std::string::npos) << r.body;
        EXPECT_EQ(readFile(target()), live);
    }
    EXPECT_EQ(call("rollback", {{"generation", 0}})["outcome"], "done") << "a whole number naming a backup";
    const json none = call("rollback", {{"generation", 5}});
    EXPECT_EQ(none["outcome"], "refused") << "one that names no backup";
}

// The page the browser is opened on holds the token: it is this user's
// alone, in a folder of its own, and both go when the run ends.
TEST(EditorEntryFile, OnlyThisUsersAndGoneAfterwards) {
    fs::path file;
    {
        const pcbtrans::os::PrivateFile entry("pcbtrans-edit.html", "<p>" + kToken + "</p>");
        ASSERT_FALSE(entry.path().empty());
        file = u8path(entry.path());
        EXPECT_EQ(readFile(file), "<p>" + kToken + "</p>");
#if !defined(_WIN32)
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST(EditorSecrets, TokensAndTheirComparison) {
    const std::string a = edit::newToken(), b = edit::newToken();
    EXPECT_EQ(a.size(), 32u) << "128 bits";
    EXPECT_NE(a, b);
    // Only hex digits, so the token can stand in a URL without escaping.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(edit::sameSecret(a, a));
    EXPECT_FALSE(edit::sameSecret(a, b));
    // A correct beginning is not enough, nor is an empty string: the lengths must match as well.
    EXPECT_FALSE(edit::sameSecret(a.substr(0, 31), a));
    EXPECT_FALSE(edit::sameSecret("", a));
    // Stays false when the header is missing, so both a missing policy and one without default-src
    // 'none' fail the test.
    bool policy = false;
    for (const auto& h : edit::kResponseHeaders)
        if (std::string(h.name) == "Content-Security-Policy")
            policy = std::string(h.value).find("default-src 'none'") != std::string::npos;
    EXPECT_TRUE(policy);
}

// The table's bytes are fmt's layout, in numeric order, whatever the texts
// hold (quotes, backslashes, Chinese), and each member knows its row.
TEST(EditorTable, BytesAreFmtsLayout) {
    const std::vector<std::array<std::string, 3>> rows = {
        {"12", "Scratch \"deep\"", "划伤"}, {"6", "C:\\aoi", "立碑"}, {"-3", "Minus", "负"}};
    const edit::TableBytes t = edit::bytesOfTable(rows);
    EXPECT_EQ(tool::canonicalForm(t.bytes), t.bytes);
    EXPECT_EQ(t.order, (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_EQ(t.bytes.find("\"-3\""), t.bytes.find("\n") + 3) << "numeric order";
    EXPECT_EQ(edit::bytesOfTable({}).bytes, "{}\n");
}

// The page's round: a slip found on its cell, a review that changes
// nothing, a deploy with its backup, a conflict with a deploy made
// meanwhile, history and rollback.
TEST_F(Editor, CheckDeployHistoryRollback) {
    const json loaded = call("load", json::object());
    const json version = loaded["live"];  // what the page sends back as the version it started from
    ASSERT_EQ(loaded["rows"].size(), 2u);
    EXPECT_FALSE(loaded.contains("broken"));
    EXPECT_EQ(loaded["rows"][1], json::array({"6", "Tombstone", "立碑"}));
    EXPECT_TRUE(loaded["texts"].contains("PageDeploy"));

    const json slip =
        call("check", {{"rows", {{10, "1", "MissingComponent", "缺件"}, {11, "６", "Tombstone", "立碑"}}}});
    EXPECT_GE(slip["warnings"].get<int>() + slip["errors"].get<int>(), 1);
    bool onCell = false;
    for (const auto& f : slip["findings"]) onCell = onCell || (f["row"] == 11 && f["cell"] == "number");
    EXPECT_TRUE(onCell) << slip.dump();

    const json fewer = {{"rows", {{10, "1", "MissingComponent", "缺件"}}}, {"startedFrom", version}};
    const json review = call("review", fewer);
    EXPECT_EQ(review["outcome"], "consent");
    EXPECT_EQ(review["consents"][0]["consent"], "removeTypes");
    EXPECT_EQ(readFile(target()), kNames) << "a review changes nothing";

    const json edited = {{"rows", {{10, "1", "MissingComponent", "缺件"}, {11, "6", "Tombstone", "立碑(墓碑)"}}},
                         {"startedFrom", version}};
    EXPECT_EQ(call("review", edited)["outcome"], "ready");
    const json done = call("deploy", edited);
    ASSERT_EQ(done["outcome"], "done") << done.dump();
    EXPECT_EQ(readFile(tool::backupOf(target(), 0)), kNames);
    EXPECT_NE(readFile(target()).find("立碑(墓碑)"), std::string::npos);
    EXPECT_EQ(done["changes"]["changed"].size(), 1u);

    // The page still holds what it loaded first: the version live now is
    // another, so nothing is overwritten.
    const json stale = {{"rows", {{10, "1", "Missing", "缺件"}, {11, "6", "Tombstone", "立碑"}}},
                        {"startedFrom", version}};
    const std::string live = readFile(target());
    const json conflict = call("deploy", stale);
    EXPECT_EQ(conflict["outcome"], "conflict");
    EXPECT_EQ(conflict["live"], call("load", json::object())["live"]);
    EXPECT_EQ(readFile(target()), live);

    const json h = call("history", json::object());
    ASSERT_EQ(h["versions"].size(), 2u);
    EXPECT_EQ(h["versions"][1]["generation"], 0);
    EXPECT_EQ(h["versions"][1]["types"], 2);
    const json back = call("rollback", {{"generation", 0}});
    EXPECT_EQ(back["outcome"], "done") << back.dump();
    EXPECT_EQ(readFile(target()), kNames);
    EXPECT_EQ(back["live"], version);
    EXPECT_EQ(editor_->handle(request("/api/rollback", "{\"generation\": 10}")).status, 400);
}

// Each finding lands on the cell it is about, whatever the lengths of the
// texts before it.
TEST_F(Editor, FindingsLandOnTheirCell) {
    const struct {
        std::array<std::string, 3> row;
        const char* cell;
    } cases[] = {
        {{"5", "WrongPart", ""}, "cn"},           // an empty Chinese name
        {{"5", "", "错件"}, "en"},                // an empty English name
        {{"5", "WrongPart ", "错件"}, "en"},      // a space after the English name
        {{"5", "WrongPart", " 错件"}, "cn"},      // … before the Chinese one
        {{"05", "WrongPart", "错件"}, "number"},  // a number hosts never look up
        {{"5", "错件", "WrongPart"}, "entry"},    // the two names swapped: the row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row[0] + " / " + c.row[1] + " / " + c.row[2]);
        const json checked = call("check", {{"rows", {{7, c.row[0], c.row[1], c.row[2]}}}});
        ASSERT_FALSE(checked["findings"].empty()) << checked.dump();
        EXPECT_EQ(checked["findings"][0]["row"], 7) << checked.dump();
        EXPECT_EQ(checked["findings"][0]["cell"], c.cell) << checked.dump();
    }
}

// The check answers with the rows in the order of the file, which the page
// shows: numbers in numeric order, then every other key as it stands.
TEST_F(Editor, CheckGivesTheOrderOfTheFile) {
    const json checked = call("check", {{"rows",
                                         {{1, "12", "A", "甲"},
                                          {2, "x", "B", "乙"},
                                          {3, "-3", "C", "丙"},
                                          {4, "07", "D", "丁"},
                                          {5, "6", "E", "戊"}}}});
    EXPECT_EQ(checked["order"], json::array({3, 5, 1, 2, 4})) << checked.dump();
}

// A number check is sure how to mend comes with that mend, as the cell's
// new value: what one click on the page puts there.
TEST_F(Editor, CertainMendsComeAsTheCellsNewValue) {
    const struct {
        std::array<std::string, 3> row;
        const char* cell;
        const char* value;
    } cases[] = {
        {{"２６", "Skew", "偏移"}, "number", "26"},
        {{"07", "Skew", "偏移"}, "number", "7"},
        {{"+14", "Skew", "偏移"}, "number", "14"},
        {{" 14", "Skew", "偏移"}, "number", "14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row[0]);
        const json checked = call("check", {{"rows", {{3, c.row[0], c.row[1], c.row[2]}}}});
        ASSERT_FALSE(checked["findings"].empty()) << checked.dump();
        const json& f = checked["findings"][0];
        ASSERT_TRUE(f.contains("mend")) << checked.dump();
        // The fields of check --format json, then the page's own.
        for (const char* field : {"line", "column", "severity", "text", "cell", "key", "edit", "row"})
            EXPECT_TRUE(f.contains(field)) << field;
        EXPECT_EQ(f["mend"]["cell"], c.cell);
        EXPECT_EQ(f["mend"]["value"], c.value);
    }
    const json unsure = call("check", {{"rows", {{3, "seven", "Skew", "偏移"}}}});
    for (const auto& f : unsure["findings"]) EXPECT_FALSE(f.contains("mend")) << unsure.dump();
}

// The program ends once its last page has been silent for a while, and
// not while the page's heartbeat comes; without any request, after its idle
// time.
TEST_F(Editor, TheHeartbeatKeepsTheProgramAndSilenceEndsIt) {
    using namespace std::chrono;
    const auto gone = seconds(1), idle = seconds(3);
    EXPECT_FALSE(editor_->finished(steady_clock::now(), gone, idle)) << "no page yet: it waits";
    EXPECT_TRUE(editor_->finished(steady_clock::now() + seconds(4), gone, idle)) << "no request at all";
    call("load", json::object());
    std::this_thread::sleep_for(milliseconds(1200));
    call("alive", json::object());
    const auto beat = steady_clock::now();
    EXPECT_FALSE(editor_->finished(beat + milliseconds(500), gone, idle)) << "the heartbeat keeps it";
    EXPECT_TRUE(editor_->finished(beat + milliseconds(1500), gone, idle)) << "silent since: it ends";
}

// A backup with a type the live file lacks counts as one more, not fewer.
TEST_F(Editor, HistoryCountsWhatABackupHasMore) {
    const json fewer = {{"rows", {{10, "1", "MissingComponent", "缺件"}}},
                        {"startedFrom", call("load", json::object())["live"]},
                        {"consents", {{"removeTypes", true}}}};
    ASSERT_EQ(call("deploy", fewer)["outcome"], "done");
    const json h = call("history", json::object());
    ASSERT_EQ(h["versions"].size(), 2u);
    EXPECT_EQ(h["versions"][1]["against"]["added"], 1) << h.dump();
    EXPECT_EQ(h["versions"][1]["against"]["removed"], 0) << h.dump();
    EXPECT_EQ(h["versions"][1]["changes"]["added"][0][0], "6") << "a rollback to it adds type 6 back";
}

// On the page a finding names rows, never lines and columns of a file the
// operator never sees.
TEST_F(Editor, FindingsNameRowsNotFileLines) {
    const json rows = {{1, "6", "Tombstone", "立碑"}, {2, "6", "Tomb", "立碑(墓碑)"}};
    bool named = false;
    for (const char* lang : {"en", "zh"}) {
        const json checked = call("check", {{"rows", rows}, {"lang", lang}});
        for (const auto& f : checked["findings"]) {
            const std::string text = f["text"];
            EXPECT_EQ(text.find("3:3"), std::string::npos) << text;
            EXPECT_EQ(text.find("行第"), std::string::npos) << text;
            named = named || text.find("the row of defect number 6") != std::string::npos ||
                    text.find("缺陷编号 6 那一行") != std::string::npos;
        }
    }
    EXPECT_TRUE(named) << "the repeated number names the row it repeats";
}

// The texts of the rows a technician types, in the table's words: a new row
// without a number yet, Chinese punctuation in the English name, a name
// with no Chinese in the Chinese column.
TEST_F(Editor, SlipsAreSaidInTheTablesWords) {
    const json rows = {{1, "", "", ""}, {2, "5", "Solder，Bridge", "连锡"}, {3, "8", "Dent", "Dent"}};
    const json checked = call("check", {{"rows", rows}, {"lang", "zh"}});
    std::vector<std::string> said;
    for (const auto& f : checked["findings"]) said.push_back(f["text"]);
    const auto has = [&](const std::string& part) {
        return std::any_of(said.begin(), said.end(),
                           [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("缺陷编号是空的：请填写")) << checked.dump();
    EXPECT_TRUE(has("缺陷编号 5 的英文名称含有中文或全角的")) << checked.dump();
    EXPECT_TRUE(has("缺陷编号 8 的中文名称中没有汉字")) << checked.dump();
    for (const auto& t : said) {
        EXPECT_EQ(t.find("条目"), std::string::npos) << t;
        EXPECT_EQ(t.find("2147483647"), std::string::npos) << t;
    }
}

// The review names the rows hosts will never find beside the consent that
// lets them go live.
TEST_F(Editor, ReviewNamesTheRowsHostsNeverFind) {
    const json review =
        call("review",
             {{"rows",
               {{10, "1", "MissingComponent", "缺件"}, {11, "6", "Tombstone", "立碑"}, {12, "seven", "Skew", "偏移"}}},
              {"startedFrom", call("load", json::object())["live"]}});
    ASSERT_EQ(review["outcome"], "consent") << review.dump();
    EXPECT_EQ(review["consents"][0]["consent"], "despiteWarnings");
    EXPECT_EQ(review["unseen"], json::array({"seven"}));
}

// A file the table cannot show never loads as an empty table that could be
// deployed over it: the page gets check's errors and, where the program is
// sure of them, the mended rows; deploying those keeps the file exactly as
// it was (GBK and UTF-16 included) as the backup.
std::string utf16le(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (const char16_t c : text) out += static_cast<char>(c & 0xFF), out += static_cast<char>(c >> 8);
    return out;
}

TEST_F(Editor, BrokenFilesComeWithTheirMends) {
    const std::vector<std::string> mended = {"1", "MissingComponent", "缺件"};
    const struct {
        const char* name;
        std::string bytes;
        bool mendable;
    } cases[] = {
        {"missing comma",
         "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}\n  \"6\": {\"en\": \"Tombstone\", \"cn\": "
         "\"立碑\"}\n}\n",
         true},
        {"saved as GBK",
         "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"\xC8\xB1\xBC\xFE\"},\n  \"6\": {\"en\": "
         "\"Tombstone\", \"cn\": \"\xC1\xA2\xB1\xAE\"}\n}\n",
         true},
        {"saved as UTF-16", utf16le(u"{\"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}}"), true},
        {"a list, not an object", "[\"1\", \"MissingComponent\", \"缺件\"]\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target(), c.bytes);
        const json loaded = call("load", json::object());
        EXPECT_TRUE(loaded["rows"].empty());
        ASSERT_TRUE(loaded.contains("broken")) << loaded.dump();
        EXPECT_FALSE(loaded["broken"]["errors"].empty());
        if (!c.mendable) {
            EXPECT_TRUE(loaded["broken"]["mend"].is_null()) << loaded.dump();
            continue;
        }
        const json& mend = loaded["broken"]["mend"];
        ASSERT_TRUE(mend.is_object()) << loaded.dump();
        EXPECT_FALSE(mend["mends"].empty());
        ASSERT_FALSE(mend["rows"].empty());
        EXPECT_EQ(mend["rows"][0], json(mended));
        json rows = json::array();
        long long id = 1;
        for (const auto& r : mend["rows"]) rows.push_back({id++, r[0], r[1], r[2]});
        const json done = call("deploy", {{"rows", rows}, {"startedFrom", loaded["live"]}});
        ASSERT_EQ(done["outcome"], "done") << done.dump();
        EXPECT_EQ(readFile(tool::backupOf(target(), 0)), c.bytes) << "the file as it was, byte for byte";
        EXPECT_EQ(tool::diagnose(readFile(target())).found.size(), 0u) << readFile(target());
    }
}

}  // namespace

// Each request is answered in the language it names, whatever the page was
// started in: the same findings, once in each, in the table's words (the
// column and the row's number, not the member and the entry of the file).
TEST_F(Editor, EachRequestInItsOwnLanguage) {
    const json rows = {{10, "1", "MissingComponent", "缺件"}, {11, "6", "", "立碑"}};
    const json chinese = call("check", {{"rows", rows}, {"lang", "zh"}});
    const json english = call("check", {{"rows", rows}, {"lang", "en"}});
    const json unnamed = call("check", {{"rows", rows}});
    ASSERT_EQ(chinese["findings"].size(), 1u) << chinese.dump();
    ASSERT_EQ(english["findings"].size(), 1u);
    EXPECT_EQ(chinese["findings"][0]["text"], "缺陷编号 6 的英文名称是空的");
    EXPECT_EQ(english["findings"][0]["text"], "the English name of defect number 6 is empty");
    EXPECT_EQ(unnamed["findings"], english["findings"]) << "the editor's own language, English here";
    EXPECT_EQ(call("load", {{"lang", "zh"}})["texts"]["PageDeploy"],
              tool::say<tool::Msg::PageDeploy>().in(tool::Language::Chinese));
}
