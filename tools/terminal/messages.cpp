#include "messages.h"

#include <cassert>

#include <atomic>

#include "platform/os.h"

namespace tool {
namespace {

constexpr CatalogueEntry kCatalogue[] = {
#define MSG(name, english, chinese) {#name, english, chinese},
#include "messages.def"
#undef MSG
};

std::atomic<Language> current{Language::English};

}  // namespace

Language language() { return current.load(); }
void setLanguage(Language l) { current.store(l); }

std::optional<Language> parseLanguage(std::string_view name) {
    if (name.substr(0, 2) == "zh") return Language::Chinese;
    if (name.substr(0, 2) == "en" || name == "C" || name.substr(0, 2) == "C." || name == "POSIX")
        return Language::English;
    return std::nullopt;
}

Language userLanguage() { return parseLanguage(pcbtrans::os::userInterfaceLanguage()).value_or(Language::English); }

std::string say(Msg m, std::initializer_list<std::string_view> args) {
    const CatalogueEntry& e = kCatalogue[static_cast<std::size_t>(m)];
    assert(args.size() == detail::kArguments[static_cast<std::size_t>(m)] && "a message given another number of arguments");
    const std::string_view text = language() == Language::Chinese ? e.chinese : e.english;
    std::string out;
    out.reserve(text.size() + 32);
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
                if (n < args.size()) out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

const CatalogueEntry* catalogueBegin() { return std::begin(kCatalogue); }
const CatalogueEntry* catalogueEnd() { return std::end(kCatalogue); }

}  // namespace tool
