// `pcbtrans deploy NEW TARGET`: the operator's one safe step from an edited
// naming file to the one hosts read; `rollback`, `history` and `diff` around
// it. Every replacement goes through replaceFile, under the target's lock,
// and keeps the version it replaces among the backups.
#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "arguments.h"
#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "replace_file.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

// A second deploy of the same target waits this long for the first.
constexpr double kLockWaitSeconds = 10;

std::string texts(const Row& row) { return row.en + " / " + row.cn; }

// Points into the rows of the two NamingTypes that were compared and owns none of them. Both must
// outlive it, so callers hold them in variables or, as putInPlace does, finish printing within the
// expression that made the temporary.
struct Changes {
    std::vector<const Row*> added, removed;
    std::vector<std::pair<const Row*, const Row*>> changed;  // before, after
    bool none() const { return added.empty() && removed.empty() && changed.empty(); }
};

// The first pass walks `after` and finds what is new or reads differently, the second walks
// `before` and finds what is gone. Direction matters: from types 1 and 2 to types 2 and 3, type 3
// is added, type 1 is removed, and 2 is changed only if its en or cn differs.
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
    if (c.none()) out << "  no type added, removed or changed\n";
    for (const Row* r : c.added) out << "  added " << r->code << ": " << texts(*r) << '\n';
    for (const Row* r : c.removed) out << "  removed " << r->code << ": " << texts(*r) << '\n';
    for (const auto& [was, now] : c.changed)
        out << "  changed " << now->code << ": " << texts(*was) << " \u2192 " << texts(*now) << '\n';
}

// What hosts get from a file's bytes, or nullopt when they get errors.
std::optional<NamingTypes> hostView(const std::optional<std::string>& bytes) {
    // No bytes and bytes with errors both come out as nullopt. A caller that must tell them apart
    // looks at the bytes as well, as putInPlace does.
    return bytes ? typesOf(*bytes) : std::nullopt;
}

// Refuses a target that is not a plain naming file; the message says why.
bool targetProblem(const std::string& target, const TargetState& state, bool allowNew, std::ostream& err) {
    // Returning true means the reason is already on err and the caller only has to stop.
    if (!state.problem.empty()) {
        err << "pcbtrans: " << target << " cannot be looked at: " << state.problem << '\n';
        return true;
    }
    if (state.linkTo) {
        err << "pcbtrans: " << target << " is a symbolic link to " << state.linkTo->u8string()
            << "; deploy to that file itself, so that the link stays a link\n";
        return true;
    }
    if (state.isFolder) {
        err << "pcbtrans: " << target << " is a folder; give the naming file in it\n";
        return true;
    }
    // allowNew excuses a missing target and nothing else: links and folders were turned away
    // above, whatever it says.
    if (!state.exists && !allowNew) {
        err << "pcbtrans: " << target << " does not exist, so no host reads it; check the name";
        std::error_code ec;
        const fs::path folder = pathOf(target).parent_path();
        std::vector<std::string> near;
        // A bare file name has an empty parent path, which stands for the current folder. The
        // names are only a hint: the loop stops at the third or at the first error, and with none
        // found the message simply goes without them.
        for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end && near.size() < 3;
             it.increment(ec))
            if (it->path().extension() == ".json") near.push_back(it->path().filename().u8string());
        if (!near.empty()) {
            err << " (in that folder:";
            for (const auto& n : near) err << ' ' << n;
            err << ')';
        }
        err << ", or give --new to create it\n";
        return true;
    }
    return false;
}

// Puts `bytes` in place of `target` (its lock held) and reports; the shared
// end of deploy and rollback.
int putInPlace(const std::string& what, const std::string& target, const std::string& bytes,
               const std::optional<std::string>& previous, bool backup, std::ostream& out, std::ostream& err) {
    std::string error;
    std::vector<std::string> warnings;
    // Everything below describes a replacement that has succeeded, so nothing of it may move above
    // this test.
    if (!replaceFile(pathOf(target), bytes, previous, backup, error, warnings)) {
        err << "pcbtrans: " << error << "; " << target << " is unchanged\n";
        return kFailure;
    }
    for (const auto& w : warnings) err << target << ": warning: " << w << '\n';
    const auto before = hostView(previous);
    // A rollback with force can put back a file with errors. It then counts as zero types, since
    // value_or supplies an empty set.
    const auto after = typesOf(bytes).value_or(NamingTypes{});
    out << what << ": " << after.rows.size() << " types";
    // Both are needed: a target that did not exist has no previous version to keep, even when
    // backups are on.
    if (backup && previous) out << "; the previous one is kept as " << target << ".bak";
    out << '\n';
    // Bytes without a host view mean the old file was there but gave errors. The changes are then
    // taken against an empty set, so every type of the new file is listed as added.
    if (previous && !before) out << "  the previous file could not be read: hosts were getting errors\n";
    printChanges(changesBetween(before.value_or(NamingTypes{}), after), out);
    return kAllFound;
}

// Goes by the file's age: written 60 seconds ago, t minus the file clock's now is -60 s, and
// adding that to the system clock's now gives the local time to show. The two clocks are read one
// after the other, so the result can be off by the moment between.
std::string localTime(fs::file_time_type t) {
    // file_time_type's clock differs between standard libraries; its distance
    // to now is the same on all.
    const auto now = std::chrono::system_clock::now() +
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(t - fs::file_time_type::clock::now());
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#if defined(_WIN32)
    // The two functions take their arguments in opposite order. Both fill `local`, not a buffer
    // shared across the process.
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    std::ostringstream ss;
    ss << std::put_time(&local, "%Y-%m-%d %H:%M:%S");
    return ss.str();
}

}  // namespace

// Looks first at NEW and at the kind of target, then takes the lock, and only then reads, compares
// and replaces the target's content. Each refusal returns before putInPlace, so the target keeps
// its content.
int deployNamingFile(const std::string& newFile, const std::string& target, const DeployOptions& options,
                     std::ostream& out, std::ostream& err) {
    const auto bytes = readOrReport(newFile, err);
    if (!bytes) {
        err << "pcbtrans: " << target << " is unchanged\n";
        return kFailure;
    }
    const TargetState state = stateOf(pathOf(target));
    if (targetProblem(target, state, options.allowNew, err)) return kFailure;
    std::error_code same;
    // Compares the files themselves, so two spellings of one path are recognised. The overload
    // with an error code returns false on failure and does not throw.
    if (state.exists && fs::equivalent(pathOf(newFile), pathOf(target), same)) {
        err << "pcbtrans: " << newFile << " is " << target << " itself; deploy an edited copy\n";
        return kFailure;
    }
    // kFailure stands for errors, which not even force gets past here; kNotFound stands for
    // warnings, which force accepts.
    const int checked = printCheck(newFile, *bytes, out, false);
    if (checked == kFailure) {
        err << "pcbtrans: " << newFile << " has errors; " << target << " is unchanged\n";
        return kFailure;
    }
    if (checked == kNotFound && !options.force) {
        err << "pcbtrans: " << newFile << " has warnings; " << target
            << " is unchanged (--force deploys it anyway)\n";
        return kFailure;
    }
    const NamingTypes after = typesOf(*bytes).value_or(NamingTypes{});
    // A file can be readable for hosts and still yield no rows, so this is asked apart from the
    // result of the check.
    if (after.rows.empty() && !options.force) {
        err << "pcbtrans: " << newFile << " names no defect type: every host would get \"Unkonwn\"; " << target
            << " is unchanged (--force deploys it anyway)\n";
        return kFailure;
    }

    std::string error;
    // Held until the function returns, so reading the target, comparing it and replacing it form
    // one step for any other deploy or rollback that takes the same lock.
    const TargetLock lock(pathOf(target), kLockWaitSeconds, error);
    if (!lock.held()) {
        err << "pcbtrans: " << error << "; " << target << " is unchanged\n";
        return kFailure;
    }
    std::optional<std::string> previous;
    // For a new target `previous` stays empty, which skips the comparisons below and leaves no old
    // version to keep. An existing target that cannot be read ends the deploy, since nobody could
    // tell which types it would lose.
    if (state.exists) {
        const FileRead read = readFile(target);
        if (!read.bytes) {
            err << "pcbtrans: " << target << " " << read.problem << "; it is unchanged\n";
            return kFailure;
        }
        previous = read.bytes;
    }
    // Compares bytes, so a file that differs only in spacing is still deployed. Returning here
    // means that repeating a deploy does not use up a backup generation.
    if (previous && *previous == *bytes) {
        out << target << " already holds " << newFile << ": nothing changed, no backup kept\n";
        return kAllFound;
    }
    const auto before = hostView(previous);
    // `before` is empty for a new target and for one that gives hosts errors. Neither has types to
    // lose, so the tests for removed types and for swapped files are both passed over, as they are
    // with force.
    if (before && !options.force) {
        const Changes c = changesBetween(*before, after);
        if (!c.removed.empty()) {
            err << "pcbtrans: deploying " << newFile << " would remove " << c.removed.size()
                << " type(s) that hosts find in " << target << " now:\n";
            for (const Row* r : c.removed) err << "  " << r->code << ": " << texts(*r) << '\n';
            err << "pcbtrans: " << target << " is unchanged (--force removes them)\n";
            return kFailure;
        }
        std::error_code e1, e2;
        const auto newTime = fs::last_write_time(pathOf(newFile), e1);
        const auto targetTime = fs::last_write_time(pathOf(target), e2);
        // Counts only when both times could be read and the target is strictly newer: NEW from
        // 10:00 is stopped by a target from 10:05, while equal times pass.
        if (!e1 && !e2 && targetTime > newTime) {
            err << "pcbtrans: " << target << " was changed after " << newFile << " (NEW comes first, then TARGET: "
                << "were they swapped?); " << target << " is unchanged (--force deploys the older file anyway)\n";
            return kFailure;
        }
    }
    // Placed after the last refusal, so it is said only when the replacement is about to be tried.
    // It does not stop the deploy.
    if (state.otherNames > 0)
        err << target << ": warning: the file has " << state.otherNames
            << " other name(s) (hard links); they keep the old text, only " << target << " gets the new one\n";
    return putInPlace("deployed " + newFile + " to " + target, target, *bytes, previous, options.backup, out, err);
}

int deployCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 2) throw Usage{"deploy needs NEW and TARGET"};
    // The braces fill DeployOptions by position: force, backup, allowNew. Their order here must
    // follow the struct.
    return deployNamingFile(o.rest[0], o.rest[1], {o.force, o.backup, o.allowNew}, out, err);
}

int rollbackCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.empty() || o.rest.size() > 2) throw Usage{"rollback needs TARGET and, if not the newest, a backup number"};
    const std::string& target = o.rest[0];
    int generation = 0;
    if (o.rest.size() == 2) {
        const auto n = parseCode(o.rest[1]);
        // Refuses a text that is no number together with one out of range. Generation 0, the
        // default above, is TARGET.bak.
        if (!n || *n < 0 || *n >= kBackupGenerations)
            throw Usage{"the backup number is 0 (TARGET.bak) to " + std::to_string(kBackupGenerations - 1)};
        generation = *n;
    }
    const TargetState state = stateOf(pathOf(target));
    // false for allowNew: a rollback replaces a file that is there and does not create one.
    if (targetProblem(target, state, false, err)) return kFailure;
    const std::string backup = backupOf(pathOf(target), generation).u8string();
    std::string error;
    const TargetLock lock(pathOf(target), kLockWaitSeconds, error);
    if (!lock.held()) {
        err << "pcbtrans: " << error << "; " << target << " is unchanged\n";
        return kFailure;
    }
    // The backup's name was made before the lock, but its content is read under it. A deploy that
    // held the lock first is done by now, so the number refers to the backups as that deploy left
    // them.
    const FileRead read = readFile(backup);
    if (!read.bytes) {
        err << backup << ": error: " << read.problem << " (see 'pcbtrans history " << target << "')\n";
        return kFailure;
    }
    // The backup was live once: warnings do not stop it, errors do.
    if (printCheck(backup, *read.bytes, out, false) == kFailure && !o.force) {
        err << "pcbtrans: " << backup << " has errors; " << target << " is unchanged (--force puts it back anyway)\n";
        return kFailure;
    }
    // Needed twice: to see whether there is anything to do, and as the version putInPlace hands on
    // to be kept.
    const FileRead current = readFile(target);
    if (!current.bytes) {
        err << "pcbtrans: " << target << " " << current.problem << "; it is unchanged\n";
        return kFailure;
    }
    if (*current.bytes == *read.bytes) {
        out << target << " already holds " << backup << ": nothing changed\n";
        return kAllFound;
    }
    // Backup is true here whatever the options say, so the version a rollback replaces is kept and
    // the rollback can be undone.
    return putInPlace("put " + backup + " back as " + target, target, *read.bytes, current.bytes, true, out, err);
}

// Only reads, and takes no lock. The target has to be readable as a file, but content that gives
// hosts errors is still listed, with those words in place of a count.
int historyCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 1) throw Usage{"history needs TARGET"};
    const std::string& target = o.rest[0];
    const FileRead live = readFile(target);
    if (!live.bytes) {
        err << target << ": error: " << live.problem << '\n';
        return kFailure;
    }
    const auto now = typesOf(*live.bytes);
    std::error_code ec;
    out << "  live    " << localTime(fs::last_write_time(pathOf(target), ec)) << "  "
        << (now ? std::to_string(now->rows.size()) + " types" : "errors for hosts") << "  " << target << '\n';
    int kept = 0;
    for (int n = 0; n < kBackupGenerations; ++n) {
        const fs::path file = backupOf(pathOf(target), n);
        const FileRead read = readFile(file.u8string());
        // A generation that cannot be read is skipped and the loop goes on, so a gap in the
        // numbers does not hide older backups.
        if (!read.bytes) continue;
        ++kept;
        const auto types = typesOf(*read.bytes);
        // setw applies to n alone and makes the number as wide as "live" with its padding above:
        // both lines reach the time at column 10. std::left stays set on out afterwards.
        out << "  " << std::left << std::setw(6) << n << "  " << localTime(fs::last_write_time(file, ec)) << "  "
            << (types ? std::to_string(types->rows.size()) + " types" : "errors for hosts") << "  "
            << file.u8string();
        // Compares only when both files give hosts types. Live is the `before` side, so "more"
        // counts types the backup has and live lacks: live with 1 and 2 against a backup with 2, 3
        // and 4 gives 2 more, 1 fewer.
        if (types && now) {
            const Changes c = changesBetween(*now, *types);
            if (c.none()) out << "  (the same types and texts as live)";
            else
                out << "  (against live: " << c.added.size() << " more, " << c.removed.size() << " fewer, "
                    << c.changed.size() << " other texts)";
        }
        out << '\n';
    }
    if (kept == 0) out << "  no backups of " << target << '\n';
    else out << "'pcbtrans rollback " << target << " N' puts backup N back; 'pcbtrans diff' shows the texts\n";
    return kAllFound;
}

int diffCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 2) throw Usage{"diff needs OLD and NEW"};
    std::optional<NamingTypes> sides[2];
    // OLD is handled before NEW, and the first file that cannot be used ends the command, so only
    // one of them is reported at a time.
    for (int i = 0; i < 2; ++i) {
        const auto bytes = readOrReport(o.rest[static_cast<std::size_t>(i)], err);
        if (!bytes) return kFailure;
        sides[i] = typesOf(*bytes);
        if (!sides[i]) {
            printErrors(o.rest[static_cast<std::size_t>(i)], *bytes, err);
            return kFailure;
        }
    }
    // Both sides are set here, since the loop returns otherwise. `sides` must stay alive until the
    // changes are printed, because they point into it.
    const Changes c = changesBetween(*sides[0], *sides[1]);
    out << o.rest[0] << " \u2192 " << o.rest[1] << ":\n";
    printChanges(c, out);
    // kNotFound says here that the files differ, so a script can tell that from equal files and
    // from a failure.
    return c.none() ? kAllFound : kNotFound;
}

}  // namespace tool
