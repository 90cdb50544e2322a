// The program's words in two languages. Every text a person reads comes from
// the catalogue in messages.def by its name; what scripts read (list --tsv
// and --json, exit statuses, "FILE:LINE:COL: error:" prefixes) does not.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tool {

enum class Msg {
#define MSG(name, english, chinese) name,
#include "messages.def"
#undef MSG
};

enum class Language { English, Chinese };

// The language of the texts; English until set.
Language language();
void setLanguage(Language l);

// "zh", "en", or a locale name such as "zh_CN.UTF-8" or "en_US"; nullopt for
// anything else.
std::optional<Language> parseLanguage(std::string_view name);

// The user's language: on Windows the user interface language; on POSIX the
// first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set. Chinese when
// that is Chinese, English otherwise.
Language userLanguage();

// The text of `m` in the current language, with %1, %2, … replaced by the
// arguments in turn (%% is a '%'). With the message known where it is
// written, say<Msg::X>(a, b): another number of arguments than the
// catalogue's text takes does not compile. The form with the message as a
// value (chosen at run time) is checked by an assertion.
std::string say(Msg m, std::initializer_list<std::string_view> args = {});

namespace detail {
// The highest %N of a text: the arguments it takes.
constexpr std::size_t placeholders(const char* text) {
    std::size_t most = 0;
    for (; *text != '\0'; ++text) {
        if (text[0] != '%' || text[1] == '\0') continue;
        if (text[1] == '%') {
            ++text;
        } else if (text[1] >= '1' && text[1] <= '9') {
            const auto n = static_cast<std::size_t>(text[1] - '0');
            most = n > most ? n : most;
        }
    }
    return most;
}
constexpr std::size_t kArguments[] = {
#define MSG(name, english, chinese) placeholders(english),
#include "messages.def"
#undef MSG
};
}  // namespace detail

template <Msg M, class... Args>
std::string say(const Args&... args) {
    static_assert(sizeof...(Args) == detail::kArguments[static_cast<std::size_t>(M)],
                  "this message takes another number of arguments (see its text in messages.def)");
    return say(M, {std::string_view(args)...});
}

// Every entry, for the catalogue's own test.
struct CatalogueEntry {
    const char* name;
    const char* english;
    const char* chinese;
};
const CatalogueEntry* catalogueBegin();
const CatalogueEntry* catalogueEnd();

}  // namespace tool
