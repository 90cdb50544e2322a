// `pcbtrans deploy NEW TARGET`: the operator's one safe step from an edited
// naming file to the one hosts read; `rollback`, `history` and `diff` around
// it. Every replacement goes through replaceFile, under the target's lock,
// and keeps the version it replaces among the backups.
#include <array>
#include <chrono>

#include "arguments.h"
#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"
#include "replace_file.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

std::string texts(const Row& row) { return row.en + " / " + row.cn; }

struct Changes {
    std::vector<const Row*> added, removed;
    std::vector<std::pair<const Row*, const Row*>> changed;  // before, after
    bool none() const { return added.empty() && removed.empty() && changed.empty(); }
};

Changes changesBetween(const NamingTypes& before, const NamingTypes& after) {
    Changes c;
    for (const auto& [type, row] : after.rows) {
        const auto old = before.rows.find(type);
        if (old == before.rows.end()) c.added.push_back(&row);
        else if (old->second.en != row.en || old->second.cn != row.cn) c.changed.push_back({&old->second, &row});
    }
    for (const auto& [type, row] : before.rows)
        if (!after.rows.count(type)) c.removed.push_back(&row);
    return c;
}

// "  changed 6: Tombstone / 立碑 → Tombstone / 立碑(墓碑)", one line a type.
void printChanges(const Changes& c, std::ostream& out) {
    if (c.none()) out << say(Msg::ChangesNone) << '\n';
    for (const Row* r : c.added) out << say(Msg::ChangeAdded, {std::to_string(r->code), texts(*r)}) << '\n';
    for (const Row* r : c.removed) out << say(Msg::ChangeRemoved, {std::to_string(r->code), texts(*r)}) << '\n';
    for (const auto& [was, now] : c.changed)
        out << say(Msg::ChangeChanged, {std::to_string(now->code), texts(*was), texts(*now)}) << '\n';
}

// What hosts get from a file's bytes, or nullopt when they get errors.
std::optional<NamingTypes> hostView(const std::optional<std::string>& bytes) {
    return bytes ? typesOf(*bytes) : std::nullopt;
}

// Refuses a target that is not a plain naming file; the message says why.
bool targetProblem(const std::string& target, const TargetState& state, bool allowNew, std::ostream& err) {
    if (!state.problem.empty()) {
        err << "pcbtrans: " << say(Msg::TargetCannotLook, {target, state.problem}) << '\n';
        return true;
    }
    if (state.linkTo) {
        err << "pcbtrans: " << say(Msg::TargetIsLink, {target, state.linkTo->u8string()}) << '\n';
        return true;
    }
    if (state.isFolder) {
        err << "pcbtrans: " << say(Msg::TargetIsFolder, {target}) << '\n';
        return true;
    }
    if (!state.exists) {
        if (const auto missing = missingFolderOf(pathOf(target))) {
            err << "pcbtrans: " << say(Msg::TargetFolderMissing, {target, missing->u8string()}) << '\n';
            return true;
        }
    }
    if (!state.exists && !allowNew) {
        std::error_code ec;
        const fs::path folder = pathOf(target).parent_path();
        std::vector<std::string> near;
        for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end && near.size() < 3;
             it.increment(ec))
            if (it->path().extension() == ".json") near.push_back(it->path().filename().u8string());
        std::string listed;
        for (const auto& n : near) listed += (listed.empty() ? "" : " ") + n;
        err << "pcbtrans: "
            << say(Msg::TargetMissing, {target, near.empty() ? std::string() : say(Msg::TargetMissingNear, {listed})})
            << '\n';
        return true;
    }
    return false;
}

// Completes what a killed run left before the generations are read, and says
// what it did.
void settleBeforeReading(const std::string& target, std::ostream& out, std::ostream& err) {
    ReplaceReport settled;
    settleInterrupted(pathOf(target), settled);
    for (const auto& n : settled.notes) out << n << '\n';
    for (const auto& w : settled.warnings) err << target << ": " << say(Msg::WordWarning) << ": " << w << '\n';
}

// Puts `bytes` in place of `target` (its lock held) and reports; the shared
// end of deploy and rollback.
int putInPlace(const std::string& what, const std::string& target, const std::string& bytes,
               const std::optional<std::string>& previous, bool backup, const TargetLock& lock, std::ostream& out,
               std::ostream& err, Restoring restoring = {}) {
    std::string error;
    ReplaceReport report;
    if (!lock.tookOverFrom().empty()) report.notes.push_back(say(Msg::LockTakenOver, {lock.tookOverFrom()}));
    if (!replaceFile(pathOf(target), bytes, previous, backup, error, report, restoring)) {
        for (const auto& n : report.notes) out << n << '\n';
        err << "pcbtrans: " << say(Msg::Unchanged, {error, target}) << '\n';
        return kFailure;
    }
    for (const auto& w : report.warnings) err << target << ": " << say(Msg::WordWarning) << ": " << w << '\n';
    const auto before = hostView(previous);
    const auto after = typesOf(bytes).value_or(NamingTypes{});
    const std::string types = std::to_string(after.rows.size());
    out << (report.keptAsBackup ? say(Msg::PutKeptAs, {what, types, target + ".bak"}) : say(Msg::PutTypes, {what, types}))
        << '\n';
    for (const auto& n : report.notes) out << n << '\n';
    if (previous && !before) out << say(Msg::PreviousBroken) << '\n';
    printChanges(changesBetween(before.value_or(NamingTypes{}), after), out);
    return kAllFound;
}

}  // namespace

int deployNamingFile(const std::string& newFile, const std::string& target, const DeployOptions& options,
                     std::ostream& out, std::ostream& err) {
    const auto bytes = readOrReport(newFile, err);
    if (!bytes) {
        err << "pcbtrans: " << say(Msg::NewUnreadable, {target}) << '\n';
        return kFailure;
    }
    TargetState state = stateOf(pathOf(target));
    if (targetProblem(target, state, options.allowNew, err)) return kFailure;
    std::error_code same;
    if (state.exists && fs::equivalent(pathOf(newFile), pathOf(target), same)) {
        err << "pcbtrans: " << say(Msg::NewIsTarget, {newFile, target}) << '\n';
        return kFailure;
    }
    const int checked = printCheck(newFile, *bytes, out, false);
    if (checked == kFailure) {
        err << "pcbtrans: " << say(Msg::NewHasErrors, {newFile, target}) << '\n';
        return kFailure;
    }
    const NamingTypes after = typesOf(*bytes).value_or(NamingTypes{});
    if (after.rows.empty() && !options.consents.noTypes) {  // the most telling of its warnings
        err << "pcbtrans: " << say(Msg::NewNamesNone, {newFile, target}) << '\n';
        return kFailure;
    }
    if (checked == kNotFound && !options.consents.despiteWarnings && !after.rows.empty()) {
        err << "pcbtrans: " << say(Msg::NewHasWarnings, {newFile, target}) << '\n';
        return kFailure;
    }

    std::string error;
    const TargetLock lock(pathOf(target), kLockWaitSeconds, error);
    if (!lock.held()) {
        err << "pcbtrans: " << say(Msg::Unchanged, {error, target}) << '\n';
        return kFailure;
    }
    // Looked at again under the lock: another deploy may have created or
    // replaced it meanwhile, and this one then goes over what it left.
    state = stateOf(pathOf(target));
    if (targetProblem(target, state, options.allowNew, err)) return kFailure;
    std::optional<std::string> previous;
    if (state.exists) {
        const FileRead read = readFile(target);
        if (!read.bytes) {
            err << "pcbtrans: " << say(Msg::TargetUnreadable, {target, read.problem}) << '\n';
            return kFailure;
        }
        previous = read.bytes;
    }
    if (previous && *previous == *bytes) {
        out << say(Msg::AlreadyHolds, {target, newFile}) << '\n';
        return kAllFound;
    }
    const auto before = hostView(previous);
    if (before) {
        const Changes c = changesBetween(*before, after);
        if (!c.removed.empty() && !options.consents.removeTypes) {
            err << "pcbtrans: " << say(Msg::WouldRemove, {newFile, std::to_string(c.removed.size()), target}) << '\n';
            for (const Row* r : c.removed) err << say(Msg::RemovedType, {std::to_string(r->code), texts(*r)}) << '\n';
            err << "pcbtrans: " << say(Msg::UnchangedForceRemoves, {target}) << '\n';
            return kFailure;
        }
        // Swapped arguments, told by what the files are, not by their times:
        // the live file is the one with backups beside it.
        std::error_code e1, e2;
        if (!options.consents.notSwapped && fs::exists(fs::symlink_status(backupOf(pathOf(newFile), 0), e1)) &&
            !fs::exists(fs::symlink_status(backupOf(pathOf(target), 0), e2))) {
            err << "pcbtrans: " << say(Msg::Swapped, {target, newFile}) << '\n';
            return kFailure;
        }
    }
    if (state.otherNames > 0)
        err << target << ": " << say(Msg::WordWarning) << ": " << say(Msg::HardLinks, {std::to_string(state.otherNames), target}) << '\n';
    return putInPlace(say(Msg::DeployedTo, {newFile, target}), target, *bytes, previous, options.backup, lock, out, err);
}

int deployCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 2) throw Usage{say(Msg::DeployNeedsTwo)};
    return deployNamingFile(o.rest[0], o.rest[1], {o.consents, o.backup, o.allowNew}, out, err);
}

int rollbackCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.empty() || o.rest.size() > 2) throw Usage{say(Msg::RollbackNeeds)};
    // "rollback 1 FILE": the number first.
    if (o.rest.size() == 2 && parseCode(o.rest[0]) && !parseCode(o.rest[1]))
        throw Usage{say(Msg::RollbackSwapped, {o.rest[1], o.rest[0]})};
    const std::string& target = o.rest[0];
    int generation = 0;
    if (o.rest.size() == 2) {
        const auto n = parseCode(o.rest[1]);
        if (!n || *n < 0 || *n >= kBackupGenerations)
            throw Usage{say(Msg::BackupNumberRange, {std::to_string(kBackupGenerations - 1)})};
        generation = *n;
    }
    const TargetState state = stateOf(pathOf(target));
    if (targetProblem(target, state, false, err)) return kFailure;
    std::string error;
    const TargetLock lock(pathOf(target), kLockWaitSeconds, error);
    if (!lock.held()) {
        err << "pcbtrans: " << say(Msg::Unchanged, {error, target}) << '\n';
        return kFailure;
    }
    settleBeforeReading(target, out, err);
    // No number: one step back in time, to the newest version made before
    // the live one (each backup keeps its version's time), so that rollback
    // after rollback walks back instead of toggling.
    if (o.rest.size() == 1) {
        const auto liveMade = writeTimeOf(pathOf(target));
        std::optional<std::pair<long long, int>> best;
        bool anyBackup = false;
        for (int n = 0; liveMade && n < kBackupGenerations; ++n) {
            std::error_code e;
            const fs::path file = backupOf(pathOf(target), n);
            if (!fs::is_regular_file(fs::symlink_status(file, e))) continue;
            anyBackup = true;
            const auto made = writeTimeOf(file);
            if (made && *made < *liveMade && (!best || *made > best->first)) best = {*made, n};
        }
        if (best) {
            generation = best->second;
        } else if (anyBackup) {
            // Every version kept is newer than the live one: going on would
            // go forward again, to the one just rolled away from.
            err << "pcbtrans: " << say(Msg::RollbackAtOldest, {target}) << '\n';
            return kFailure;
        }
    }
    const std::string backup = backupOf(pathOf(target), generation).u8string();
    std::error_code there;
    if (o.rest.size() == 2 && !fs::exists(fs::symlink_status(pathOf(backup), there))) {
        // A number that names no backup: the ones there are.
        std::string kept;
        for (int n = 0; n < kBackupGenerations; ++n) {
            std::error_code e;
            if (fs::is_regular_file(fs::symlink_status(backupOf(pathOf(target), n), e)))
                kept += (kept.empty() ? "" : say(Msg::ListSeparator)) + std::to_string(n);
        }
        err << "pcbtrans: "
            << say(Msg::NoSuchBackup, {target, std::to_string(generation), kept.empty() ? say(Msg::NoBackups) : kept})
            << '\n';
        return kFailure;
    }
    const FileRead read = readFile(backup, Links::Refuse);
    if (!read.bytes) {
        err << backup << ": " << say(Msg::WordError) << ": " << say(Msg::BackupProblem, {read.problem, target}) << '\n';
        return kFailure;
    }
    // The backup was live once: warnings do not stop it, errors do.
    if (printCheck(backup, *read.bytes, out, false) == kFailure && !o.consents.despiteErrors) {
        err << "pcbtrans: " << say(Msg::BackupHasErrors, {backup, target}) << '\n';
        return kFailure;
    }
    const FileRead current = readFile(target);
    if (!current.bytes) {
        err << "pcbtrans: " << say(Msg::TargetUnreadable, {target, current.problem}) << '\n';
        return kFailure;
    }
    if (*current.bytes == *read.bytes) {
        out << say(Msg::AlreadyHoldsBackup, {target, backup}) << '\n';
        return kAllFound;
    }
    return putInPlace(say(Msg::PutBack, {backup, target}), target, *read.bytes, current.bytes, true, lock, out, err,
                      Restoring{generation});
}

namespace {

// "1 more type, 2 other texts" against the live file, in words; empty when
// nothing differs.
std::string differenceInWords(const Changes& c) {
    std::string out;
    const auto part = [&](std::size_t n, Msg m) {
        if (n == 0) return;
        out += (out.empty() ? "" : say(Msg::ListSeparator)) + say(m, {std::to_string(n)});
    };
    part(c.added.size(), Msg::HistoryMore);
    part(c.removed.size(), Msg::HistoryFewer);
    part(c.changed.size(), Msg::HistoryOtherTexts);
    return out;
}

}  // namespace

int historyCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 1) throw Usage{say(Msg::HistoryNeedsTarget)};
    const std::string& target = o.rest[0];
    FileRead live = readFile(target);
    if (!live.bytes) {
        err << target << ": " << say(Msg::WordError) << ": " << live.problem << '\n';
        return kFailure;
    }
    std::string error;
    const TargetLock lock(pathOf(target), kLockWaitSeconds, error);
    if (!lock.held()) {
        err << target << ": " << say(Msg::WordError) << ": " << error << '\n';
        return kFailure;
    }
    settleBeforeReading(target, out, err);
    live = readFile(target);
    if (!live.bytes) {
        err << target << ": " << say(Msg::WordError) << ": " << live.problem << '\n';
        return kFailure;
    }
    const auto now = typesOf(*live.bytes);
    struct Version {
        std::string name, made, replaced, types, against, file;
        std::optional<long long> madeAt;
    };
    std::vector<Version> rows;
    std::error_code ec;
    const auto typeCount = [](const std::optional<NamingTypes>& t) {
        return t ? say(Msg::HistoryTypes, {std::to_string(t->rows.size())}) : say(Msg::HistoryErrors);
    };
    rows.push_back({say(Msg::HistoryLive), fileTimeText(fs::last_write_time(pathOf(target), ec)), "-", typeCount(now),
                    "-", target, writeTimeOf(pathOf(target))});
    std::vector<std::string> problems;
    for (int n = 0; n < kBackupGenerations; ++n) {
        const fs::path file = backupOf(pathOf(target), n);
        const FileRead read = readFile(file.u8string(), Links::Refuse);
        if (!read.bytes) {
            std::error_code e;
            if (fs::exists(fs::symlink_status(file, e))) problems.push_back(file.u8string() + ": " + read.problem);
            continue;
        }
        const auto types = typesOf(*read.bytes);
        std::string against = "-";
        if (types && now) {
            against = differenceInWords(changesBetween(*now, *types));
            if (against.empty()) against = say(Msg::HistorySame);
        }
        rows.push_back({std::to_string(n), fileTimeText(fs::last_write_time(file, ec)), "-", typeCount(types), against,
                        file.u8string(), writeTimeOf(file)});
    }
    // A backup keeps the time its version was made; that version was
    // replaced when the next one in time was made (after rollbacks the
    // generations are not in the order of time). The newest has no successor.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Version* next = nullptr;
        for (const auto& other : rows)
            if (rows[i].madeAt && other.madeAt && *other.madeAt > *rows[i].madeAt &&
                (next == nullptr || *other.madeAt < *next->madeAt))
                next = &other;
        if (next != nullptr) rows[i].replaced = next->made;
    }
    const Version header{say(Msg::HistoryVersion), say(Msg::HistoryMade),        say(Msg::HistoryReplaced),
                         say(Msg::HistoryCount),   say(Msg::HistoryAgainstLive), say(Msg::HistoryFile), {}};
    const auto cellsOf = [](const Version& v) {
        return std::array<const std::string*, 5>{&v.name, &v.made, &v.replaced, &v.types, &v.against};
    };
    std::array<std::size_t, 5> widths{};
    const auto headerCells = cellsOf(header);
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = displayWidth(*headerCells[i]);
    for (const auto& r : rows) {
        const auto cells = cellsOf(r);
        for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], displayWidth(*cells[i]));
    }
    const auto print = [&](const Version& v) {
        const auto cells = cellsOf(v);
        out << ' ';
        for (std::size_t i = 0; i < widths.size(); ++i)
            out << ' ' << *cells[i] << std::string(widths[i] - displayWidth(*cells[i]) + 1, ' ');
        out << v.file << '\n';
    };
    print(header);
    for (const auto& r : rows) print(r);
    for (const auto& p : problems) out << "  " << p << '\n';
    if (rows.size() == 1) out << say(Msg::HistoryNone, {target}) << '\n';
    else out << say(Msg::HistoryHint, {target}) << '\n';
    return kAllFound;
}

int diffCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 2) throw Usage{say(Msg::DiffNeedsTwo)};
    std::optional<NamingTypes> sides[2];
    for (int i = 0; i < 2; ++i) {
        const auto bytes = readOrReport(o.rest[static_cast<std::size_t>(i)], err);
        if (!bytes) return kFailure;
        sides[i] = typesOf(*bytes);
        if (!sides[i]) {
            printErrors(o.rest[static_cast<std::size_t>(i)], *bytes, err);
            return kFailure;
        }
    }
    const Changes c = changesBetween(*sides[0], *sides[1]);
    out << say(Msg::DiffHeader, {o.rest[0], o.rest[1]}) << '\n';
    printChanges(c, out);
    return c.none() ? kAllFound : kNotFound;
}

}  // namespace tool
