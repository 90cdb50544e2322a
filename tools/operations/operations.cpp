// check, diff, fix, fmt, deploy, rollback and history over values. Every replacement goes through
// replaceFile, under the target's lock, and keeps the version it replaces
// among the backups; every refusal is decided here, once, for the command
// line and the page alike.
#include "operations.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/naming.h"
#include "file_ops.h"
#include "files.h"
#include "messages.h"

namespace tool {

std::optional<NamingTypes> hostView(const std::vector<Member>& members) {
    // The last member of a name is the one the lookup finds, and of its
    // "en" and "cn" the last of each.
    std::map<std::int32_t, const Member*> entries;
    std::set<std::string> leftOut;
    for (const Member& m : members) {
        if (const auto type = pcbtrans::detail::defectTypeOf(m.key))
            entries[*type] = &m;
        else
            leftOut.insert(m.key);
    }
    NamingTypes types;
    types.leftOut.assign(leftOut.begin(), leftOut.end());
    try {
        for (const auto& [type, m] : entries) {
            std::optional<pcbtrans::detail::Entry> entry;
            if (m->type == nlohmann::json::value_t::object) {
                entry.emplace();
                entry->isObject = true;
                for (auto [name, slot] : {std::pair{"en", &entry->en}, std::pair{"cn", &entry->cn}}) {
                    const auto found = m->texts.find(name);
                    if (found == m->texts.end() || found->second.empty()) continue;
                    const Text& t = found->second.back();
                    // Only a string's value matters: the lookup throws for any other type.
                    *slot =
                        t.type == nlohmann::json::value_t::string ? nlohmann::json(t.value) : nlohmann::json(t.type);
                }
            }
            Row row{type, {}, {}};
            types.allFound = pcbtrans::detail::applyEntry(entry, row.en, row.cn) && types.allFound;
            types.rows.emplace(type, std::move(row));
        }
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not a string: hosts get the error for every type
    }
    return types;
}

std::optional<NamingTypes> hostView(const Diagnosis& d) { return d.object ? hostView(d.members) : std::nullopt; }

std::optional<NamingTypes> typesOf(const std::string& bytes) {
    const auto members = membersOf(bytes);
    return members ? hostView(*members) : std::nullopt;
}

}  // namespace tool

namespace tool::ops {

namespace fs = std::filesystem;

Changes changesBetween(const NamingTypes& before, const NamingTypes& after) {
    Changes c;
    for (const auto& [type, row] : after.rows) {
        const auto old = before.rows.find(type);
        if (old == before.rows.end())
            c.added.push_back(row);
        else if (old->second.en != row.en || old->second.cn != row.cn)
            c.changed.push_back({old->second, row});
    }
    for (const auto& [type, row] : before.rows)
        if (!after.rows.count(type)) c.removed.push_back(row);
    return c;
}

namespace {

// What hosts get from a file's bytes, or nullopt when they get errors.
std::optional<NamingTypes> hostView(const std::optional<std::string>& bytes) {
    return bytes ? typesOf(*bytes) : std::nullopt;
}

std::optional<Message> problemOf(const std::string& target, const TargetState& state, bool allowNew) {
    if (!state.problem.empty()) return say<Msg::TargetCannotLook>(target, state.problem);
    if (state.linkTo) return say<Msg::TargetIsLink>(target, state.linkTo->u8string());
    if (state.isFolder) return say<Msg::TargetIsFolder>(target);
    if (state.exists) return std::nullopt;
    if (const auto missing = missingFolderOf(pathOf(target)))
        return say<Msg::TargetFolderMissing>(target, missing->u8string());
    if (allowNew) return std::nullopt;
    std::error_code ec;
    const fs::path folder = pathOf(target).parent_path();
    std::vector<std::string> near;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end && near.size() < 3;
         it.increment(ec))
        if (it->path().extension() == ".json") near.push_back(it->path().filename().u8string());
    std::string listed;
    for (const auto& n : near) listed += (listed.empty() ? "" : " ") + n;
    return say<Msg::TargetMissing>(target, near.empty() ? Message() : say<Msg::TargetMissingNear>(listed));
}

PutResult refused(PutResult r, Message why, Outcome outcome = Outcome::Refused) {
    r.outcome = outcome;
    r.problems.push_back(std::move(why));
    return r;
}

// Puts `bytes` in place of `target`, its lock held; the shared end of deploy
// and rollback.
// `before` and `after` are what hosts get from the two versions.
PutResult putInPlace(PutResult r, const std::string& target, const std::string& bytes,
                     const std::optional<std::string>& previous, bool backup, const TargetLock& lock,
                     const std::optional<NamingTypes>& before, const NamingTypes& after, const ReplaceHooks& hooks,
                     Restoring restoring = {}) {
    Message error;
    ReplaceReport report;
    if (!lock.tookOverFrom().empty()) report.notes.push_back(say<Msg::LockTakenOver>(lock.tookOverFrom()));
    if (!replaceFile(pathOf(target), bytes, previous, backup, error, report, restoring, hooks)) {
        r.notes = report.notes;
        return refused(std::move(r), say<Msg::Unchanged>(error, target), Outcome::Failed);
    }
    r.outcome = Outcome::Done;
    r.warnings.insert(r.warnings.end(), report.warnings.begin(), report.warnings.end());
    r.notes = report.notes;
    r.keptAsBackup = report.keptAsBackup;
    r.types = after.rows.size();
    r.previousBroken = previous && !before;
    r.changes = changesBetween(before.value_or(NamingTypes{}), after);
    r.live = bytes;
    return r;
}

// Completes what a killed run left, before the generations are read.
void settle(const std::string& target, std::vector<Message>& notes, std::vector<Message>& warnings,
            const ReplaceHooks& hooks = {}) {
    ReplaceReport settled;
    settleInterrupted(pathOf(target), settled, hooks);
    notes = std::move(settled.notes);
    warnings = std::move(settled.warnings);
}

bool isBackup(const fs::path& file) {
    std::error_code e;
    return fs::is_regular_file(fs::symlink_status(file, e));
}

}  // namespace

std::optional<Message> targetProblem(const std::string& target, bool allowNew) {
    return problemOf(target, stateOf(pathOf(target)), allowNew);
}

PutResult deploy(const DeployRequest& q) {
    PutResult r;
    const fs::path target = pathOf(q.target);
    TargetState state = stateOf(target);
    if (auto p = problemOf(q.target, state, q.options.allowNew)) return refused(std::move(r), *p);
    std::error_code same;
    if (q.newFile && state.exists && fs::equivalent(pathOf(*q.newFile), target, same))
        return refused(std::move(r), say<Msg::NewIsTarget>(*q.newFile, q.target));
    r.check = q.checked ? *q.checked : diagnose(q.bytes);
    if (r.check->count(Severity::Error) > 0) return refused(std::move(r), say<Msg::NewHasErrors>(q.shownAs, q.target));
    const NamingTypes after = hostView(*r.check).value_or(NamingTypes{});
    r.types = after.rows.size();

    Message error;
    TargetLock lock(target);
    if (!acquire(lock, q.lock, error)) {
        r.busy = true;
        return refused(std::move(r), say<Msg::Unchanged>(error, q.target), Outcome::Failed);
    }
    // Looked at again under the lock: another deploy may have created or
    // replaced it meanwhile, and this one then goes over what it left.
    state = stateOf(target);
    if (auto p = problemOf(q.target, state, q.options.allowNew)) return refused(std::move(r), *p);
    std::optional<std::string> previous;
    if (state.exists) {
        const FileRead read = readFile(q.target);
        if (!read.bytes) return refused(std::move(r), say<Msg::TargetUnreadable>(q.target, read.problem));
        previous = read.bytes;
    }
    if (q.startedFrom && previous != q.startedFrom) {
        r.outcome = Outcome::Conflict;
        r.live = previous;
        // What was deployed meanwhile, as hosts see it.
        r.changes =
            changesBetween(typesOf(*q.startedFrom).value_or(NamingTypes{}), hostView(previous).value_or(NamingTypes{}));
        return r;
    }
    if (previous && *previous == q.bytes) {
        r.outcome = Outcome::NothingToDo;
        return r;
    }
    // Every consent it needs, all at once. No types at all is the most
    // telling of the warnings: it stands for them.
    const DeployConsents& given = q.options.consents;
    if (after.rows.empty() && !given.noTypes) r.consents.push_back({Consent::NoTypes, {}});
    if (r.check->count(Severity::Warning) > 0 && !given.despiteWarnings && !after.rows.empty())
        r.consents.push_back({Consent::DespiteWarnings, {}});
    const std::optional<NamingTypes> before = hostView(previous);
    if (before) {
        Changes c = changesBetween(*before, after);
        if (!c.removed.empty() && !given.removeTypes)
            r.consents.push_back({Consent::RemoveTypes, std::move(c.removed)});
        // Swapped arguments, told by what the files are, not by their times:
        // the live file is the one with backups beside it.
        if (q.newFile && !given.notSwapped && isBackup(backupOf(pathOf(*q.newFile), 0)) &&
            !isBackup(backupOf(target, 0)))
            r.consents.push_back({Consent::NotSwapped, {}});
    }
    if (!r.consents.empty() || q.dryRun) {
        r.outcome = r.consents.empty() ? Outcome::Ready : Outcome::NeedsConsent;
        r.changes = changesBetween(before.value_or(NamingTypes{}), after);
        r.previousBroken = previous && !before;
        return r;
    }
    if (state.otherNames > 0) r.warnings.push_back(say<Msg::HardLinks>(std::to_string(state.otherNames), q.target));
    return putInPlace(std::move(r), q.target, q.bytes, previous, q.options.backup, lock, before, after, q.hooks);
}

RollbackResult rollback(const RollbackRequest& q) {
    RollbackResult r;
    const fs::path target = pathOf(q.target);
    if (auto p = targetProblem(q.target, false)) {
        r.put = refused(std::move(r.put), *p);
        return r;
    }
    Message error;
    TargetLock lock(target);
    if (!acquire(lock, q.lock, error)) {
        r.put.busy = true;
        r.put = refused(std::move(r.put), say<Msg::Unchanged>(error, q.target), Outcome::Failed);
        return r;
    }
    settle(q.target, r.settled, r.settleWarnings, q.hooks);
    r.generation = q.generation.value_or(0);
    // No number: one step back in time, to the newest version made before
    // the live one (each backup keeps its version's time), so that rollback
    // after rollback walks back instead of toggling.
    if (!q.generation) {
        const auto liveMade = writeTimeOf(target);
        std::optional<std::pair<long long, int>> best;
        bool anyBackup = false;
        for (int n = 0; liveMade && n < kBackupGenerations; ++n) {
            const fs::path file = backupOf(target, n);
            if (!isBackup(file)) continue;
            anyBackup = true;
            const auto made = writeTimeOf(file);
            if (made && *made < *liveMade && (!best || *made > best->first)) best = {*made, n};
        }
        if (best) {
            r.generation = best->second;
        } else if (anyBackup) {
            // Every version kept is newer than the live one: going on would
            // go forward again, to the one just rolled away from.
            r.refusal = RollbackRefusal::AtOldest;
            return r;
        }
    }
    r.backup = backupOf(target, r.generation).u8string();
    std::error_code there;
    if (q.generation && !fs::exists(fs::symlink_status(pathOf(r.backup), there))) {
        r.refusal = RollbackRefusal::NoSuchBackup;
        for (int n = 0; n < kBackupGenerations; ++n)
            if (isBackup(backupOf(target, n))) r.kept.push_back(n);
        return r;
    }
    const FileRead read = readFile(r.backup, Links::Refuse);
    if (!read.bytes) {
        r.refusal = RollbackRefusal::BackupUnreadable;
        r.put.problems.push_back(say<Msg::BackupProblem>(read.problem, q.target));
        return r;
    }
    // The backup was live once: warnings do not stop it, errors do.
    r.put.check = diagnose(*read.bytes);
    if (r.put.check->count(Severity::Error) > 0 && !q.despiteErrors) {
        r.refusal = RollbackRefusal::BackupHasErrors;
        r.put = refused(std::move(r.put), say<Msg::BackupHasErrors>(r.backup, q.target));
        return r;
    }
    const FileRead current = readFile(q.target);
    if (!current.bytes) {
        r.put = refused(std::move(r.put), say<Msg::TargetUnreadable>(q.target, current.problem));
        return r;
    }
    if (*current.bytes == *read.bytes) {
        r.put.outcome = Outcome::NothingToDo;
        return r;
    }
    r.put = putInPlace(std::move(r.put), q.target, *read.bytes, current.bytes, true, lock, hostView(current.bytes),
                       hostView(*r.put.check).value_or(NamingTypes{}), q.hooks, Restoring{r.generation});
    return r;
}

HistoryResult history(const std::string& targetName, LockPolicy policy) {
    HistoryResult h;
    const fs::path target = pathOf(targetName);
    FileRead live = readFile(targetName);
    if (!live.bytes) {
        h.failure = live.problem;
        return h;
    }
    Message error;
    TargetLock lock(target);
    if (!acquire(lock, policy, error)) {
        h.failure = error;
        return h;
    }
    settle(targetName, h.settled, h.settleWarnings);
    live = readFile(targetName);
    if (!live.bytes) {
        h.failure = live.problem;
        return h;
    }
    const auto now = typesOf(*live.bytes);
    std::vector<std::optional<long long>> madeAt;
    std::error_code ec;
    h.versions.push_back({-1,
                          targetName,
                          fileTimeText(fs::last_write_time(target, ec)),
                          {},
                          now ? std::optional<std::size_t>(now->rows.size()) : std::nullopt,
                          std::nullopt});
    madeAt.push_back(writeTimeOf(target));
    for (int n = 0; n < kBackupGenerations; ++n) {
        const fs::path file = backupOf(target, n);
        const FileRead read = readFile(file.u8string(), Links::Refuse);
        if (!read.bytes) {
            std::error_code e;
            if (fs::exists(fs::symlink_status(file, e)))
                h.problems.push_back(say<Msg::FileAndProblem>(file.u8string(), read.problem));
            continue;
        }
        const auto types = typesOf(*read.bytes);
        Version v{n,
                  file.u8string(),
                  fileTimeText(fs::last_write_time(file, ec)),
                  {},
                  types ? std::optional<std::size_t>(types->rows.size()) : std::nullopt,
                  std::nullopt};
        if (types && now) v.againstLive = changesBetween(*now, *types);
        h.versions.push_back(std::move(v));
        madeAt.push_back(writeTimeOf(file));
    }
    // A backup keeps the time its version was made; that version was
    // replaced when the next one in time was made (after rollbacks the
    // generations are not in the order of time). The newest has no successor.
    for (std::size_t i = 1; i < h.versions.size(); ++i) {
        std::optional<std::size_t> next;
        for (std::size_t k = 0; k < h.versions.size(); ++k)
            if (madeAt[i] && madeAt[k] && *madeAt[k] > *madeAt[i] && (!next || *madeAt[k] < *madeAt[*next])) next = k;
        if (next) h.versions[i].replaced = h.versions[*next].made;
    }
    // The version a rollback took off is newer than the one it put back, so
    // no version was made after it: it was replaced when the live file was
    // put in place. It is TARGET.bak, as every version just replaced is.
    if (h.versions.size() > 1 && h.versions[1].generation == 0 && h.versions[1].replaced.empty())
        if (const auto placed = placedTimeText(target)) h.versions[1].replaced = *placed;
    return h;
}

FormatResult format(const FormatRequest& q) {
    FormatResult r;
    const FileRead read = readFile(q.file);
    if (!read.bytes) {
        r.outcome = FormatOutcome::Unreadable;
        r.problem = read.problem;
        return r;
    }
    const std::string& bytes = *read.bytes;
    r.check = diagnose(bytes);
    const Diagnosis& d = *r.check;
    const auto repeated = [](const Diagnostic& f) { return f.repeatedName; };
    if (d.count(Severity::Error) > 0)
        r.outcome = FormatOutcome::HasErrors;
    else if (std::any_of(d.found.begin(), d.found.end(), repeated))
        r.outcome = FormatOutcome::RepeatedNames;
    else if (d.tooDeep)
        r.outcome = FormatOutcome::TooDeep;
    if (r.outcome != FormatOutcome::Failed) return r;
    const std::string canonical = canonicalForm(bytes);
    if (canonical == bytes) {
        // A fmt killed after its rename left its lock file: taken over and
        // released here, unless a live run holds it.
        std::error_code e;
        if (!q.checkOnly && fs::exists(fs::symlink_status(pathOf(q.file + ".lock"), e))) {
            TargetLock stale(pathOf(q.file));
            Message busy;
            stale.tryAcquire(busy);
        }
        r.outcome = FormatOutcome::Already;
        return r;
    }
    if (q.checkOnly) {
        r.outcome = FormatOutcome::WouldChange;
        return r;
    }
    // A link stays a link and its target is formatted only when named: a
    // rename over the link would replace it by a plain file.
    const TargetState state = stateOf(pathOf(q.file));
    if (state.linkTo) {
        r.outcome = FormatOutcome::IsLink;
        r.linkTo = state.linkTo->u8string();
        return r;
    }
    if (state.otherNames > 0) r.warnings.push_back(say<Msg::HardLinks>(std::to_string(state.otherNames), q.file));
    // As deploy does: under the file's lock, with its permissions, and only
    // if nobody changed it meanwhile. No backup: only the layout changes.
    TargetLock lock(pathOf(q.file));
    ReplaceReport report;
    if (!acquire(lock, q.lock, r.problem) ||
        !replaceFile(pathOf(q.file), canonical, bytes, false, r.problem, report, {}, q.hooks))
        return r;
    r.warnings.insert(r.warnings.end(), report.warnings.begin(), report.warnings.end());
    r.outcome = FormatOutcome::Done;
    return r;
}

CheckResult check(const std::string& file) {
    CheckResult r;
    FileRead read = readFile(file);
    r.problem = std::move(read.problem);
    r.bytes = std::move(read.bytes);
    if (r.bytes) r.diagnosis = diagnose(*r.bytes);
    return r;
}

DiffResult diff(const std::string& first, const std::string& second) {
    DiffResult r;
    std::optional<NamingTypes> sides[2];
    const std::string* files[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        const FileRead read = readFile(*files[i]);
        if (read.bytes) sides[i] = typesOf(*read.bytes);
        if (sides[i]) continue;
        r.failedSide = i;
        if (read.bytes)
            r.errors = diagnose(*read.bytes);
        else
            r.problem = read.problem;
        return r;
    }
    r.changes = changesBetween(*sides[0], *sides[1]);
    return r;
}

Mended mended(const std::string& bytes, const Diagnosis& d) {
    Mended m;
    const std::string& base = d.decoded ? *d.decoded : bytes;
    const Diagnosis mending = d.decoded ? diagnose(base) : d;
    std::vector<Edit> edits;
    for (const auto& f : mending.found)
        if (f.edit) edits.push_back(*f.edit);
    std::vector<Edit> made;
    m.bytes = applyEdits(base, edits, &made);
    if (d.decoded && !d.found.empty()) m.mends.push_back(d.found.front().text);  // what the file was saved as
    for (const auto& f : mending.found)
        if (f.edit && std::any_of(made.begin(), made.end(), [&](const Edit& e) {
                return e.offset == f.edit->offset && e.remove == f.edit->remove && e.insert == f.edit->insert;
            }))
            m.mends.push_back(f.text);
    return m;
}

FixResult fix(const FixRequest& q) {
    FixResult r;
    std::error_code e;
    if (fs::exists(fs::symlink_status(backupOf(pathOf(q.file), 0), e))) {
        r.outcome = FixOutcome::LiveFile;
        return r;
    }
    Mended m = mended(q.bytes, q.diagnosis);
    if (m.mends.empty()) {
        r.outcome = FixOutcome::NothingToMend;
        return r;
    }
    r.fixed = std::move(m.bytes);
    r.mends = m.mends.size();
    fs::path kept = pathOf(q.file + ".orig");
    for (int n = 1; fs::exists(fs::symlink_status(kept, e)); ++n) kept = pathOf(q.file + ".orig." + std::to_string(n));
    r.kept = kept.u8string();
    ReplaceReport report;
    std::vector<Message> ignored;
    TargetLock lock(pathOf(q.file));
    if (!acquire(lock, q.lock, r.problem) ||
        !fileops::writeLike(kept, q.bytes, pathOf(q.file), r.kept, ignored, r.problem, q.hooks) ||
        !replaceFile(pathOf(q.file), r.fixed, q.bytes, false, r.problem, report, {}, q.hooks))
        return r;
    r.after = diagnose(r.fixed);
    r.outcome = FixOutcome::Done;
    return r;
}

}  // namespace tool::ops
