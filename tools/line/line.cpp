// A line of PCs: see line.h.
#include "line.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>
#include <utf8.h>

#include "diagnostics.h"
#include "file_ops.h"
#include "files.h"
#include "line_os.h"
#include "output.h"
#include "platform/local_page.h"
#include "platform/os.h"

namespace tool::line {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Folds A to Z only and leaves other bytes as they are, so the bytes of a UTF-8 letter outside
// ASCII pass through whole. Two names that differ in the case of such a letter count as different.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// How two paths of the line are told apart: as the system compares names.
std::string pathKey(const std::string& path) {
#if defined(_WIN32)
    // Case and the direction of the slashes are both evened out, so C:/Line/a.json and
    // c:\line\A.json give one key and the second is reported as a repeat.
    std::string key = lowerAscii(path);
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
#else
    return path;
#endif
}

// Each of `count` items worked on by `work` in a thread of its own, at most
// `pace.parallel` at once, each given `pace.deadline`: an item that takes
// longer is given up on (nullopt) and its thread left to end by itself, so
// that one hung PC never holds up the others or the run. `arrived` sees
// each result as it comes, on the calling thread. `work` must own what it
// uses: it may outlive this call.
template <class R>
std::vector<std::optional<R>> eachAtOnce(std::size_t count, const Pace& pace, std::function<R(std::size_t)> work,
                                         const std::function<void(std::size_t, const R&)>& arrived = {}) {
    using Clock = std::chrono::steady_clock;
    // Everything a worker thread touches after its start lives here, held by shared_ptr: a thread
    // that was given up on may finish after the caller has returned, and then still writes into
    // memory that exists. `mutex` guards all of it. `finished` needs that even for different
    // items, since vector<bool> packs several flags into one word.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::optional<R>> results;
        std::vector<bool> finished;
    };
    auto state = std::make_shared<State>();
    state->results.resize(count);
    state->finished.assign(count, false);
    // Results are moved to `out` when an item is settled. An answer that comes after its item was
    // given up on stays in `state->results`, where nobody reads it, so the returned vector cannot
    // change behind the caller's back.
    std::vector<std::optional<R>> out(count);
    std::vector<Clock::time_point> due(count);
    std::vector<bool> running(count, false), settled(count, false);
    const auto shared = std::make_shared<std::function<R(std::size_t)>>(std::move(work));
    std::size_t next = 0, busy = 0, left = count;
    // A setting of 0 is raised to 1: with no item ever started, `left` would never fall and the
    // loop would not end.
    const std::size_t parallel = std::max<std::size_t>(pace.parallel, 1);
    std::unique_lock<std::mutex> lock(state->mutex);
    while (left > 0) {
        while (next < count && busy < parallel) {
            const std::size_t i = next++;
            // The deadline runs from the start of the item's own thread, not from the start of the
            // call, so items waiting for a slot lose none of their time.
            due[i] = Clock::now() + pace.deadline;
            running[i] = true;
            ++busy;
            std::thread([state, shared, i] {
                // An exception that left a thread's function would end the whole process. It is
                // swallowed here and `r` stays empty, so the caller sees nullopt, just as for an
                // item that ran out of time.
                std::optional<R> r;
                try {
                    r = (*shared)(i);
                } catch (...) {
                }
                const std::lock_guard<std::mutex> g(state->mutex);
                state->results[i] = std::move(r);
                state->finished[i] = true;
                state->changed.notify_all();
            }).detach();
        }
        Clock::time_point soonest = Clock::time_point::max();
        for (std::size_t i = 0; i < count; ++i)
            if (running[i]) soonest = std::min(soonest, due[i]);
        // Woken by an answer, or by the first deadline; an answer that came
        // while `arrived` ran (the lock let go) is seen here, not waited for.
        state->changed.wait_until(lock, soonest, [&] {
            for (std::size_t i = 0; i < count; ++i)
                if (running[i] && !settled[i] && state->finished[i]) return true;
            return false;
        });
        const auto now = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            if (!running[i] || settled[i]) continue;
            // An item is settled when it has finished or when its time is up. The finished flag is
            // looked at first, so an answer that is there by now counts even if its deadline has
            // just passed.
            if (!state->finished[i] && now < due[i]) continue;
            running[i] = false;
            settled[i] = true;
            // The slot is free again even if the thread is still hanging, so with `parallel` at 4
            // and four hung PCs, the fifth starts once the first deadline has passed.
            --busy;
            --left;
            if (state->finished[i]) {
                out[i] = std::move(state->results[i]);
                if (out[i] && arrived) {
                    // The lock is let go because `arrived` may be slow, for instance when it saves
                    // the journal, and the workers need the mutex to hand in their answers. The
                    // loop can go on afterwards: the bookkeeping vectors belong to this thread,
                    // and the shared ones keep their size.
                    lock.unlock();
                    arrived(i, *out[i]);
                    lock.lock();
                }
            }
        }
    }
    return out;
}

PcState readPc(const Pc& pc) {
    PcState s;
    const fs::path path = pathOf(pc.path);
    std::error_code e;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The folder is looked at before the file, so that a share or drive that does not answer is
    // reported as such and not as a PC without a naming file.
    if (!fs::is_directory(folder, e)) {
        s.problem = say<Msg::LineNoFolder>(fileops::utf8(folder));
        return s;
    }
    const FileRead read = readFile(pc.path);
    if (!read.bytes) {
        if (!fs::exists(fs::symlink_status(path, e)) && !e) {
            s.reach = Reach::NoFile;
        } else {
            s.problem = read.problem;
        }
        return s;
    }
    s.reach = Reach::Reached;
    s.hash = sha256Hex(*read.bytes);
    const Diagnosis d = diagnose(*read.bytes);
    // A file with errors still counts as reached: its hash and bytes are kept, because a deploy
    // has to be able to replace it and a rollback to put it back.
    s.errors = d.count(Severity::Error);
    if (const auto types = hostView(d)) s.entries = types->rows.size();
    s.bytes = read.bytes;
    return s;
}

// A PC whose naming file is gone while its backups are there: a replacement
// over the share was cut short (a client that deletes, then renames), and
// the line's file may be put there again.
bool lostFile(const Pc& pc, const PcState& s) {
    std::error_code e;
    return s.reach == Reach::NoFile && fs::is_regular_file(backupOf(pathOf(pc.path), 0), e);
}

Message timedOut(const Pace& pace) {
    // Rounded up to whole seconds: 1500 gives (1500 + 999) / 1000 = 2, and 1 gives 1, so a short
    // deadline is never shown as 0.
    return say<Msg::LineTimedOut>(std::to_string((pace.deadline.count() + 999) / 1000));
}

// Every PC read, within its deadline each.
std::vector<PcState> readAll(const std::vector<Pc>& pcs, const Pace& pace,
                             const std::function<void(std::size_t, const PcState&)>& arrived = {}) {
    // The threads read from this copy and not from `pcs`, which the caller may have destroyed by
    // the time a slow one ends.
    auto list = std::make_shared<const std::vector<Pc>>(pcs);
    const auto got = eachAtOnce<PcState>(
        pcs.size(), pace, [list](std::size_t i) { return readPc((*list)[i]); }, arrived);
    std::vector<PcState> out(pcs.size());
    for (std::size_t i = 0; i < pcs.size(); ++i) {
        // `arrived` is not called for a PC without a result; its problem is filled in only here. A
        // caller that records results through `arrived` must go through the returned vector for
        // those, as switchAndReadAgain does.
        if (got[i])
            out[i] = *got[i];
        else
            out[i].problem = timedOut(pace);
    }
    return out;
}

json recordJson(const PcRecord& p) {
    // Messages are written as finished English text, whatever language the operator sees. Their
    // ids and arguments are not kept, so runOf gets them back as plain text.
    json said = json::array();
    for (const Message& m : p.said) said.push_back(m.in(Language::English));
    return {{"name", p.name},
            {"path", p.path},
            {"before", p.before},
            {"after", p.after},
            {"outcome", outcomeName(p.outcome)},
            {"said", said}};
}

std::optional<PcOutcome> outcomeOf(const std::string& name) {
    // The inverse of outcomeName, by trying each outcome in turn. A new outcome must be added to
    // this list as well: a name not found here makes runOf reject the whole run that contains it.
    for (const PcOutcome o : {PcOutcome::Pending, PcOutcome::Switched, PcOutcome::Unchanged, PcOutcome::Changed,
                              PcOutcome::Unknown, PcOutcome::Skipped, PcOutcome::LeftAlone, PcOutcome::Missing})
        if (name == outcomeName(o)) return o;
    return std::nullopt;
}

std::string text(const json& j, const char* name) {
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<Run> runOf(const json& j) {
    // A file that is not JSON arrives here as the parser's discarded value, which is no object,
    // and is turned away too. The test for "pcs" must come before j["pcs"], since looking up an
    // absent name in a const json is undefined.
    if (!j.is_object() || !j.contains("pcs") || !j["pcs"].is_array()) return std::nullopt;
    Run r;
    r.id = text(j, "run");
    r.kind = text(j, "kind");
    r.of = text(j, "of");
    r.time = text(j, "time");
    r.user = text(j, "user");
    r.computer = text(j, "computer");
    r.note = text(j, "note");
    r.version = text(j, "version");
    for (const auto& p : j["pcs"]) {
        if (!p.is_object()) return std::nullopt;
        PcRecord rec;
        rec.name = text(p, "name");
        rec.path = text(p, "path");
        rec.before = text(p, "before");
        rec.after = text(p, "after");
        const auto o = outcomeOf(text(p, "outcome"));
        // One record that cannot be understood rejects the run as a whole. Left out silently, its
        // PC would be missing from a rollback without a word.
        if (!o) return std::nullopt;
        rec.outcome = *o;
        if (p.contains("said") && p["said"].is_array())
            for (const auto& s : p["said"])
                if (s.is_string()) rec.said.emplace_back(s.get<std::string>());
        r.pcs.push_back(std::move(rec));
    }
    if (r.id.empty()) return std::nullopt;
    return r;
}

// `bytes` in place of `file`, whole or not at all: a new file beside it,
// renamed over it.
bool writeWhole(const fs::path& file, const std::string& bytes, Message& error) {
    const fs::path temporary = fs::path(file).concat(".tmp");
    std::vector<Message> ignored;
    std::error_code e;
    // A temporary file left by a write that was cut short would be in the way under the same name,
    // so it goes first. The error is not looked at, since usually there is nothing to remove.
    fs::remove(temporary, e);
    if (!fileops::writeLike(temporary, bytes, file, Message(fileops::utf8(file)), ignored, error)) return false;
    if (fileops::renameOver(temporary, file, error)) return true;
    fs::remove(temporary, e);
    return false;
}

}  // namespace

const char* outcomeName(PcOutcome o) {
    // These words are stored in the journal and read back by outcomeOf, so changing one makes the
    // runs already saved with it unreadable.
    switch (o) {
    case PcOutcome::Pending: return "pending";
    case PcOutcome::Switched: return "switched";
    case PcOutcome::Unchanged: return "unchanged";
    case PcOutcome::Changed: return "changed";
    case PcOutcome::Unknown: return "unknown";
    case PcOutcome::Skipped: return "skipped";
    case PcOutcome::LeftAlone: return "left-alone";
    case PcOutcome::Missing: return "missing";
    }
    return "";
}

const char* reachName(Reach r) {
    switch (r) {
    case Reach::Reached: return "reached";
    case Reach::NoFile: return "no-file";
    case Reach::OutOfReach: return "out-of-reach";
    }
    return "";
}

// Goes on after a faulty line, so the operator gets all the problems of the file at once. Callers
// here use `pcs` only when `problems` is empty; otherwise it may hold just the lines that were in
// order.
LineFile parseLineFile(std::string_view bytes) {
    LineFile f;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // Notepad's mark of UTF-8
    if (!utf8::is_valid(bytes.begin(), bytes.end())) {
        f.problems.push_back(say<Msg::LineNotUtf8>());
        return f;
    }
    std::map<std::string, std::size_t> names, paths;
    std::size_t number = 0;
    // `at` moves one past each line end, and the test is <= so that a last line without a newline
    // is read too. A file that ends in a newline yields one more, empty line, which is skipped.
    // Blank and comment lines are counted, so `number` matches what an editor shows.
    for (std::size_t at = 0; at <= bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view l = bytes.substr(at, end - at);
        at = end + 1;
        ++number;
        while (!l.empty() && (isSpace(l.back()) || l.back() == '\r')) l.remove_suffix(1);
        while (!l.empty() && isSpace(l.front())) l.remove_prefix(1);
        if (l.empty() || l.front() == '#') continue;
        const std::string here = std::to_string(number);
        // The name ends at the first space or tab and everything after the gap is the path, which
        // may itself contain spaces: "PC1   D:\my files\names.json" gives the name PC1 and the
        // path D:\my files\names.json.
        std::size_t gap = 0;
        while (gap < l.size() && !isSpace(l[gap])) ++gap;
        Pc pc{std::string(l.substr(0, gap)), {}, number};
        std::string_view rest = l.substr(gap);
        while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
        pc.path = std::string(rest);
        if (pc.path.empty()) {
            f.problems.push_back(say<Msg::LineAt>(here, say<Msg::LineNoPath>(pc.name)));
            continue;
        }
        // emplace leaves an entry that is already there alone, so `it->second` is the line that
        // used the name first, and a third use points to that line as well.
        if (const auto [it, fresh] = names.emplace(lowerAscii(pc.name), number); !fresh) {
            f.problems.push_back(
                say<Msg::LineAt>(here, say<Msg::LineRepeatedName>(pc.name, std::to_string(it->second))));
            continue;
        }
        if (const auto [it, fresh] = paths.emplace(pathKey(pc.path), number); !fresh) {
            f.problems.push_back(
                say<Msg::LineAt>(here, say<Msg::LineRepeatedPath>(pc.path, std::to_string(it->second))));
            continue;
        }
        f.pcs.push_back(std::move(pc));
    }
    // Said only when nothing else is wrong. If every line was faulty, the problems already listed
    // explain why no PC is left.
    if (f.pcs.empty() && f.problems.empty()) f.problems.push_back(say<Msg::LineNoPcs>());
    return f;
}

LineFile readLineFile(const std::string& file) {
    const FileRead read = readFile(file);
    if (!read.bytes) {
        LineFile f;
        f.problems.push_back(say<Msg::FileAndProblem>(file, read.problem));
        return f;
    }
    return parseLineFile(*read.bytes);
}

std::vector<PcState> survey(const std::vector<Pc>& pcs, const Pace& pace,
                            const std::function<void(std::size_t, const PcState&)>& arrived) {
    return readAll(pcs, pace, arrived);
}

// ---- the journal ----------------------------------------------------------

Journal::Journal(const std::string& lineFile) : lineFile_(lineFile) {}

std::string Journal::folder() const { return lineFile_ + ".runs"; }

std::vector<Run> Journal::runs(std::vector<Message>* problems) const {
    std::vector<Run> out;
    std::error_code e;
    // If the folder does not exist yet, `e` is set, the loop is not entered and the result is an
    // empty list: a line without runs is no problem. The versions lie one folder deeper and are
    // not visited.
    for (fs::directory_iterator it(pathOf(folder()), e), end; !e && it != end; it.increment(e)) {
        const fs::path p = it->path();
        if (p.extension() != ".json" || !it->is_regular_file(e)) continue;
        const FileRead read = readFile(fileops::utf8(p), Links::Refuse);
        std::optional<Run> r;
        if (read.bytes) r = runOf(json::parse(*read.bytes, nullptr, false));
        if (r)
            out.push_back(std::move(*r));
        else if (problems)
            problems->push_back(say<Msg::LineRunUnreadable>(fileops::utf8(p)));
    }
    // An id starts with its date and time, largest unit first, so sorting by text puts older
    // stamps first. nameOf and rollbackLine depend on this order when they search from the back.
    std::sort(out.begin(), out.end(), [](const Run& a, const Run& b) { return a.id < b.id; });
    return out;
}

std::optional<Run> Journal::run(const std::string& id) const {
    // The id is compared with those read from the folder and is not made into a file name, so
    // whatever the operator types cannot lead to a file elsewhere.
    for (Run& r : runs())
        if (r.id == id) return std::move(r);
    return std::nullopt;
}

bool Journal::save(const Run& r, Message& error) const {
    // Writes the whole run again at each call, and through writeWhole, so a run interrupted
    // between two PCs leaves a complete file with the records as of the last save.
    json pcs = json::array();
    for (const PcRecord& p : r.pcs) pcs.push_back(recordJson(p));
    const json j{{"run", r.id},    {"kind", r.kind},       {"of", r.of},
                 {"time", r.time}, {"user", r.user},       {"computer", r.computer},
                 {"note", r.note}, {"version", r.version}, {"pcs", pcs}};
    std::error_code e;
    // A failure here is not reported on its own: without the folder the write below fails and
    // gives the reason.
    fs::create_directories(pathOf(folder()), e);
    return writeWhole(pathOf(folder() + "/" + r.id + ".json"), j.dump(2) + "\n", error);
}

bool Journal::keepVersion(const std::string& bytes, const std::string& hash, Message& error) const {
    // Named by the hash of its content, so twenty PCs that held the same file need one stored
    // copy, and keeping a version a second time costs only the look at the folder.
    const fs::path file = pathOf(folder() + "/versions/" + hash + ".json");
    std::error_code e;
    if (fs::exists(file, e)) return true;
    fs::create_directories(file.parent_path(), e);
    return writeWhole(file, bytes, error);
}

std::optional<std::string> Journal::version(const std::string& hash) const {
    // Only 64 lower-case hex digits are a hash. This keeps a value from a journal file from being
    // used as any other path, and it turns the empty `before` of a PC that had no file into
    // nullopt, which rollbackLine counts on.
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    const FileRead read = readFile(folder() + "/versions/" + hash + ".json", Links::Refuse);
    if (!read.bytes || sha256Hex(*read.bytes) != hash) return std::nullopt;  // never a version altered since
    return read.bytes;
}

std::string Journal::nameOf(const std::string& hash, const std::vector<Run>& runs) const {
    if (hash.empty()) return "-";
    // From the newest run back, so a version that was deployed twice gets the name of its latest
    // run. `runs` must be in the order Journal::runs gives. A version no run has put in place is
    // shown by the first 12 digits of its hash.
    for (auto r = runs.rbegin(); r != runs.rend(); ++r)
        for (const PcRecord& p : r->pcs)
            if (p.outcome == PcOutcome::Switched && p.after == hash) return r->id;
    return hash.substr(0, 12);
}

Run newRun(const std::string& kind, const std::string& note) {
    Run r;
    const std::tm t = pcbtrans::os::localTime(std::time(nullptr));
    char stamp[32], shown[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &t);
    unsigned char random[2] = {};
    pcbtrans::os::randomBytes(random, sizeof random);
    // The time alone would give two runs started in the same second one id, and with it one
    // journal file; the random bytes tell them apart. A run begun at 09:30:00 on 25 December 2026
    // has an id starting with 20261225-093000-.
    r.id = std::string(stamp) + "-" + hexOf(random, sizeof random);
    r.kind = kind;
    r.time = shown;
    r.user = userName();
    r.computer = pcbtrans::os::computerName();
    r.note = note;
    return r;
}

// ---- switching ------------------------------------------------------------

namespace {

// What one PC is to get in a run: its bytes (and their hash), and what it
// must still hold.
struct Plan {
    std::string path;
    // Shared and not copied: in a deploy all plans point to the same bytes, and a thread that
    // outlives the run keeps them alive.
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const Diagnosis> checked;  // of `bytes`, when made already
    std::string hash;
    // The content seen when the PC was read. It is handed to the one-file deploy, whose Conflict
    // outcome becomes LeftAlone in the record.
    std::optional<std::string> startedFrom;
    DeployConsents consents;
    // Set by deployToLine for a PC that lostFile recognises; a rollback leaves it false.
    bool allowNew = false;
};

struct Switched {
    ops::PutResult put;
    bool stopped = false;  // not tried: too many PCs had failed
};

// Each planned PC switched by the one-file deploy (`plans[i]` empty: not
// switched), then every PC of the run read again; the records say what each
// holds now.
void switchAndReadAgain(Run& run, const std::vector<std::optional<Plan>>& plans, const std::vector<Pc>& pcs,
                        const Pace& pace, std::size_t maxFailures, const std::function<void()>& save) {
    auto shared = std::make_shared<const std::vector<std::optional<Plan>>>(plans);
    auto failures = std::make_shared<std::atomic<std::size_t>>(0);
    // Only planned PCs get a thread, so results are numbered within this list. With plans for PCs
    // 0, 2 and 5, `order` is {0, 2, 5} and answer k = 1 belongs to run.pcs[2].
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < plans.size(); ++i)
        if (plans[i]) order.push_back(i);
    auto which = std::make_shared<const std::vector<std::size_t>>(order);
    // Each PC's record as its answer comes, the journal saved with it.
    const auto switched = [&](std::size_t k, const Switched& s) {
        // eachAtOnce calls this on the thread that called it, one answer at a time, so `run` and
        // the journal need no lock. The worker below must not touch `run`, as it may outlive it.
        PcRecord& rec = run.pcs[order[k]];
        if (s.stopped) rec.said.push_back(say<Msg::LineStopped>(std::to_string(maxFailures)));
        if (s.put.outcome == ops::Outcome::Conflict) rec.outcome = PcOutcome::LeftAlone;
        // Over a share, an error does not tell what the PC holds: only the
        // reading after says that, so its "unchanged" is left out.
        for (const auto* list : {&s.put.problems, &s.put.warnings, &s.put.notes})
            for (const Message& m : *list)
                rec.said.push_back(m.id() == Msg::Unchanged && !m.args().empty() ? m.args().front() : m);
        save();
    };
    const auto got = eachAtOnce<Switched>(
        order.size(), pace,
        [shared, which, failures, maxFailures](std::size_t k) {
            const Plan& p = *(*shared)[(*which)[k]];
            Switched s;
            // Looked at when a PC's turn comes: those already under way are finished, so with
            // several at once the failures can exceed the limit. 0 means no limit. A stopped PC is
            // still read again below, and normally turns out Unchanged.
            if (maxFailures > 0 && failures->load() >= maxFailures) {
                s.stopped = true;
                return s;
            }
            ops::DeployRequest q;
            q.shownAs = Message(p.path);
            q.bytes = *p.bytes;
            q.target = p.path;
            q.options.consents = p.consents;
            q.options.allowNew = p.allowNew;
            q.startedFrom = p.startedFrom;
            q.checked = p.checked;
            q.lock.waitSeconds = 5;
            s.put = ops::deploy(q);
            // Anything but Done and NothingToDo counts, including a PC whose file changed since
            // the survey or that another run keeps locked.
            if (s.put.outcome != ops::Outcome::Done && s.put.outcome != ops::Outcome::NothingToDo) ++*failures;
            return s;
        },
        switched);
    for (std::size_t k = 0; k < order.size(); ++k)
        if (!got[k]) run.pcs[order[k]].said.push_back(timedOut(pace));
    save();
    // What each holds is known only once it is read again: an error over the
    // network does not mean nothing happened there.
    std::vector<Pc> again;
    std::vector<std::size_t> at;
    // PCs that the survey found with the new version already have no plan but are read again too,
    // so the final record rests on one reading of them all. Skipped ones are left out.
    for (std::size_t i = 0; i < run.pcs.size(); ++i)
        if (plans[i] || run.pcs[i].outcome == PcOutcome::Switched) again.push_back(pcs[i]), at.push_back(i);
    const auto read = [&](std::size_t k, const PcState& s) {
        PcRecord& rec = run.pcs[at[k]];
        // The hash the PC should hold now. Without a plan it is the one the survey recorded, which
        // must be fetched before rec.after is overwritten below.
        const std::string planned =
            plans[at[k]] ? plans[at[k]]->hash : (rec.outcome == PcOutcome::Pending ? "" : rec.after);
        if (s.reach == Reach::OutOfReach) {
            rec.outcome = PcOutcome::Unknown;
            rec.after.clear();
            rec.said.push_back(s.problem);
        } else if (s.reach == Reach::NoFile) {
            rec.outcome = PcOutcome::Missing;
            rec.after.clear();
        } else {
            const bool left = rec.outcome == PcOutcome::LeftAlone;
            rec.after = s.hash;
            // What the PC holds outweighs what the deploy reported. With A before and B planned:
            // reading B is Switched, even after an error on the way; A is Unchanged; some third
            // content C is Changed. LeftAlone stays unless the PC turns out to hold B after all.
            rec.outcome = !planned.empty() && s.hash == planned ? PcOutcome::Switched
                          : left                                ? PcOutcome::LeftAlone
                          : s.hash == rec.before                ? PcOutcome::Unchanged
                                                                : PcOutcome::Changed;
        }
        save();
    };
    const std::vector<PcState> now = readAll(again, pace, read);
    // A PC that did not answer in time is out of reach: readAll says so.
    for (std::size_t k = 0; k < at.size(); ++k)
        if (now[k].reach == Reach::OutOfReach && run.pcs[at[k]].outcome != PcOutcome::Unknown) read(k, now[k]);
    save();
}

LineOutcome overall(const Run& run) {
    bool all = true;
    // Stricter than "nothing failed": a PC that was skipped as unreachable or left alone also
    // makes the run Partly.
    for (const PcRecord& p : run.pcs) all = all && p.outcome == PcOutcome::Switched;
    return all ? LineOutcome::Done : LineOutcome::Partly;
}

}  // namespace

// Up to the switch, a problem at any PC stops the run for the whole line. The order is: check the
// new file, survey every PC with a dry run, settle refusals and consents, write the journal, stage
// the file everywhere, and only then replace the live files. The early returns that list problems
// leave `outcome` as the result type sets it.
LineDeployResult deployToLine(const LineDeployRequest& q) {
    LineDeployResult r;
    // Bytes given by the caller win over the file; `newFile` then serves only to name them in
    // messages.
    const FileRead read = q.bytes ? FileRead{q.bytes, {}} : readFile(q.newFile);
    if (!read.bytes) {
        r.problems.push_back(say<Msg::FileAndProblem>(q.newFile, read.problem));
        return r;
    }
    const auto bytes = std::make_shared<const std::string>(*read.bytes);
    r.check = diagnose(*bytes);
    if (r.check->count(Severity::Error) > 0) {
        r.problems.push_back(say<Msg::LineNewHasErrors>(q.newFile));
        return r;
    }
    // One check of the new file serves the dry run and the real deploy of every PC, instead of
    // being repeated for each.
    const auto checked = std::make_shared<const Diagnosis>(*r.check);
    const LineFile lf = readLineFile(q.lineFile);
    if (!lf.problems.empty()) {
        r.problems = lf.problems;
        return r;
    }
    const Journal journal(q.lineFile);
    r.run = newRun("deploy", q.note);
    r.run.version = sha256Hex(*bytes);

    // The survey: what each PC holds, and what the one-file deploy would
    // decide there, without changing anything.
    struct Surveyed {
        PcState state;
        ops::PutResult review;
    };
    auto pcs = std::make_shared<const std::vector<Pc>>(lf.pcs);
    const DeployConsents consents = q.consents;
    const auto surveyed = eachAtOnce<Surveyed>(lf.pcs.size(), q.pace, [pcs, bytes, checked, consents](std::size_t i) {
        Surveyed s;
        s.state = readPc((*pcs)[i]);
        if (s.state.reach == Reach::OutOfReach) return s;
        ops::DeployRequest d;
        d.shownAs = Message((*pcs)[i].path);
        d.bytes = *bytes;
        d.target = (*pcs)[i].path;
        d.options.consents = consents;
        // A PC without a naming file is normally refused, since its path may be mistyped. A backup
        // beside it shows that a file did belong there.
        d.options.allowNew = lostFile((*pcs)[i], s.state);
        d.startedFrom = s.state.bytes.value_or(std::string());
        // The survey does not wait for a lock: a PC that is busy now shows up as a problem below,
        // and nothing has been changed yet.
        d.lock.waitSeconds = 0;
        d.dryRun = true;
        d.checked = checked;
        s.review = ops::deploy(d);
        return s;
    });
    std::vector<std::optional<Plan>> plans(lf.pcs.size());
    std::vector<std::string> unreachable;
    // By type code: the first row seen and how often it would be lost. If three PCs would lose
    // type 7, there is one entry with a count of 3, showing the row of the first of them, as names
    // may differ between PCs.
    std::map<std::int32_t, std::pair<Row, std::size_t>> losing;
    std::map<ops::Consent, std::vector<std::string>> needing;
    bool anything = false;
    for (std::size_t i = 0; i < lf.pcs.size(); ++i) {
        const Pc& pc = lf.pcs[i];
        PcRecord rec{pc.name, pc.path, {}, {}, PcOutcome::Pending, {}};
        if (!surveyed[i] || surveyed[i]->state.reach == Reach::OutOfReach) {
            const Message why = surveyed[i] ? surveyed[i]->state.problem : timedOut(q.pace);
            unreachable.push_back(pc.name);
            rec.outcome = PcOutcome::Skipped;
            rec.said.push_back(why);
            r.run.pcs.push_back(std::move(rec));
            if (!q.skipUnreachable) r.problems.push_back(say<Msg::LineOutOfReach>(pc.name, pc.path, why));
            continue;
        }
        const Surveyed& s = *surveyed[i];
        // `after` starts out equal to `before`, so a journal read while the run is under way shows
        // what the PC was last seen to hold.
        rec.before = rec.after = s.state.hash;
        const ops::PutResult& review = s.review;
        if (review.busy || review.outcome == ops::Outcome::Refused || review.outcome == ops::Outcome::Failed ||
            review.outcome == ops::Outcome::Conflict) {
            for (const Message& m : review.problems) r.problems.push_back(say<Msg::FileAndProblem>(pc.name, m));
        } else if (review.outcome == ops::Outcome::NeedsConsent) {
            for (const auto& c : review.consents) {
                needing[c.consent].push_back(pc.name);
                for (const Row& row : c.removed) {
                    auto& [first, n] = losing.emplace(row.code, std::make_pair(row, 0)).first->second;
                    ++n;
                }
            }
        } else if (review.outcome == ops::Outcome::Ready) {
            anything = true;
            plans[i] = Plan{pc.path,
                            bytes,
                            checked,
                            r.run.version,
                            s.state.bytes.value_or(std::string()),
                            q.consents,
                            lostFile(pc, s.state)};
        } else {
            rec.outcome = PcOutcome::Switched;  // holds NEW already
        }
        r.run.pcs.push_back(std::move(rec));
    }
    // One refusal is enough to change nothing anywhere, because a line running with two versions
    // is worse than one still on the old version. Unreachable PCs add a problem only when the
    // caller did not agree to skip them.
    if (!r.problems.empty()) {
        if (!unreachable.empty() && !q.skipUnreachable)
            r.problems.push_back(
                say<Msg::LineUnreachableRefuses>(std::to_string(unreachable.size()), std::to_string(lf.pcs.size())));
        r.problems.push_back(say<Msg::LineNothingChanged>());
        return r;
    }
    if (!needing.empty()) {
        for (const auto& [consent, names] : needing) {
            LineConsent c{consent, names, {}};
            if (consent == ops::Consent::RemoveTypes)
                for (const auto& [code, lost] : losing) c.removed.push_back(lost);
            r.consents.push_back(std::move(c));
        }
        r.outcome = LineOutcome::NeedsConsent;
        return r;
    }
    // Reached when every PC that answered holds the new version already. No journal entry is made,
    // so a rollback without an id still finds the run that did the work.
    if (!anything) {
        r.outcome = LineOutcome::NothingToDo;
        return r;
    }
    if (q.surveyOnly) {
        r.outcome = LineOutcome::Ready;
        return r;
    }

    // The journal first: what every PC held, so that the run can be undone.
    Message error;
    // The versions are stored before the run that names them, so a saved run can always be traced
    // to content that was written. `kept` ends the loop at the first failure, and `error` then
    // still holds its reason.
    bool kept = journal.keepVersion(*bytes, r.run.version, error);
    for (std::size_t i = 0; kept && i < lf.pcs.size(); ++i)
        if (surveyed[i] && surveyed[i]->state.bytes)
            kept = journal.keepVersion(*surveyed[i]->state.bytes, surveyed[i]->state.hash, error);
    if (!kept || !journal.save(r.run, error)) {
        r.problems.push_back(say<Msg::LineJournalFailed>(journal.folder(), error));
        r.problems.push_back(say<Msg::LineNothingChanged>());
        return r;
    }

    // NEW staged beside every file to be switched, and read back.
    auto shared = std::make_shared<const std::vector<std::optional<Plan>>>(plans);
    // The run's id in the name keeps the staged files of two runs apart.
    const std::string stagedName = ".line-" + r.run.id;
    const std::string version = r.run.version;
    // A rehearsal: it shows that each folder can take the whole file and give it back unaltered
    // before the first PC is switched. The switch does not use these copies, since the one-file
    // deploy writes its own from the plan's bytes. An empty Message means success, also for a PC
    // without a plan.
    const auto staged = eachAtOnce<Message>(plans.size(), q.pace, [shared, stagedName, version](std::size_t i) {
        if (!(*shared)[i]) return Message();
        const Plan& p = *(*shared)[i];
        const fs::path file = pathOf(p.path + stagedName);
        std::vector<Message> ignored;
        Message why;
        if (!fileops::writeLike(file, *p.bytes, pathOf(p.path), Message(fileops::utf8(file)), ignored, why)) return why;
        const FileRead back = fileops::readWhole(file, Links::Refuse);
        if (!back.bytes) return back.problem;
        return sha256Hex(*back.bytes) == version ? Message() : say<Msg::LineStagedDiffers>();
    });
    bool allStaged = true;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!plans[i]) continue;
        const Message why = staged[i] ? *staged[i] : timedOut(q.pace);
        if (why.empty()) continue;
        allStaged = false;
        r.problems.push_back(say<Msg::LineStageFailed>(lf.pcs[i].name, why));
    }
    const auto unstage = [&] {
        auto paths = std::make_shared<std::vector<std::string>>();
        for (const auto& p : plans)
            if (p) paths->push_back(p->path + stagedName);
        // In threads with a deadline like the other steps, because the PC that made staging fail
        // may be the one that hangs. The results are not looked at: a staged file that stays
        // behind does not change what hosts read.
        eachAtOnce<bool>(paths->size(), q.pace, [paths](std::size_t i) {
            std::error_code e;
            return fs::remove(pathOf((*paths)[i]), e);
        });
    };
    if (!allStaged) {
        unstage();
        // No live file has been touched at this point, so the PCs still waiting are Unchanged
        // without another reading. Skipped and Switched records keep what the survey found.
        for (PcRecord& p : r.run.pcs)
            if (p.outcome == PcOutcome::Pending) p.outcome = PcOutcome::Unchanged;
        journal.save(r.run, error);
        r.problems.push_back(say<Msg::LineNothingChanged>());
        return r;
    }
    if (q.beforeSwitch) q.beforeSwitch();
    if (q.progress) q.progress(r.run);
    switchAndReadAgain(r.run, plans, lf.pcs, q.pace, q.maxFailures, [&] {
        // Saved before it is shown, so that progress does not run ahead of the journal.
        journal.save(r.run, error);
        if (q.progress) q.progress(r.run);
    });
    unstage();
    r.outcome = overall(r.run);
    return r;
}

LineDeployResult rollbackLine(const LineRollbackRequest& q) {
    LineDeployResult r;
    const LineFile lf = readLineFile(q.lineFile);
    if (!lf.problems.empty()) {
        r.problems = lf.problems;
        return r;
    }
    const Journal journal(q.lineFile);
    std::optional<Run> undone;
    if (!q.runId.empty()) {
        undone = journal.run(q.runId);
    } else {
        const std::vector<Run> all = journal.runs();
        // Without an id, the newest deploy is undone. Rollbacks are passed over, so calling this
        // twice does not put the undone version back.
        for (auto it = all.rbegin(); it != all.rend() && !undone; ++it)
            if (it->kind == "deploy") undone = *it;
    }
    if (!undone) {
        r.problems.push_back(q.runId.empty() ? say<Msg::LineNoRuns>(journal.folder())
                                             : say<Msg::LineNoSuchRun>(q.runId, journal.folder()));
        return r;
    }
    r.run = newRun("rollback", "");
    r.run.of = undone->id;
    std::vector<Pc> pcs;
    // Runs parallel to `pcs`, `now` and `plans`. The pointers lead into `undone`, which must stay
    // unmodified until the end of the loop below.
    std::vector<const PcRecord*> was;
    for (const PcRecord& p : undone->pcs)
        if (p.outcome == PcOutcome::Switched) {
            pcs.push_back(Pc{p.name, p.path, 0});
            was.push_back(&p);
        }
    const std::vector<PcState> now = readAll(pcs, q.pace);
    std::vector<std::optional<Plan>> plans(pcs.size());
    for (std::size_t i = 0; i < pcs.size(); ++i) {
        PcRecord rec{pcs[i].name, pcs[i].path, now[i].hash, now[i].hash, PcOutcome::Unchanged, {}};
        std::optional<std::string> before;
        if (now[i].reach != Reach::Reached) {
            rec.outcome = PcOutcome::Unknown;
            rec.said.push_back(now[i].reach == Reach::NoFile ? say<Msg::LineNoFileNow>() : now[i].problem);
        } else if (now[i].hash != was[i]->after) {
            rec.outcome = PcOutcome::LeftAlone;
            rec.said.push_back(say<Msg::LineChangedSince>(undone->id));
        } else if (!(before = journal.version(was[i]->before))) {
            rec.said.push_back(was[i]->before.empty() ? say<Msg::LineHadNoFile>()
                                                      : say<Msg::LineVersionMissing>(was[i]->before.substr(0, 12)));
        } else {
            rec.outcome = PcOutcome::Pending;
            // The version the PC held, put back as it was: the consents it
            // would need were given when it was deployed.
            DeployConsents all;
            all.despiteWarnings = all.removeTypes = all.noTypes = true;
            plans[i] = Plan{
                pcs[i].path, std::make_shared<const std::string>(*before), nullptr, was[i]->before, now[i].bytes, all};
        }
        r.run.pcs.push_back(std::move(rec));
    }
    Message error;
    // No versions need storing here: what these PCs hold now is the version of the run being
    // undone, which that run kept before it switched anything.
    if (!journal.save(r.run, error)) {
        r.problems.push_back(say<Msg::LineJournalFailed>(journal.folder(), error));
        r.problems.push_back(say<Msg::LineNothingChanged>());
        return r;
    }
    // No failure limit: one PC that cannot be put back is no reason to leave the others on the
    // version being withdrawn.
    switchAndReadAgain(r.run, plans, pcs, q.pace, 0, [&] { journal.save(r.run, error); });
    r.outcome = overall(r.run);
    return r;
}

}  // namespace tool::line
