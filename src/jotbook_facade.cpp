// The part of Jotbook that lives in this library: the application's debug log.
#include <logging/jotbook.h>

Jotbook& Jotbook::operator=(const Jotbook&) = default;
Jotbook& Jotbook::operator=(Jotbook&&) noexcept = default;

void Jotbook::put(const std::string& where, const std::string& message) {
    const std::string logFile = "DebugMessage/Veldrin.log";
    put(logFile, where, message);
}
