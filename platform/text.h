// Bounded code-page-437 texts and the one number reader.
//
// Every text of the door is a byte string of at most 255 characters; each
// record field has its own smaller maximum.  BoundedText<N> cuts every
// assignment to N bytes, so "at most N" never needs a separate check.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Reads a whole number: leading blanks, an optional sign, then decimal digits
// or "$" and hexadecimal digits, which must make up the rest of the text.
// The value is 32-bit signed; anything else (empty, trailing characters,
// overflow) gives 0.  Narrower fields keep the low bits of the result.
std::int32_t parse_number(std::string_view text);

// a..z turned into A..Z; every other byte unchanged.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_upper(std::string_view text);

// Case-insensitive equality that folds only a..z.
bool ascii_iequal(std::string_view a, std::string_view b);

// The number in decimal, with a minus sign when negative.
std::string decimal_text(std::int64_t value);
