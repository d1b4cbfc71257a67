#pragma once
// The kind of a value's text that a list-directed read refused, for the line
// that names it as the file writes it.
#include <cstddef>
#include <string>
#include <string_view>

namespace numerics {

// True for a text in the form of a number - an optional sign, digits with or
// without a point ("5.", ".5"), an optional exponent e, E, d or D - and for an
// infinity ("inf", "-Infinity"): a number, though perhaps beyond what the
// target of the read (double, float, int) can hold. False for everything
// else: a word, "nan", a number in quotes, an empty text.
constexpr bool written_as_number(std::string_view text) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const auto is_word = [&](std::string_view word) {
        if (text.size() - i != word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (lower(text[i + k]) != word[k]) return false;
        }
        return true;
    };
    if (is_word("inf") || is_word("infinity")) return true;
    const auto digits = [&]() {
        const std::size_t first = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - first;
    };
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (lower(text[i]) == 'e' || lower(text[i]) == 'd')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

// A value the list-directed reader gave back as unreadable (a quoted text
// comes without its quotes), as `record` - the text its READ read - writes
// it: a number in quotes with them ("'8.08e+02'"), the rest as it is.
inline std::string as_written(std::string_view unreadable, std::string_view record) {
    std::string text(unreadable);
    if (!written_as_number(text)) return text;
    for (const char quote : {'\'', '"'}) {
        const std::string quoted = quote + text + quote;
        if (record.find(quoted) != std::string_view::npos) return quoted;
    }
    return text;
}

}  // namespace numerics
