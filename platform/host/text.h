// Bounded code-page-437 texts and the one number reader.
//
// Every text of the door is a byte string of at most 255 characters; each
// record field has its own smaller maximum.  BoundedText<N> cuts every
// assignment to N bytes, so "at most N" never needs a separate check.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

template <std::size_t N>
class BoundedText {
public:
    static constexpr std::size_t max_length = N;

    BoundedText() = default;
    BoundedText(std::string_view v) : text_(v.substr(0, N)) {}
    BoundedText(const char* v) : BoundedText(std::string_view(v)) {}
    BoundedText(const std::string& v) : BoundedText(std::string_view(v)) {}
    template <std::size_t M>
    BoundedText(const BoundedText<M>& v) : BoundedText(v.view()) {}

    BoundedText& operator=(std::string_view v)
    {
        text_.assign(v.substr(0, N));
        return *this;
    }
    BoundedText& operator=(const char* v) { return *this = std::string_view(v); }
    BoundedText& operator=(const std::string& v) { return *this = std::string_view(v); }
    template <std::size_t M>
    BoundedText& operator=(const BoundedText<M>& v) { return *this = v.view(); }

    // Appends as far as the maximum allows; the rest is dropped.
    BoundedText& operator+=(std::string_view v)
    {
        text_.append(v.substr(0, N - text_.size()));
        return *this;
    }
    BoundedText& operator+=(char c)
    {
        if (text_.size() < N)
            text_.push_back(c);
        return *this;
    }

    std::string_view view() const { return text_; }
    const std::string& str() const { return text_; }
    operator std::string_view() const { return text_; }
    std::size_t size() const { return text_.size(); }
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    bool full() const { return text_.size() == N; }
    char operator[](std::size_t i) const { return text_[i]; }
    void clear() { text_.clear(); }
    void pop_back() { text_.pop_back(); }
    void resize(std::size_t n) { text_.resize(n < N ? n : N); }

    friend bool operator==(const BoundedText& a, std::string_view b) { return a.view() == b; }

private:
    std::string text_;
};

using Text = BoundedText<255>;

// A whole number as written: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits, which must make up the rest of the
// text.  A value with more digits than any field holds stops at
// whole_number_bound (or its negative), so it still reads as too big and
// never wraps.
inline constexpr std::int64_t whole_number_bound = std::int64_t {1} << 40;
struct WholeNumber {
    bool valid = false;
    bool hex = false;
    std::int64_t value = 0;
};
WholeNumber read_whole_number(std::string_view text);

// The number as the control file and the command line take it: 32-bit
// signed; anything else (invalid, beyond 32 bits) gives 0.  Narrower fields
// keep the low bits of the result.
std::int32_t parse_number(std::string_view text);

// A value narrowed into a field of type T: beyond the field's range it is
// the field's largest (or smallest) value, never its low bits.
template <std::integral T>
constexpr T saturate(std::int64_t value)
{
    static_assert(sizeof(T) <= 4, "every field fits in 32 bits");
    constexpr auto lowest = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    constexpr auto highest = static_cast<std::int64_t>(std::numeric_limits<T>::max());
    return static_cast<T>(value < lowest ? lowest : value > highest ? highest : value);
}

// The number as drop files (and out.inf) give it to a field of type T:
// read whole, then saturated; anything that is not a number gives 0.
template <std::integral T>
T saturated_number(std::string_view text)
{
    const WholeNumber number = read_whole_number(text);
    return number.valid ? saturate<T>(number.value) : T {0};
}

// a..z turned into A..Z; every other byte unchanged.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_upper(std::string_view text);

// The text without its leading and trailing spaces.
std::string_view without_outer_spaces(std::string_view text);

// Case-insensitive equality that folds only a..z.
bool ascii_iequal(std::string_view a, std::string_view b);

// The number in decimal, with a minus sign when negative.
std::string decimal_text(std::int64_t value);
