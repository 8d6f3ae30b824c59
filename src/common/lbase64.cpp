/*
 * Converts bytes to Base64 and back, three bytes to four characters at a time. encode sends its
 * characters through addLineFeedIfNeeded, which can break the text into lines; decode strips line
 * feeds first, then rebuilds the bytes from the values sextet gives.
 */
#include "lbase64.h"

#include <QtGlobal>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void addLineFeedIfNeeded(std::string &out, int lineLength)
{
    // The feed itself counts towards lineLength: with 5, one goes in at size 4 and the next at
    // size 9, leaving lines of four characters.
    if (lineLength > 0 && (out.size() + 1) % static_cast<size_t>(lineLength) == 0)
        out += '\n';
}

unsigned sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // The padding character '=' lands here too; decode relies on its zero and drops the surplus
    // bytes by its padding count.
    return 0;
}
} // namespace

std::string lBase64::encode(const void *data, unsigned long length, int lineLength)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    auto put = [&](char c) {
        addLineFeedIfNeeded(out, lineLength);
        out += c;
    };
    for (unsigned long i = 0; i < length; i += 3) {
        const unsigned long left = length - i;
        const unsigned b0 = bytes[i];
        const unsigned b1 = left > 1 ? bytes[i + 1] : 0;
        const unsigned b2 = left > 2 ? bytes[i + 2] : 0;
        put(kAlphabet[b0 >> 2]);
        put(kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
        put(left > 1 ? kAlphabet[((b1 & 0x0f) << 2) | (b2 >> 6)] : '=');
        put(left > 2 ? kAlphabet[b2 & 0x3f] : '=');
    }
    // put adds a feed only ahead of a further character, so the last line is closed here.
    if (lineLength > 0 && (out.empty() || out.back() != '\n'))
        out += '\n';
    return out;
}

std::vector<unsigned char> lBase64::decode(const std::string &input)
{
    std::string text;
    text.reserve(input.size());
    for (char c : input) {
        if (c != '\n')
            text += c;
    }
    std::vector<unsigned char> out;
    // The padding test below reads the last two characters, so shorter text must stop here.
    if (text.size() <= 1) {
        qWarning("Base64: invalid text (too short), nothing decoded");
        return out;
    }
    size_t padding = 0;
    if (text[text.size() - 1] == '=')
        ++padding;
    if (text[text.size() - 2] == '=')
        ++padding;

    out.reserve(text.size() / 4 * 3);
    // One to three characters left over after the last full group are ignored.
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        const unsigned v
            = (sextet(text[i]) << 18) | (sextet(text[i + 1]) << 12) | (sextet(text[i + 2]) << 6) | sextet(text[i + 3]);
        const bool last = i + 4 == text.size();
        out.push_back(static_cast<unsigned char>(v >> 16));
        // For "TQ==" padding is 2, so only the first byte, 0x4D, is kept.
        if (!last || padding < 2)
            out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
        if (!last || padding < 1)
            out.push_back(static_cast<unsigned char>(v & 0xff));
    }
    return out;
}
