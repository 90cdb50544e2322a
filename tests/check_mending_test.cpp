// The edits check suggests mend a file in one go: applied, and the file
// checked again, they reach a clean file, and no later run points back at a
// place already mended (the mark of advice that takes several rounds). Every
// slip is reported in one run, the mistakes of structure after the first too:
// check reads on as its edits mend the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics.h"

namespace {

// Both ends count as touched. With `to` set to the offset plus the inserted length, one byte
// written at 40 gives 40 to 41, and a pure deletion at 40 gives 40 to 40, which a later edit can
// still hit.
struct Range {
    std::size_t from, to;  // the bytes an edit wrote, inclusive of its place
};

// Makes the run's edits and records what each wrote in `mended`, whose
// places move with the edits made after them.
std::string applyEdits(const std::string& bytes, const std::vector<tool::Edit>& edits, std::vector<Range>& mended) {
    // The ranges are taken from the edits reported back in `made`, not from those asked for, since
    // the loop below depends on their order.
    std::vector<tool::Edit> made;
    std::string out = tool::applyEdits(bytes, edits, &made);
    // Going backwards, an edit at 50 is recorded first and then moved by one at 20: if that one
    // inserts a single byte, 50 to 51 becomes 51 to 52. At the end every range, from this run or
    // an earlier one, is a place in `out`.
    for (const auto& e : made) {  // back to front
        // Signed, because an edit may shorten the text: a three-byte ” replaced by a one-byte
        // quote shifts what follows by -2.
        const std::ptrdiff_t shift =
            static_cast<std::ptrdiff_t>(e.insert.size()) - static_cast<std::ptrdiff_t>(e.remove);
        for (auto& r : mended)
            if (r.from > e.offset) r.from += shift, r.to += shift;
        mended.push_back({e.offset, e.offset + e.insert.size()});
    }
    return out;
}

struct Slip {
    const char* what;
    std::string bytes;
    // How many runs may still find something. With 1, the first run's edits must leave nothing for
    // the second to report.
    int runs = 1;
};

// Ends in "\n}\n", which the rows below rely on: cutting three bytes makes room for a trailing
// comma, cutting two drops the closing brace. It must stay defined before kSlips, which is built
// from it at start-up.
const std::string kTail =
    "  \"6\": {\"en\": \"Tombstone\", \"cn\": \"立碑\"},\n  \"9\": {\"en\": \"SolderBridge\", \"cn\": \"桥连\"}\n}\n";

// Each row, once mended, is a file of three entries, "1", "6" and "9". Two rows write out the
// whole file because their slips reach into the later entries.
const Slip kSlips[] = {
    {"a '}' too many", "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}},\n" + kTail},
    {"an entry without '}' and ','", "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"\n" + kTail},
    {"an entry without ','", "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}\n" + kTail},
    {"an entry without '}'", "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\",\n" + kTail},
    {"a Chinese closing quote", "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件”},\n" + kTail},
    {"Chinese quotes around a text", "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": “缺件”},\n" + kTail},
    {"full-width punctuation", "{\n  \"1\"：{\"en\"：\"MissingComponent\"，\"cn\": \"缺件\"}，\n" + kTail},
    {"an ideographic comma and space", "{\n  \"1\": {\"en\": \"MissingComponent\"、\u3000\"cn\": \"缺件\"},\n" + kTail},
    {"a ';' between entries", "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"};\n" + kTail},
    {"an unquoted word", "{\n  \"1\": {\"en\": MissingComponent, \"cn\": \"缺件\"},\n" + kTail},
    {"an unquoted name", "{\n  \"1\": {en: \"MissingComponent\", \"cn\": \"缺件\"},\n" + kTail},
    {"a trailing comma",
     "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"},\n" + kTail.substr(0, kTail.size() - 3) + ",\n}\n"},
    {"a doubled comma", "{\n  \"1\": {\"en\": \"MissingComponent\",, \"cn\": \"缺件\"},\n" + kTail},
    {"a text not closed", "{\n  \"1\": {\"en\": \"MissingComponent, \"cn\": \"缺件\"},\n" + kTail},
    {"a text not closed at the line's end", "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件},\n" + kTail},
    {"a name not closed", "{\n  \"1: {\"en\": \"MissingComponent\", \"cn\": \"缺件\"},\n" + kTail},
    {"an entry without '{'", "{\n  \"1\": \"en\": \"MissingComponent\", \"cn\": \"缺件\"},\n" + kTail},
    {"a comment",
     "{\n  // parts\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}, /* the usual */\n" + kTail},
    {"single quotes", "{\n  \"1\": {'en': 'MissingComponent', \"cn\": \"缺件\"},\n" + kTail},
    {"a Windows path", "{\n  \"1\": {\"en\": \"C:\\aoi\", \"cn\": \"缺件\"},\n" + kTail},
    {"a tab in a text", "{\n  \"1\": {\"en\": \"Missing\tComponent\", \"cn\": \"缺件\"},\n" + kTail},
    {"the file's '}' missing",
     "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"},\n" + kTail.substr(0, kTail.size() - 2)},
    {"several slips at once",
     "{\n  \"1\"：{\"en\": \"MissingComponent\"，\"cn\": \"缺件”},\n  \"6\": {\"en\": \"Tombstone\", \"cn\": "
     "\"立碑\"}\n  \"9\": {\"en\": \"SolderBridge\", \"cn\": \"桥连\"},\n}\n"},
    {"an Enter inside a name", "{\n  \"1\": {\"en\": \"Missing\nComponent\", \"cn\": \"缺件\"},\n" + kTail},
    {"an Enter inside a name, Windows line ends",
     "{\r\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺\r\n件\"},\r\n" + kTail},
    {"four mistakes of structure",
     "{\n  \"1\": {\"en\": \"MissingComponent\" \"cn\": \"缺件\"}\n  \"6\": {\"en\": \"Tombstone\",, \"cn\": "
     "\"立碑\"},\n"
     "  \"9\": {\"en\": \"SolderBridge\", \"cn\": \"桥连\",}\n}\n"},
};

TEST(CheckMending, SuggestedEditsReachACleanFileWithoutGoingBack) {
    for (const auto& slip : kSlips) {
        SCOPED_TRACE(slip.what);
        std::string bytes = slip.bytes;
        std::vector<Range> mended;
        std::string history;
        // The loop ends when a run finds nothing. A failed ASSERT leaves the whole test, so the
        // slips after it are not tried.
        for (int run = 1;; ++run) {
            const tool::Diagnosis d = tool::diagnose(bytes);
            if (d.found.empty()) break;
            // Added before the limit is checked, so that a failure also shows the text that is
            // still not clean.
            history += "run " + std::to_string(run) + ":\n" + bytes + "\n";
            ASSERT_LE(run, slip.runs) << "still not clean:\n" << history;
            std::vector<tool::Edit> edits;
            for (const auto& f : d.found) {
                ASSERT_TRUE(f.edit) << f.at.line << ":" << f.at.column << ": " << f.text << "\n" << history;
                // `mended` is empty on the first run, so this starts to matter with the second.
                // Touching is enough to fail: against a range 40 to 41, an insertion at 41 counts
                // as going back, one at 42 does not.
                for (const auto& r : mended)
                    ASSERT_FALSE(f.edit->offset <= r.to && r.from <= f.edit->offset + f.edit->remove)
                        << "back at a place already mended: " << f.at.line << ":" << f.at.column << ": " << f.text
                        << "\n"
                        << history;
                edits.push_back(*f.edit);
            }
            // Applied together, after all findings are gathered, because their offsets all refer
            // to the same `bytes`.
            bytes = applyEdits(bytes, edits, mended);
        }
        // No findings is not enough: edits that lost or merged an entry could also leave a clean
        // file.
        EXPECT_EQ(tool::diagnose(bytes).entries, 3u) << bytes;
    }
}

}  // namespace
