// Standard base64 encoding and decoding.
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace base {

namespace {
// Converts bytes to base64 text and back, using an alphabet and a reverse table built from it at
// compile time. The two decoders differ in what a fault costs: base64Decode gives up the whole
// result, while base64DecodePrefix keeps the quanta completed before it. The first streams bits
// through an accumulator; the second gathers four symbols at a time.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> decodeTable() {
    std::array<int8_t, 256> t{};
    // Zero is the value of 'A', so bytes outside the alphabet need -1.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kDecode = decodeTable();
}  // namespace

std::string base64Encode(std::string_view data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" gives 19, 22, 5, 46, hence
        // "TWFu".
        uint32_t n = (static_cast<unsigned char>(data[i]) << 16) |
                     (static_cast<unsigned char>(data[i + 1]) << 8) |
                     static_cast<unsigned char>(data[i + 2]);
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    // One byte left over yields two symbols and "==", two yield three and "=": "M" becomes "TQ==".
    if (i < data.size()) {
        uint32_t n = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) n |= static_cast<unsigned char>(data[i + 1]) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0;
    size_t symbols = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        int8_t v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        ++symbols;
        // Bits already written out shift off the top of the unsigned word harmlessly; at most 6
        // unread bits remain between symbols.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // A lone last symbol holds 6 bits, too few for a byte. Padding may be left out, but if present
    // it must complete the quantum: "TQ" and "TQ==" pass, "TQ=" fails.
    if (padding > 2 || (symbols + padding) % 4 == 1) return std::nullopt;
    if (padding > 0 && (symbols + padding) % 4 != 0) return std::nullopt;
    return out;
}

std::string base64DecodePrefix(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // One quantum of four characters; "=" may end the text in the last one.
        int v[4];
        int got = 0;
        bool end = false;
        for (; got < 4 && i < text.size(); ++i) {
            char c = text[i];
            if (c == '\r' || c == '\n') continue;
            if (c == '=') {
                end = true;
                break;
            }
            v[got] = kDecode[static_cast<unsigned char>(c)];
            if (v[got] < 0) return out;
            ++got;
        }
        if (end) {
            // Padding must complete the quantum and close the text.
            std::size_t pads = 0;
            while (i < text.size() && text[i] == '=') ++i, ++pads;
            if (got < 2 || got + pads != 4 || i != text.size()) return out;
        } else if (got < 4) {
            // Also the normal way out when only line breaks follow the last full quantum, with got
            // at 0.
            return out;
        }
        std::uint32_t n = 0;
        for (int k = 0; k < got; ++k) n |= std::uint32_t(v[k]) << (18 - 6 * k);
        const char chunk[3] = {char(n >> 16), char(n >> 8 & 0xff), char(n & 0xff)};
        // Two symbols carry one whole byte, three carry two and four carry three.
        out.append(chunk, std::size_t(got - 1));
        if (end) break;
    }
    return out;
}

}  // namespace base
