// The editor's requests without a network: what is refused before anything
// is read, and the page's API over a real target.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "diagnostics.h"
#include "editor.h"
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
        // A plain function pointer is enough: the lambdas capture nothing, since kToken is at
        // namespace scope.
        void (*change)(edit::Request&);
        int status;
    };
    // In the wrong-token case index 5 is the token's third character, as "/t/" takes 0 to 2: it is
    // '2' and becomes '0', so the length stays right and a single digit differs. The cut token
    // keeps 31 of the 32 digits, all correct.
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
        {"an unknown call", [](edit::Request& r) { r.target = "/t/" + kToken + "/api/format-disk"; }, 404},
        {"a file beside the page",
         [](edit::Request& r) {
             // GET is how the page is fetched, so the 404 expected here is about the path. Read as
             // a file path, it would name the naming file itself.
             r.method = "GET";
             r.target = "/t/" + kToken + "/../defect_names.json";
         },
         404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so no change carries over to the next.
        edit::Request r = request("/api/load");
        c.change(r);
        EXPECT_EQ(editor_->handle(r).status, c.status);
    }
    // The page and the API take opposite methods: the page is served to GET and answers POST with
    // 405, while /api/load above does the reverse.
    edit::Request page = request("/");
    page.method = "GET";
    const edit::Response html = editor_->handle(page);
    EXPECT_EQ(html.status, 200);
    // rfind with position 0 matches only at the start, so a charset may follow the type.
    EXPECT_EQ(html.contentType.rfind("text/html", 0), 0u);
    page.method = "POST";
    EXPECT_EQ(editor_->handle(page).status, 405);
    EXPECT_EQ(editor_->address(), "http://127.0.0.1:8123/t/" + kToken + "/");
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
// hold (quotes, backslashes, Chinese), and each row knows its line.
TEST(EditorTable, BytesAreFmtsLayout) {
    // Given out of order on purpose, so that the order of the output cannot come from the input.
    const std::vector<std::array<std::string, 3>> rows = {
        {"12", "Scratch \"deep\"", "划伤"}, {"6", "C:\\aoi", "立碑"}, {"-3", "Minus", "负"}};
    const edit::TableBytes t = edit::bytesOfTable(rows);
    EXPECT_EQ(tool::canonicalForm(t.bytes), t.bytes);
    EXPECT_EQ(t.lines, (std::vector<std::size_t>{4, 3, 2}));
    // The file starts with a brace and a newline at index 1; two spaces of indentation follow, so
    // the first key's quote is at index 4.
    EXPECT_EQ(t.bytes.find("\"-3\""), t.bytes.find("\n") + 3) << "numeric order";
    EXPECT_EQ(t.columns[1][0], 3u);
    EXPECT_EQ(edit::bytesOfTable({}).bytes, "{}\n");
}

// The page's round: a slip found on its cell, a review that changes
// nothing, a deploy with its backup, a conflict with a deploy made
// meanwhile, history and rollback.
TEST_F(Editor, CheckDeployHistoryRollback) {
    const json loaded = call("load", json::object());
    EXPECT_EQ(loaded["live"], kNames);
    // ASSERT, because indexing a const json array past its end is undefined.
    ASSERT_EQ(loaded["rows"].size(), 2u);
    EXPECT_EQ(loaded["rows"][1], json::array({"6", "Tombstone", "立碑"}));
    EXPECT_TRUE(loaded["texts"].contains("PageDeploy"));

    // Each row starts with the page's own number for it, here 10 and 11, followed by type, English
    // and Chinese. The type of row 11 is a full-width digit. The JSON library reads these inner
    // braces as arrays, since they are not pairs that begin with a string.
    const json slip =
        call("check", {{"rows", {{10, "1", "MissingComponent", "缺件"}, {11, "６", "Tombstone", "立碑"}}}});
    // The sum leaves open whether the slip counts as a warning or an error.
    EXPECT_GE(slip["warnings"].get<int>() + slip["errors"].get<int>(), 1);
    bool onCell = false;
    // Findings name the row by the number the page sent, 11, and not by its position, 1.
    for (const auto& f : slip["findings"]) onCell = onCell || (f["row"] == 11 && f["cell"] == "type");
    EXPECT_TRUE(onCell) << slip.dump();

    // Type 6 is left out, so the answer asks for consent to the removal instead of being ready.
    const json fewer = {{"rows", {{10, "1", "MissingComponent", "缺件"}}}, {"startedFrom", kNames}};
    const json review = call("review", fewer);
    EXPECT_EQ(review["outcome"], "consent");
    EXPECT_EQ(review["consents"][0]["consent"], "removeTypes");
    EXPECT_EQ(readFile(target()), kNames) << "a review changes nothing";

    const json edited = {{"rows", {{10, "1", "MissingComponent", "缺件"}, {11, "6", "Tombstone", "立碑(墓碑)"}}},
                         {"startedFrom", kNames}};
    EXPECT_EQ(call("review", edited)["outcome"], "ready");
    const json done = call("deploy", edited);
    ASSERT_EQ(done["outcome"], "done") << done.dump();
    // Generation 0 is the newest backup at this point: the bytes the deploy has just replaced.
    EXPECT_EQ(readFile(tool::backupOf(target(), 0)), kNames);
    EXPECT_NE(readFile(target()).find("立碑(墓碑)"), std::string::npos);
    EXPECT_EQ(done["changes"]["changed"].size(), 1u);

    // The page still holds what it loaded first: the version live now is
    // another, so nothing is overwritten.
    const json stale = {{"rows", {{10, "1", "Missing", "缺件"}, {11, "6", "Tombstone", "立碑"}}},
                        {"startedFrom", kNames}};
    const std::string live = readFile(target());
    const json conflict = call("deploy", stale);
    EXPECT_EQ(conflict["outcome"], "conflict");
    // The answer carries the bytes live now, so the page has them without another load.
    EXPECT_EQ(conflict["live"], live);
    EXPECT_EQ(readFile(target()), live);

    const json h = call("history", json::object());
    // One deploy gives two versions, the live one and its backup; the refused deploy must not have
    // added a third.
    ASSERT_EQ(h["versions"].size(), 2u);
    EXPECT_EQ(h["versions"][1]["generation"], 0);
    EXPECT_EQ(h["versions"][1]["types"], 2);
    const json back = call("rollback", {{"generation", 0}});
    EXPECT_EQ(back["outcome"], "done") << back.dump();
    EXPECT_EQ(readFile(target()), kNames);
    EXPECT_EQ(back["live"], kNames);
    // Sent through handle directly, as call() expects a status of 200.
    EXPECT_EQ(editor_->handle(request("/api/rollback", "{\"generation\": 10}")).status, 400);
}

}  // namespace

// Each request is answered in the language it names, whatever the page was
// started in: the same findings, once in each, as the catalogue says them.
TEST_F(Editor, EachRequestInItsOwnLanguage) {
    // The empty English name of type 6 makes sure there is something to find.
    const json rows = {{10, "1", "MissingComponent", "缺件"}, {11, "6", "", "立碑"}};
    const json chinese = call("check", {{"rows", rows}, {"lang", "zh"}});
    const json english = call("check", {{"rows", rows}, {"lang", "en"}});
    const json unnamed = call("check", {{"rows", rows}});
    ASSERT_FALSE(chinese["findings"].empty());
    ASSERT_EQ(chinese["findings"].size(), english["findings"].size());
    // The expected texts come from running the diagnosis directly on the same table, so findings
    // are compared one by one and in the same order.
    const tool::Diagnosis d =
        tool::diagnose(edit::bytesOfTable({{"1", "MissingComponent", "缺件"}, {"6", "", "立碑"}}).bytes);
    ASSERT_EQ(d.found.size(), chinese["findings"].size());
    for (std::size_t i = 0; i < d.found.size(); ++i) {
        EXPECT_EQ(chinese["findings"][i]["text"], d.found[i].text.in(tool::Language::Chinese));
        EXPECT_EQ(english["findings"][i]["text"], d.found[i].text.in(tool::Language::English));
        // If both languages came from one catalogue, the two lists could still look complete; this
        // tells them apart.
        EXPECT_NE(chinese["findings"][i]["text"], english["findings"][i]["text"]);
    }
    EXPECT_EQ(unnamed["findings"], english["findings"]) << "the editor's own language, English here";
    EXPECT_EQ(call("load", {{"lang", "zh"}})["texts"]["PageDeploy"],
              tool::say<tool::Msg::PageDeploy>().in(tool::Language::Chinese));
}
