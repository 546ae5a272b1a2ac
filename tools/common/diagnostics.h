// Findings of the package checker, addressed by 0-based line index in the
// package text; each tool maps the index to what it shows the user.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace qob::tools {

enum class Severity { warning, error, note };   // note: an error that was expected (qobasm --refused)

struct Diagnostic {
    size_t line;  // 0-based line index in the package text; kNoLine for the whole text
    Severity severity;
    std::string message;
};

constexpr size_t kNoLine = static_cast<size_t>(-1);

struct Diagnostics {
    std::vector<Diagnostic> items;
    void error(size_t line, std::string message) { items.push_back({line, Severity::error, std::move(message)}); }
    void warning(size_t line, std::string message) { items.push_back({line, Severity::warning, std::move(message)}); }
    size_t error_count() const {
        size_t n = 0;
        for (const auto& d : items) n += d.severity == Severity::error;
        return n;
    }
};

}  // namespace qob::tools
