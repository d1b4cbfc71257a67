#include "numerics/fortran_io.hpp"

#include "numerics/log.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace numerics {
namespace {

// ---------------------------------------------------------------------------
// Decimal rounding, half away from zero on the exact binary value.
//
// std::to_chars with a precision rounds the exact binary value correctly, but an
// exact half goes to the even digit. Fortran writers (and every hand check) round
// an exact half away from zero, so the one decimal position at which a double can
// be an exact half is found first and that case is rounded by hand.

// |a| = m 2^e with m odd. |a| is an exact half at decimal position q, that is
// |a| = (k + 1/2) 10^q for an integer k, only for q = e + 1, and for q > 0 only
// when 5^q divides m. Returns that q, or INT_MIN when there is none.
int tie_position(double a) {
    int exp2 = 0;
    const double fraction = std::frexp(a, &exp2);
    auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int e = exp2 - 53;
    if (m == 0) return INT_MIN;
    const int zeros = std::countr_zero(m);
    m >>= zeros;
    e += zeros;
    const int q = e + 1;
    if (q > 0) {
        if (q > 22) return INT_MIN;  // 5^23 > 2^53 > m
        std::uint64_t power = 1;
        for (int i = 0; i < q; ++i) power *= 5;
        if (m % power != 0) return INT_MIN;
    }
    return q;
}

// Adds one unit in the last digit of digits[0..n); returns true on a carry out of
// the first digit (the digits are then all '0').
bool increment_digits(char* digits, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (digits[i] == '.') continue;
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    return true;
}

constexpr int max_digits = 1100;  // field widths are limited to max_width below

// Powers of ten 10^k, k = -40..60, each the correctly rounded double of its
// decimal (exact up to 10^22).
constexpr int fast_power_low = -40;
constexpr int fast_power_high = 60;
const double* powers_of_ten() {
    static const auto table = [] {
        std::array<double, fast_power_high - fast_power_low + 1> t{};
        for (int k = fast_power_low; k <= fast_power_high; ++k) {
            const std::string text = "1e" + std::to_string(k);
            std::from_chars(text.data(), text.data() + text.size(), t[static_cast<std::size_t>(k - fast_power_low)]);
        }
        return t;
    }();
    return table.data();
}

// The common case of significant_digits without the exact decimal expansion:
// a is scaled into [10^(n-1), 10^n) by one multiplication (relative error
// below 2.3e-16: the power of ten and the product are each rounded once) and
// rounded to the nearest integer. Rounding to nearest is continuous except at
// the halves, so the digits are those of the exact value unless the scaled
// value lies within the error bound of a half; then, and for n > 9 or a
// magnitude beyond the table, it gives up (false) and the exact path decides.
bool fast_significant_digits(double a, int n, char* digits, int& exponent) {
    if (n > 9) return false;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ffu);
    if (biased == 0 || biased == 0x7ff) return false;  // subnormal, infinite or NaN
    const int binary_exponent = biased - 1022;          // a = m 2^e, m in [0.5, 1)
    // log10(a) lies in [(e - 1) log10(2), e log10(2)): p is exact or one low.
    int p = static_cast<int>(std::floor((binary_exponent - 1) * 0.30102999566398120));
    const double* pow10 = powers_of_ten();
    const double low = pow10[n - 1 - fast_power_low];
    const double high = pow10[n - fast_power_low];
    double scaled = 0.0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int k = n - 1 - p;
        if (k < fast_power_low || k > fast_power_high) return false;
        scaled = a * pow10[k - fast_power_low];
        if (scaled >= high) {
            ++p;
        } else if (scaled < low) {
            --p;
        } else {
            break;
        }
    }
    if (!(scaled >= low && scaled < high)) return false;
    // scaled < 10^9: the conversion truncates, which is the floor here.
    auto integer = static_cast<std::uint64_t>(scaled);
    const double fraction = scaled - static_cast<double>(integer);
    if (std::fabs(fraction - 0.5) <= scaled * 1e-15) return false;
    if (fraction > 0.5) ++integer;
    if (static_cast<double>(integer) >= high) {  // 99...9.5 rounds up to the next power of ten
        integer = static_cast<std::uint64_t>(low);
        ++p;
    }
    for (int i = n - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    }
    exponent = p;
    return true;
}

// n >= 1 significant digits of a > 0 (finite) into digits[0..n); returns the
// decimal exponent of the first digit: a ~ d1.d2d3... 10^exponent.
int significant_digits(double a, int n, char* digits) {
    if (int exponent = 0; fast_significant_digits(a, n, digits, exponent)) return exponent;
    char buffer[max_digits + 16];
    auto convert = [&](int precision, int count) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific, precision);
        const char* p = buffer;
        digits[0] = *p++;
        if (count > 1) ++p;  // '.'
        for (int i = 1; i < count; ++i) digits[i] = *p++;
        ++p;  // 'e'
        int exponent = 0;
        std::from_chars(*p == '+' ? p + 1 : p, result.ptr, exponent);
        return exponent;
    };
    int exponent = convert(n - 1, n);
    if (tie_position(a) == exponent - (n - 1)) {
        // An exact half at the last digit: the n + 1 digits are exact and end in 5.
        exponent = convert(n, n + 1);
        if (increment_digits(digits, n)) {
            digits[0] = '1';
            ++exponent;
        }
    }
    return exponent;
}

// a >= 0 (finite) rounded to a whole multiple of 10^q; returns the digits of the
// multiple without leading zeros ("0" for zero).
void rounded_multiple(double a, int q, std::string& out) {
    out.clear();
    char buffer[2048];
    if (q <= 0) {
        const int precision = -q;
        auto convert = [&](int p) {
            auto result = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::fixed, p);
            return static_cast<int>(result.ptr - buffer);
        };
        int length = convert(precision);
        if (tie_position(a) == q) {
            length = convert(precision + 1) - 1;  // exact, drop the final 5
            if (precision == 0) --length;         // and the point that preceded it
            if (increment_digits(buffer, length)) out.push_back('1');
        }
        for (int i = 0; i < length; ++i)
            if (buffer[i] != '.') out.push_back(buffer[i]);
    } else {
        // The integer part of a double is exact; the tail below 10^q decides alone
        // (a tail from 5 0...0 up rounds away from zero, the fraction cannot change that).
        auto result = std::to_chars(buffer, buffer + sizeof buffer, std::trunc(a), std::chars_format::fixed, 0);
        const int length = static_cast<int>(result.ptr - buffer);
        if (length < q) {
            out.push_back('0');
            return;
        }
        if (length == q) {
            out.push_back(buffer[0] >= '5' ? '1' : '0');
            return;
        }
        const int head = length - q;
        const bool up = buffer[head] >= '5';
        if (up && increment_digits(buffer, head)) out.push_back('1');
        out.append(buffer, head);
    }
    const auto first = out.find_first_not_of('0');
    if (first == std::string::npos) {
        out.assign(1, '0');
    } else {
        out.erase(0, first);
    }
}

// ---------------------------------------------------------------------------
// Output fields.

void put_stars(std::string& out, int width) { out.append(static_cast<std::size_t>(std::max(width, 1)), '*'); }

// Right-justifies text in width (0: minimal width); asterisks when it does not fit.
void put_field(std::string& out, std::string_view text, int width) {
    if (width == 0) {
        out.append(text);
    } else if (static_cast<int>(text.size()) > width) {
        put_stars(out, width);
    } else {
        out.append(static_cast<std::size_t>(width) - text.size(), ' ');
        out.append(text);
    }
}

void put_special(std::string& out, double v, int width) {
    std::string text;
    if (std::isnan(v)) {
        text = "NaN";
    } else {
        const bool negative = v < 0;
        const bool full = width == 0 || width >= 8 + (negative ? 1 : 0);
        text = negative ? "-" : "";
        text += full ? "Infinity" : "Inf";
    }
    put_field(out, text, width);
}

void put_integer(std::string& out, long long value, int width, int min_digits) {
    char buffer[48];
    char* p = buffer;
    const bool negative = value < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    if (negative) *p++ = '-';
    char digits[24];
    int count = 0;
    if (!(magnitude == 0 && min_digits == 0)) {
        auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
        count = static_cast<int>(result.ptr - digits);
    }
    std::string text(buffer, p);
    if (min_digits > count) text.append(static_cast<std::size_t>(min_digits - count), '0');
    text.append(digits, static_cast<std::size_t>(count));
    put_field(out, text, width);
}

// Fw.d with scale factor k: the value times 10^k.
void put_fixed(std::string& out, double v, int width, int decimals, int scale) {
    if (!std::isfinite(v)) {
        put_special(out, v, width);
        return;
    }
    thread_local std::string digits;
    rounded_multiple(std::fabs(v), -(decimals + scale), digits);
    const int length = static_cast<int>(digits.size());
    std::string text;
    if (std::signbit(v)) text.push_back('-');
    const bool no_integer_part = length <= decimals;
    if (length > decimals) {
        text.append(digits, 0, static_cast<std::size_t>(length - decimals));
    }
    const std::size_t integer_end = text.size();
    text.push_back('.');
    if (length < decimals) text.append(static_cast<std::size_t>(decimals - length), '0');
    text.append(digits, static_cast<std::size_t>(std::max(length - decimals, 0)), std::string::npos);
    // The zero before the point of a value below 1 is written when there is room.
    if (no_integer_part && (width == 0 || static_cast<int>(text.size()) < width))
        text.insert(integer_end, 1, '0');
    put_field(out, text, width);
}

// Appends the exponent field: E+dd up to 99, then sign and three digits.
bool exponent_text(std::string& text, int exponent) {
    const int magnitude = std::abs(exponent);
    if (magnitude > 999) return false;
    if (magnitude <= 99) text.push_back('E');
    text.push_back(exponent < 0 ? '-' : '+');
    if (magnitude > 99) text.push_back(static_cast<char>('0' + magnitude / 100));
    text.push_back(static_cast<char>('0' + magnitude / 10 % 10));
    text.push_back(static_cast<char>('0' + magnitude % 10));
    return true;
}

// Ew.d with scale factor k (kPEw.d): for -d < k <= 0 the mantissa is 0.0..0ddd
// (|k| zeros, d + k digits), for 0 < k < d + 2 it has k digits before the point
// and d - k + 1 after it.
void put_exponent(std::string& out, double v, int width, int decimals, int scale) {
    if (!std::isfinite(v)) {
        put_special(out, v, width);
        return;
    }
    if (scale <= -decimals || scale >= decimals + 2) {
        put_stars(out, width);
        return;
    }
    const int count = scale <= 0 ? decimals + scale : decimals + 1;
    char digits[max_digits];
    int exponent = 0;
    const double a = std::fabs(v);
    if (a == 0) {
        std::fill(digits, digits + count, '0');
    } else {
        exponent = significant_digits(a, count, digits) + 1 - scale;
    }
    std::string text;
    if (std::signbit(v)) text.push_back('-');
    const std::size_t zero_at = text.size();
    if (scale <= 0) {
        text.push_back('.');
        text.append(static_cast<std::size_t>(-scale), '0');
        text.append(digits, static_cast<std::size_t>(count));
    } else {
        text.append(digits, static_cast<std::size_t>(scale));
        text.push_back('.');
        text.append(digits + scale, static_cast<std::size_t>(count - scale));
    }
    if (!exponent_text(text, exponent)) {
        put_stars(out, width);
        return;
    }
    if (scale <= 0 && static_cast<int>(text.size()) < width) text.insert(zero_at, 1, '0');
    put_field(out, text, width);
}

// ESw.d: one non-zero digit before the point, d after it.
void put_scientific(std::string& out, double v, int width, int decimals) {
    if (!std::isfinite(v)) {
        put_special(out, v, width);
        return;
    }
    const int count = decimals + 1;
    char digits[max_digits];
    int exponent = 0;
    const double a = std::fabs(v);
    if (a == 0) {
        std::fill(digits, digits + count, '0');
    } else {
        exponent = significant_digits(a, count, digits);
    }
    std::string text;
    if (std::signbit(v)) text.push_back('-');
    text.push_back(digits[0]);
    text.push_back('.');
    text.append(digits + 1, static_cast<std::size_t>(decimals));
    if (!exponent_text(text, exponent)) {
        put_stars(out, width);
        return;
    }
    put_field(out, text, width);
}

// Gw.d for a real: F editing with d significant digits followed by four blanks
// when the rounded value lies in [0.1, 10^d), else Ew.d with the scale factor.
// Zero is written as F(w-4).(d-1).
void put_general(std::string& out, double v, int width, int decimals, int scale) {
    if (!std::isfinite(v)) {
        put_special(out, v, width);
        return;
    }
    const double a = std::fabs(v);
    if (decimals > 0) {
        int position = -1;  // exponent of the value as 0.d1d2... 10^position
        if (a == 0) {
            position = 1;
        } else {
            char digits[max_digits];
            position = significant_digits(a, decimals, digits) + 1;
        }
        if (position >= 0 && position <= decimals) {
            if (width - 4 < 1) {
                put_stars(out, width);
                return;
            }
            put_fixed(out, v, width - 4, decimals - position, 0);
            out.append(4, ' ');
            return;
        }
    }
    put_exponent(out, v, width, decimals, scale);
}

void put_text(std::string& out, std::string_view text, int width) {
    if (width < 0) {
        out.append(text);
    } else if (static_cast<int>(text.size()) >= width) {
        out.append(text.substr(0, static_cast<std::size_t>(width)));
    } else {
        out.append(static_cast<std::size_t>(width) - text.size(), ' ');
        out.append(text);
    }
}

// ---------------------------------------------------------------------------
// Format parsing.

enum class node_kind : std::uint8_t { data, blanks, slash, literal, scale, open, close };
enum class edit : std::uint8_t { I, F, E, ES, G, A };

struct node {
    explicit node(node_kind k) : kind(k) {}
    node_kind kind;
    edit descriptor = edit::I;
    int repeat = 1;
    int width = 0;     // -1: A without width
    int decimals = -1; // d of F/E/ES/G, m of Iw.m (-1: not given)
    int value = 0;     // n of nX, k of kP
    std::string text;  // literal
};

struct parsed_format {
    std::vector<node> nodes;   // nodes[0] and nodes.back() are the outer parentheses
    std::size_t reversion = 1; // where format control reverts
    bool has_data = false;
};

// A field width, a number of decimals or a minimum digit count sizes one
// field: it stays within what one field can sensibly hold (and the digit
// buffers above). A repeat count or a count of blanks only says how many
// items or blanks follow, so the writers of tables build them from their
// column counts (30 columns a mode, thousands of modes): they are bounded by
// the int range only.
constexpr int max_width = 1000;
constexpr long long max_count = std::numeric_limits<int>::max();

[[noreturn]] void bad_format(std::string_view format, std::string_view why) {
    throw std::invalid_argument("invalid format \"" + std::string(format) + "\": " + std::string(why));
}

parsed_format parse_format(std::string_view format) {
    parsed_format parsed;
    std::size_t i = 0;
    const std::size_t n = format.size();
    auto skip_blanks = [&] {
        while (i < n && (format[i] == ' ' || format[i] == '\t')) ++i;
    };
    auto read_number = [&](int& value, long long limit = max_width) {
        skip_blanks();
        if (i >= n || format[i] < '0' || format[i] > '9') return false;
        long long v = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            v = v * 10 + (format[i] - '0');
            if (v > limit) bad_format(format, "number too large");
            ++i;
        }
        value = static_cast<int>(v);
        return true;
    };
    skip_blanks();
    if (i >= n || format[i] != '(') bad_format(format, "it must start with '('");
    ++i;
    parsed.nodes.push_back(node(node_kind::open));
    int depth = 1;
    std::vector<std::size_t> opens{0};
    while (true) {
        skip_blanks();
        while (i < n && (format[i] == ',' || format[i] == ' ' || format[i] == '\t')) ++i;
        if (i >= n) bad_format(format, "missing ')'");
        const char c = format[i];
        if (c == ')') {
            ++i;
            node close(node_kind::close);
            close.value = static_cast<int>(opens.back());
            parsed.nodes.push_back(close);
            opens.pop_back();
            if (--depth == 0) break;
            continue;
        }
        if (c == '\'' || c == '"') {
            node literal(node_kind::literal);
            ++i;
            while (true) {
                if (i >= n) bad_format(format, "unterminated literal");
                if (format[i] == c) {
                    if (i + 1 < n && format[i + 1] == c) {
                        literal.text.push_back(c);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal.text.push_back(format[i++]);
            }
            parsed.nodes.push_back(std::move(literal));
            continue;
        }
        bool negative = false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            ++i;
        }
        int count = 0;
        const bool has_count = read_number(count, max_count);
        if ((c == '-' || c == '+') && !has_count) bad_format(format, "sign without a number");
        skip_blanks();
        if (i >= n) bad_format(format, "missing ')'");
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i])));
        if (letter == 'P') {
            if (!has_count) bad_format(format, "P needs a scale factor");
            if (count > 99) bad_format(format, "scale factor out of range");
            ++i;
            node scale(node_kind::scale);
            scale.value = negative ? -count : count;
            parsed.nodes.push_back(scale);
            continue;
        }
        if (negative || (c == '+')) bad_format(format, "a sign is only allowed before P");
        if (has_count && count == 0) bad_format(format, "a repeat count must be positive");
        const int repeat = has_count ? count : 1;
        if (letter == 'X') {
            ++i;
            node blanks(node_kind::blanks);
            blanks.value = repeat;
            parsed.nodes.push_back(blanks);
            continue;
        }
        if (letter == '/') {
            ++i;
            node slash(node_kind::slash);
            slash.repeat = repeat;
            parsed.nodes.push_back(slash);
            continue;
        }
        if (letter == '(') {
            ++i;
            node open(node_kind::open);
            open.repeat = repeat;
            if (depth == 1) parsed.reversion = parsed.nodes.size();
            opens.push_back(parsed.nodes.size());
            parsed.nodes.push_back(open);
            ++depth;
            continue;
        }
        node data(node_kind::data);
        data.repeat = repeat;
        ++i;
        switch (letter) {
            case 'I': data.descriptor = edit::I; break;
            case 'F': data.descriptor = edit::F; break;
            case 'G': data.descriptor = edit::G; break;
            case 'A': data.descriptor = edit::A; break;
            case 'E':
                data.descriptor = edit::E;
                if (i < n && std::toupper(static_cast<unsigned char>(format[i])) == 'S') {
                    data.descriptor = edit::ES;
                    ++i;
                }
                break;
            default: bad_format(format, std::string("unknown descriptor '") + format[i - 1] + "'");
        }
        int width = 0;
        const bool has_width = read_number(width);
        if (!has_width) {
            if (data.descriptor != edit::A) bad_format(format, "missing field width");
            width = -1;
        }
        data.width = width;
        skip_blanks();
        if (i < n && format[i] == '.') {
            ++i;
            int decimals = 0;
            if (!read_number(decimals)) bad_format(format, "missing digits after '.'");
            data.decimals = decimals;
        }
        const bool needs_decimals = data.descriptor == edit::F || data.descriptor == edit::E ||
                                    data.descriptor == edit::ES || data.descriptor == edit::G;
        if (needs_decimals && data.decimals < 0) bad_format(format, "missing '.d'");
        if (data.descriptor == edit::A && data.decimals >= 0) bad_format(format, "A takes no '.d'");
        if (width == 0 && data.descriptor != edit::I && data.descriptor != edit::F)
            bad_format(format, "zero width is only allowed for I and F");
        parsed.has_data = true;
        parsed.nodes.push_back(data);
    }
    skip_blanks();
    if (i != n) bad_format(format, "text after the final ')'");
    return parsed;
}

// Parsed formats are kept per thread: writers use a handful of formats in loops.
struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

const parsed_format& cached_format(std::string_view format) {
    thread_local std::unordered_map<std::string, std::unique_ptr<parsed_format>, text_hash, std::equal_to<>> cache;
    if (auto found = cache.find(format); found != cache.end()) return *found->second;
    auto parsed = std::make_unique<parsed_format>(parse_format(format));
    if (cache.size() >= 256) cache.clear();
    return *cache.emplace(std::string(format), std::move(parsed)).first->second;
}

void put_item(std::string& out, const node& data, const format_item& item, int scale) {
    const int width = data.width;
    switch (data.descriptor) {
        case edit::I:
            if (const auto* v = std::get_if<long long>(&item)) {
                put_integer(out, *v, width, data.decimals < 0 ? 1 : data.decimals);
            } else {
                put_stars(out, width);
            }
            return;
        case edit::A:
            if (const auto* s = std::get_if<std::string>(&item)) {
                put_text(out, *s, width);
            } else {
                put_stars(out, width);
            }
            return;
        case edit::G:
            if (const auto* v = std::get_if<long long>(&item)) {
                put_integer(out, *v, width, 1);
                return;
            }
            if (const auto* s = std::get_if<std::string>(&item)) {
                put_text(out, *s, width);
                return;
            }
            break;
        default:
            if (std::holds_alternative<std::string>(item)) {
                put_stars(out, width);
                return;
            }
            break;
    }
    const double v = std::holds_alternative<double>(item) ? std::get<double>(item)
                                                           : static_cast<double>(std::get<long long>(item));
    switch (data.descriptor) {
        case edit::F: put_fixed(out, v, width, data.decimals, scale); break;
        case edit::E: put_exponent(out, v, width, data.decimals, scale); break;
        case edit::ES: put_scientific(out, v, width, data.decimals); break;
        case edit::G: put_general(out, v, width, data.decimals, scale); break;
        default: break;
    }
}

}  // namespace

std::vector<std::string> format_records(std::string_view format, std::span<const format_item> items) {
    const parsed_format& parsed = cached_format(format);
    const auto& nodes = parsed.nodes;
    if (!parsed.has_data && !items.empty()) bad_format(format, "items given to a format without data descriptors");

    std::vector<std::string> records;
    std::string record;
    std::size_t pending_blanks = 0;  // nX: written only when more characters follow
    int scale = 0;
    std::size_t next = 0;
    std::size_t consumed_at_reversion = static_cast<std::size_t>(-1);
    struct frame {
        std::size_t open;
        int remaining;
    };
    std::vector<frame> frames;
    const std::size_t last = nodes.size() - 1;
    auto end_record = [&] {
        records.push_back(std::move(record));
        record.clear();
        pending_blanks = 0;
    };
    auto flush_blanks = [&] {
        record.append(pending_blanks, ' ');
        pending_blanks = 0;
    };

    std::size_t position = 1;
    while (true) {
        const node& current = nodes[position];
        switch (current.kind) {
            case node_kind::close:
                if (position == last) {
                    if (next == items.size()) {
                        end_record();
                        return records;
                    }
                    if (next == consumed_at_reversion)
                        bad_format(format, "the part it reverts to has no data descriptor");
                    consumed_at_reversion = next;
                    end_record();
                    position = parsed.reversion;
                    continue;
                } else {
                    frame& top = frames.back();
                    if (--top.remaining > 0) {
                        position = top.open + 1;
                    } else {
                        frames.pop_back();
                        ++position;
                    }
                }
                continue;
            case node_kind::open:
                frames.push_back({position, current.repeat});
                break;
            case node_kind::data:
                for (int r = 0; r < current.repeat; ++r) {
                    if (next == items.size()) {
                        end_record();
                        return records;
                    }
                    flush_blanks();
                    put_item(record, current, items[next++], scale);
                }
                break;
            case node_kind::blanks:
                pending_blanks += static_cast<std::size_t>(current.value);
                break;
            case node_kind::slash:
                for (int r = 0; r < current.repeat; ++r) end_record();
                break;
            case node_kind::literal:
                flush_blanks();
                record.append(current.text);
                break;
            case node_kind::scale:
                scale = current.value;
                break;
        }
        ++position;
    }
}

std::string format_text(std::string_view format, std::initializer_list<format_item> items) {
    const auto records = format_records(format, std::span<const format_item>(items.begin(), items.size()));
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text.append(records[i]);
    }
    return text;
}

std::string integer_descriptor(int width, long long value) {
    int digits = value < 0 ? 2 : 1;
    for (unsigned long long rest = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
         rest >= 10; rest /= 10) {
        ++digits;
    }
    char text[16] = {'I'};
    char* end = std::to_chars(text + 1, text + sizeof text, std::max(width, digits)).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
}

real_field_format::real_field_format(std::string_view format) {
    const parsed_format parsed = parse_format(format);
    bool have_data = false;
    for (std::size_t i = 1; i + 1 < parsed.nodes.size(); ++i) {
        const node& n = parsed.nodes[i];
        if (n.kind == node_kind::blanks && !have_data) {
            blanks_ += n.value;
        } else if (n.kind == node_kind::scale && !have_data) {
            scale_ = n.value;
        } else if (n.kind == node_kind::data && !have_data && n.repeat == 1 && n.descriptor != edit::I &&
                   n.descriptor != edit::A) {
            have_data = true;
            kind_ = static_cast<int>(n.descriptor);
            width_ = n.width;
            decimals_ = n.decimals;
        } else {
            bad_format(format, "a real field group is blanks, a scale factor and one F, E, ES or G field");
        }
    }
    if (!have_data) bad_format(format, "a real field group needs one F, E, ES or G field");
}

void real_field_format::append(std::string& out, double value) const {
    out.append(static_cast<std::size_t>(blanks_), ' ');
    // 1PEw.d, the result-file field: the common case written straight from
    // its digits (sign, d.ddddd, E, two exponent digits), as put_exponent
    // writes it; everything else goes the general way.
    if (static_cast<edit>(kind_) == edit::E && scale_ == 1 && decimals_ <= 8 && value != 0.0) {
        char digits[16];
        int exponent = 0;
        if (fast_significant_digits(std::fabs(value), decimals_ + 1, digits, exponent) && exponent >= -99 &&
            exponent <= 99) {
            char text[32];
            int n = 0;
            if (std::signbit(value)) text[n++] = '-';
            text[n++] = digits[0];
            text[n++] = '.';
            for (int i = 1; i <= decimals_; ++i) text[n++] = digits[i];
            text[n++] = 'E';
            text[n++] = exponent < 0 ? '-' : '+';
            const int magnitude = std::abs(exponent);
            text[n++] = static_cast<char>('0' + magnitude / 10);
            text[n++] = static_cast<char>('0' + magnitude % 10);
            put_field(out, std::string_view(text, static_cast<std::size_t>(n)), width_);
            return;
        }
    }
    switch (static_cast<edit>(kind_)) {
        case edit::F: put_fixed(out, value, width_, decimals_, scale_); break;
        case edit::E: put_exponent(out, value, width_, decimals_, scale_); break;
        case edit::ES: put_scientific(out, value, width_, decimals_); break;
        default: put_general(out, value, width_, decimals_, scale_); break;
    }
}

void real_field_format::append_row(std::string& out, std::span<const float> values) const {
    out.reserve(out.size() + values.size() * static_cast<std::size_t>(field_length()));
    for (const float v : values) append(out, static_cast<double>(v));
}

void real_field_format::append_row(std::string& out, std::span<const double> values) const {
    out.reserve(out.size() + values.size() * static_cast<std::size_t>(field_length()));
    for (const double v : values) append(out, v);
}

std::string list_directed_record(std::initializer_list<format_item> items) {
    detail::record_builder builder;
    for (const auto& item : items) {
        if (const auto* v = std::get_if<long long>(&item)) {
            builder.number(*v);
        } else if (const auto* d = std::get_if<double>(&item)) {
            builder.number(*d);
        } else {
            builder.add_text(std::get<std::string>(item));
        }
    }
    return builder.take();
}

// ---------------------------------------------------------------------------
// List-directed input.

namespace {

bool ends_value(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "inf" or "infinity" in any case, with an optional sign.
bool names_infinity(std::string_view word) {
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
    const auto is = [&](std::string_view name) {
        return word.size() == name.size() &&
               std::equal(word.begin(), word.end(), name.begin(), [](char a, char b) { return (a | 0x20) == b; });
    };
    return is("inf") || is("infinity");
}

// Checks the form [sign] digits [. digits] [exponent] and converts it with
// std::from_chars (d/D exponents written as e, no '+' sign), correctly rounded
// to Real. A value too small for Real reads as zero; one too large is no number.
template <class Real>
std::optional<Real> convert_real(std::string_view word, bool* beyond_range = nullptr) {
    std::size_t i = 0;
    const std::size_t n = word.size();
    while (i < n && (word[i] == ' ' || word[i] == '\t')) ++i;
    const std::size_t start = i;
    bool negative = false;
    if (i < n && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    const std::size_t mantissa = i;
    std::size_t integer_digits = 0, fraction_digits = 0;
    long long leading = 0;  // power of ten of the first non-zero digit, +1
    bool nonzero = false;
    while (i < n && is_digit(word[i])) {
        if (word[i] != '0' && !nonzero) nonzero = true;
        if (nonzero) ++leading;
        ++integer_digits;
        ++i;
    }
    if (i < n && word[i] == '.') {
        ++i;
        while (i < n && is_digit(word[i])) {
            if (!nonzero) {
                if (word[i] != '0') {
                    nonzero = true;
                } else {
                    --leading;
                }
            }
            ++fraction_digits;
            ++i;
        }
    }
    if (integer_digits + fraction_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = i;
    long long exponent = 0;
    std::size_t exponent_start = n;
    if (i < n && (word[i] == 'e' || word[i] == 'E' || word[i] == 'd' || word[i] == 'D')) {
        exponent_start = ++i;
        if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < n && is_digit(word[i])) {
            if (exponent < 100000) exponent = exponent * 10 + (word[i] - '0');
            ++i;
        }
        if (i == digits) return std::nullopt;
        if (word[exponent_start] == '-') exponent = -exponent;
    }
    if (i < n && !ends_value(word[i])) return std::nullopt;

    // Copy for from_chars: no '+', exponent letter e.
    char small[128];
    std::string large;
    const std::size_t length = i - start;
    char* buffer = small;
    if (length + 1 > sizeof small) {
        large.resize(length + 1);
        buffer = large.data();
    }
    std::size_t k = 0;
    if (negative) buffer[k++] = '-';
    for (std::size_t j = mantissa; j < mantissa_end; ++j) buffer[k++] = word[j];
    if (exponent_start != n) {
        buffer[k++] = 'e';
        for (std::size_t j = exponent_start; j < i; ++j) buffer[k++] = word[j];
    }
    Real value{};
    const auto result = std::from_chars(buffer, buffer + k, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero, overflow is not a number.
        if (!nonzero || leading + exponent <= 0) return negative ? -Real(0) : Real(0);
        if (beyond_range) *beyond_range = true;
        return std::nullopt;
    }
    if (result.ec != std::errc() || result.ptr != buffer + k) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse_real(std::string_view word) { return convert_real<double>(word); }
std::optional<float> parse_real_float(std::string_view word) { return convert_real<float>(word); }

value_as_written::kind_t parse_real_kind(std::string_view word, double& value) {
    bool beyond_range = false;
    if (const std::optional<double> v = convert_real<double>(word, &beyond_range)) {
        value = *v;
        return value_as_written::number;
    }
    value = std::numeric_limits<double>::quiet_NaN();
    return beyond_range || names_infinity(word) ? value_as_written::beyond_range : value_as_written::not_a_number;
}

std::string value_name(value_as_written::kind_t kind, std::string_view text, std::string_view kept) {
    if (kind == value_as_written::null) {
        std::string name(text);
        if (!name.empty()) name += ' ';
        name += "(a null value, read as ";
        name += kept;
        name += ')';
        return name;
    }
    if (kind == value_as_written::not_reached || text.empty()) return std::string(kept);
    return std::string(text);
}

std::optional<long long> parse_integer(std::string_view word) {
    std::size_t i = 0;
    const std::size_t n = word.size();
    while (i < n && (word[i] == ' ' || word[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    const std::size_t digits = i;
    while (i < n && is_digit(word[i])) ++i;
    if (i == digits) return std::nullopt;
    if (i < n && !ends_value(word[i])) return std::nullopt;
    unsigned long long magnitude = 0;
    const auto result = std::from_chars(word.data() + digits, word.data() + i, magnitude);
    if (result.ec != std::errc()) return std::nullopt;
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        return magnitude == limit + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<long long>(magnitude);
}

struct list_reader::token {
    enum kind_t { value, null, slash, bad, end_of_file };
    std::string_view text;  // an unquoted value (points into the record)
    std::string quoted;     // the contents of a quoted string
    bool is_quoted = false;
    long long repeat = 1;
    std::string_view written;     // the whole item as the record has it: repeat count and quotes included
    bool starts_record = false;   // only blanks stand before it in its record
    std::size_t count_length = 0; // the characters of a good repeat count "r*" in `written`
};

list_reader::list_reader(std::istream& in) : in_(&in) {}

bool list_reader::next_record() {
    if (at_end_ || !std::getline(*in_, record_)) {
        at_end_ = true;
        record_open_ = false;
        return false;
    }
    if (!record_.empty() && record_.back() == '\r') record_.pop_back();
    ++records_read_;
    position_ = 0;
    record_open_ = true;
    return true;
}

// The next value of the current READ. A comma directly after a separator comma
// (or first in the READ) is a null value; the end of a record separates like a
// blank.
int list_reader::next_token(token& out) {
    out.is_quoted = false;
    out.repeat = 1;
    out.text = {};
    out.written = {};
    out.starts_record = false;
    out.count_length = 0;
    while (true) {
        if (!record_open_ && !next_record()) return token::end_of_file;
        while (position_ < record_.size() && (record_[position_] == ' ' || record_[position_] == '\t')) ++position_;
        if (position_ >= record_.size()) {
            record_open_ = false;
            continue;
        }
        const char c = record_[position_];
        if (c == ',') {
            ++position_;
            if (comma_pending_) return token::null;
            comma_pending_ = true;
            continue;
        }
        if (c == '/') {
            ++position_;
            return token::slash;
        }
        comma_pending_ = false;
        const std::size_t item_start = position_;
        out.starts_record = record_.find_first_not_of(" \t") == item_start;
        const auto item = [&] { return std::string_view(record_).substr(item_start, position_ - item_start); };
        // r*v and r*: a repeat count. A count that is no count ("0*1") is one
        // bad item up to its end, value included, so that the items after it
        // keep their places.
        std::size_t j = position_;
        while (j < record_.size() && is_digit(record_[j])) ++j;
        bool bad_count = false;
        if (j > position_ && j < record_.size() && record_[j] == '*') {
            const auto count = parse_integer(std::string_view(record_).substr(position_, j - position_));
            bad_count = !count || *count <= 0;
            position_ = j + 1;
            if (!bad_count) {
                out.repeat = *count;
                out.count_length = position_ - item_start;
            }
            if (position_ >= record_.size() || ends_value(record_[position_])) {
                out.written = item();
                return bad_count ? token::bad : token::null;
            }
        }
        const char first = record_[position_];
        if (first == '\'' || first == '"') {
            out.is_quoted = true;
            out.quoted.clear();
            ++position_;
            while (position_ < record_.size()) {
                const char ch = record_[position_++];
                if (ch == first) {
                    if (position_ < record_.size() && record_[position_] == first) {
                        out.quoted.push_back(first);
                        ++position_;
                        continue;
                    }
                    break;
                }
                out.quoted.push_back(ch);
            }
            out.written = item();
            return bad_count ? token::bad : token::value;
        }
        const std::size_t start = position_;
        while (position_ < record_.size() && !ends_value(record_[position_])) ++position_;
        out.text = std::string_view(record_).substr(start, position_ - start);
        out.written = item();
        return bad_count ? token::bad : token::value;
    }
}

// `assign(i, kind, t)` takes item t (a value, a null value or a bad repeat
// count) for target i and returns false to end the READ as failed.
template <class Assign>
bool list_reader::read_sequence(std::size_t count, Assign&& assign) {
    if (count == 0) return skip_record();
    record_open_ = false;   // every READ starts with a new record
    comma_pending_ = true;  // a comma first in the READ gives a null value
    token t;
    std::size_t i = 0;
    bool ok = true;
    while (i < count) {
        const int kind = next_token(t);
        if (kind == token::end_of_file) return false;
        if (kind == token::slash) break;
        const std::size_t copies = static_cast<std::size_t>(std::min<long long>(t.repeat, static_cast<long long>(count - i)));
        for (std::size_t r = 0; r < copies; ++r, ++i) {
            if (!assign(i, kind, t)) {
                ok = false;
                break;
            }
        }
        if (!ok) break;
    }
    record_open_ = false;  // the rest of the last record is skipped
    return ok;
}

namespace {

struct assign_target {
    bool operator()(int* target, const auto& t) const {
        if (t.is_quoted) return false;
        const auto v = parse_integer(t.text);
        if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return false;
        *target = static_cast<int>(*v);
        return true;
    }
    bool operator()(long long* target, const auto& t) const {
        if (t.is_quoted) return false;
        const auto v = parse_integer(t.text);
        if (!v) return false;
        *target = *v;
        return true;
    }
    bool operator()(double* target, const auto& t) const {
        if (t.is_quoted) return false;
        const auto v = parse_real(t.text);
        if (!v) return false;
        *target = *v;
        return true;
    }
    bool operator()(float* target, const auto& t) const {
        if (t.is_quoted) return false;
        const auto v = parse_real_float(t.text);
        if (!v) return false;
        *target = *v;
        return true;
    }
    bool operator()(float_and_text* target, const auto& t) const {
        if (!(*this)(&target->value, t)) return false;
        target->text.assign(t.written);
        target->kind = value_as_written::number;
        return true;
    }
    bool operator()(std::string* target, const auto& t) const {
        if (t.is_quoted) {
            *target = t.quoted;
        } else {
            target->assign(t.text);
        }
        return true;
    }
};

}  // namespace

namespace {

// The plain READ's answer to the item kinds: a null value leaves its target
// as it is, a bad repeat count fails the READ, a value goes to `assign`.
template <class Token, class Assign>
auto values_only(Assign&& assign) {
    return [&assign](std::size_t i, int kind, const Token& t) {
        if (kind == Token::null) return true;
        if (kind == Token::bad) return false;
        return assign(i, t);
    };
}

}  // namespace

bool list_reader::read(std::initializer_list<list_target> targets) {
    const list_target* begin = targets.begin();
    const auto value = [&](std::size_t i, const token& t) {
        return std::visit([&](auto* target) { return assign_target{}(target, t); }, begin[i]);
    };
    const auto assign = values_only<token>(value);
    return read_sequence(targets.size(), [&](std::size_t i, int kind, const token& t) {
        // A text target learns of its null value, so that a line can name it.
        if (auto* const* target = std::get_if<float_and_text*>(&begin[i]); target && kind == token::null) {
            (*target)->text.assign(t.written);
            (*target)->kind = value_as_written::null;
        }
        return assign(i, kind, t);
    });
}

bool list_reader::read_values(std::span<double> values) {
    return read_sequence(values.size(), values_only<token>([&](std::size_t i, const token& t) {
                             return assign_target{}(&values[i], t);
                         }));
}

bool list_reader::read_values(std::span<double> values, std::vector<value_as_written>& texts) {
    texts.assign(values.size(), value_as_written{});
    // The values an item "r*c" still gives after the one at hand.
    long long copies_left = 0;
    return read_sequence(values.size(), [&](std::size_t i, int kind, const token& t) {
        value_as_written& written = texts[i];
        written.repeated = copies_left > 0;
        copies_left = written.repeated ? copies_left - 1 : static_cast<long long>(t.repeat) - 1;
        written.text.assign(t.written);
        written.record = records_read_;
        written.starts_record = t.starts_record;
        written.count_length = t.count_length;
        if (kind == token::null) {
            written.kind = value_as_written::null;
            return true;
        }
        if (kind == token::value && !t.is_quoted) {
            written.kind = parse_real_kind(t.text, values[i]);
        } else {
            values[i] = std::numeric_limits<double>::quiet_NaN();
            written.kind = value_as_written::not_a_number;
        }
        return true;
    });
}

bool list_reader::skip_record() {
    if (!next_record()) return false;
    record_open_ = false;
    return true;
}

int list_reader::records_read() const { return records_read_; }

bool list_reader::eof() const {
    if (at_end_) return true;
    if (record_open_) return false;
    return in_->peek() == std::char_traits<char>::eof();
}

values_read_again read_again(std::istream& in, std::streampos start, std::size_t values) {
    in.clear();
    in.seekg(start);
    list_reader reader(in);
    std::vector<double> numbers(values);
    values_read_again again;
    again.ended = !reader.read_values(numbers, again.texts);
    return again;
}

}  // namespace numerics
