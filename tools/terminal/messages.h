// The program's words in two languages. Every text a person reads comes from
// the catalogue in messages.def by its name; what scripts read (list --tsv
// and --json, exit statuses, "FILE:LINE:COL: error:" prefixes) does not.
// Below the commands a text is a Message, an id and its arguments; only the
// edge makes words of it, in a language it is given.
#pragma once

#include <cstddef>
#include <ios>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {

enum class Msg {
#define MSG(name, english, chinese) name,
#include "messages.def"
#undef MSG
};

enum class Language { English, Chinese };

// "zh", "en", or a locale name such as "zh_CN.UTF-8" or "en_US"; nullopt for
// anything else.
std::optional<Language> parseLanguage(std::string_view name);

// The user's language: on Windows the user interface language; on POSIX the
// first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set. Chinese when
// that is Chinese, English otherwise.
Language userLanguage();

// Something to be said, kept as data until a person reads it: a message of
// the catalogue with its arguments (each a Message again), or words said as
// they are (a path, a number, a key), or the system's own text in both
// languages. Words are made of it only at the edge, in the reader's
// language, so the layers below the commands never choose one.
class Message {
public:
    Message() = default;  // nothing to say: empty()
    Message(std::string verbatim) : english_(std::move(verbatim)) {}
    Message(std::string_view verbatim) : english_(verbatim) {}
    Message(const char* verbatim) : english_(verbatim) {}
    static Message bilingual(std::string english, std::string chinese);
    static Message of(Msg id, std::vector<Message> args);

    bool empty() const { return !id_ && english_.empty() && chinese_.empty(); }
    // The message's id; nullopt for words said as they are.
    std::optional<Msg> id() const { return id_; }
    const std::vector<Message>& args() const { return args_; }
    // The words in `language`.
    std::string in(Language language) const;
    bool operator==(const Message& o) const;
    bool operator!=(const Message& o) const { return !(*this == o); }
    // Words are compared once said, in a language: never a message with them.
    bool operator==(const std::string&) const = delete;
    bool operator==(const char*) const = delete;

private:
    void appendTo(std::string& out, Language language) const;

    std::optional<Msg> id_;
    std::string english_, chinese_;  // verbatim: english_ alone (said in both); bilingual: both
    std::vector<Message> args_;
};

// The language a stream's reader reads: what `out << message` writes in.
// English until set; set by whoever owns the stream (main for the terminal,
// the page for each request).
void setLanguage(std::ios_base& stream, Language language);
Language languageOf(std::ios_base& stream);
std::ostream& operator<<(std::ostream& out, const Message& m);

// Message `m` with its arguments: say<Msg::X>(a, b), where another number of
// arguments than the catalogue's text takes (%1, %2, …; %% is a '%') does not
// compile. The form with the message as a value (chosen at run time) is
// checked by an assertion, and the catalogue's test checks every text.
Message say(Msg m, std::vector<Message> args = {});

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
Message say(const Args&... args) {
    static_assert(sizeof...(Args) == detail::kArguments[static_cast<std::size_t>(M)],
                  "this message takes another number of arguments (see its text in messages.def)");
    return Message::of(M, {Message(args)...});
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
