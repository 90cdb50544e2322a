// The program's words in two languages. Every text a person reads comes from
// the catalogue in messages.def by its name; what scripts read (list --tsv
// and --json, exit statuses, "FILE:LINE:COL: error:" prefixes) does not.
#pragma once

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
// arguments in turn (%% is a '%').
std::string say(Msg m, std::initializer_list<std::string_view> args = {});

// Every entry, for the catalogue's own test.
struct CatalogueEntry {
    const char* name;
    const char* english;
    const char* chinese;
};
const CatalogueEntry* catalogueBegin();
const CatalogueEntry* catalogueEnd();

}  // namespace tool
