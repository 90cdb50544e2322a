/*
 * Holds a message as an id with arguments, or as ready text, and picks English or Chinese only
 * when it is rendered. operator<< takes the language stored in the stream and calls in(), which
 * lets appendTo fill the catalogue's pattern, arguments included. One Message can therefore go to
 * streams of different languages. A stream speaks English until setLanguage is called on it.
 */
#include "messages.h"

#include <cassert>

#include <ostream>

#include "platform/os.h"

namespace tool {
namespace {

// Indexed by the numeric value of Msg, so the entries must stand in the order of that enum.
constexpr CatalogueEntry kCatalogue[] = {
#define MSG(name, english, chinese) {#name, english, chinese},
#include "messages.def"
#undef MSG
};

// The stream's slot for its reader's language (0: English).
int languageSlot() {
    // Allocated once, as each xalloc call gives a new index; iword starts at 0, hence English.
    static const int slot = std::ios_base::xalloc();
    return slot;
}

}  // namespace

std::optional<Language> parseLanguage(std::string_view name) {
    if (name.substr(0, 2) == "zh") return Language::Chinese;
    // "C.UTF-8" counts as English; "de_DE" gives nullopt, and userLanguage falls back to English.
    if (name.substr(0, 2) == "en" || name == "C" || name.substr(0, 2) == "C." || name == "POSIX")
        return Language::English;
    return std::nullopt;
}

Language userLanguage() { return parseLanguage(pcbtrans::os::userInterfaceLanguage()).value_or(Language::English); }

Message Message::bilingual(std::string english, std::string chinese) {
    Message m(std::move(english));
    m.chinese_ = std::move(chinese);
    return m;
}

Message Message::of(Msg id, std::vector<Message> args) {
    assert(args.size() == detail::kArguments[static_cast<std::size_t>(id)] &&
           "a message given another number of arguments");
    Message m;
    m.id_ = id;
    m.args_ = std::move(args);
    return m;
}

Message say(Msg m, std::vector<Message> args) { return Message::of(m, std::move(args)); }

bool Message::operator==(const Message& o) const {
    return id_ == o.id_ && english_ == o.english_ && chinese_ == o.chinese_ && args_ == o.args_;
}

std::string Message::in(Language language) const {
    std::string out;
    appendTo(out, language);
    return out;
}

void Message::appendTo(std::string& out, Language language) const {
    if (!id_) {
        // Ready text without a Chinese version appears in English.
        out += language == Language::Chinese && !chinese_.empty() ? chinese_ : english_;
        return;
    }
    const CatalogueEntry& e = kCatalogue[static_cast<std::size_t>(*id_)];
    const std::string_view text = language == Language::Chinese ? e.chinese : e.english;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9') {
                const auto n = static_cast<std::size_t>(next - '1');
                // Arguments render in the same language and are not scanned again, so a '%' from
                // an argument's ready text stays literal. "%2: 5%%" with a and b gives "b: 5%"; a
                // number beyond the arguments adds nothing.
                if (n < args_.size()) args_[n].appendTo(out, language);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
}

void setLanguage(std::ios_base& stream, Language language) {
    stream.iword(languageSlot()) = language == Language::Chinese ? 1 : 0;
}

Language languageOf(std::ios_base& stream) {
    return stream.iword(languageSlot()) == 1 ? Language::Chinese : Language::English;
}

std::ostream& operator<<(std::ostream& out, const Message& m) { return out << m.in(languageOf(out)); }

const CatalogueEntry* catalogueBegin() { return std::begin(kCatalogue); }
const CatalogueEntry* catalogueEnd() { return std::end(kCatalogue); }

}  // namespace tool
