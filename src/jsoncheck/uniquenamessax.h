#pragma once

// SSE2 lets the reader scan long strings and runs of white space 16 bytes at a time. Its aligned
// loads may reach past the terminating zero into the rest of the same 16 bytes, which never leaves
// the page but which AddressSanitizer and ThreadSanitizer report (the neighbouring block may be free,
// or written by another thread); sanitizer builds read byte by byte.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define RAPIDJSON_SSE2
#endif
#else
#define RAPIDJSON_SSE2
#endif
#endif

#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

// A SAX handler that stops at the first object, at any depth, that names a member twice. Handlers
// that pick values out of the same pass derive from it (naming themselves as Derived, so that the
// reader calls them without virtual dispatch) and call its StartObject, Key and EndObject from
// their own.
template<typename Derived> class UniqueNamesSax : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Derived>
{
public:
    using SizeType = rapidjson::SizeType;

    UniqueNamesSax()
    {
        m_open.reserve(8);
        m_names.reserve(32);
        m_text.reserve(256);
    }

    bool Default() { return true; }
    bool StartObject()
    {
        m_open.push_back({m_names.size(), m_text.size(), {}});
        return true;
    }
    bool Key(const char *name, SizeType length, bool)
    {
        Open &open = m_open.back();
        const size_t count = m_names.size() - open.firstName;
        if (count < IndexFrom) {
            for (size_t i = open.firstName; i < m_names.size(); ++i) {
                const Name &seen = m_names[i];
                if (seen.length == length && std::memcmp(m_text.data() + seen.offset, name, length) == 0)
                    return duplicate();
            }
        } else {
            if (count == IndexFrom) {
                for (size_t i = open.firstName; i < m_names.size(); ++i)
                    open.index.emplace(m_text, m_names[i].offset, m_names[i].length);
            }
            if (!open.index.emplace(name, length).second)
                return duplicate();
        }
        m_names.push_back({m_text.size(), length});
        m_text.append(name, length);
        return true;
    }
    bool EndObject(SizeType)
    {
        m_names.resize(m_open.back().firstName);
        m_text.resize(m_open.back().firstText);
        m_open.pop_back();
        return true;
    }

    bool duplicateFound() const { return m_duplicate; }

private:
    bool duplicate()
    {
        m_duplicate = true;
        return false;
    }

    // The names of every open object lie one after another in m_text, each object's after those
    // of the objects around it, so that closing an object drops its names by cutting the end off.
    // Most objects are small: their few names are searched in place; a long one gets an index.
    static constexpr size_t IndexFrom = 16;
    struct Name
    {
        size_t offset;
        size_t length;
    };
    struct Open
    {
        size_t firstName;
        size_t firstText;
        std::unordered_set<std::string> index;
    };
    std::vector<Open> m_open;
    std::vector<Name> m_names;
    std::string m_text;
    bool m_duplicate = false;
};

namespace jsoncheck {
// A stream over text[0, size) that reads zeros once the text is used up and never moves past its
// end. The reader's encoding check takes the continuation bytes a lead byte announces without
// looking for the end; over a plain zero-terminated stream a lead byte at the end of the text sends
// it up to two bytes beyond the terminator.
class BoundedStream
{
public:
    using Ch = char;

    BoundedStream(const char *text, size_t size)
        : m_begin(text)
        , m_at(text)
        , m_end(text + size)
    {
    }
    Ch Peek() const { return m_at < m_end ? *m_at : '\0'; }
    Ch Take() { return m_at < m_end ? *m_at++ : '\0'; }
    size_t Tell() const { return size_t(m_at - m_begin); }
    // Never written to: the reader copies what it keeps into its own buffer.
    Ch *PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch *) { return 0; }

private:
    const char *m_begin;
    const char *m_at;
    const char *m_end;
};

// Reads text[0, size) with handler in one pass; false when the text is not JSON or the handler
// stopped it. text[size] must be a readable zero byte, as QByteArray and std::string keep one; a
// zero byte inside the text ends the document there, and the text is then refused.
// Nesting costs heap, not stack: a document of any depth is read without recursion. Text that is
// all ASCII needs no encoding check, which lets the reader take its fast string scan; other text is
// read through a stream that stops at its end. ExtraFlags adds the handler's own reading options.
inline bool isAscii(const char *text, size_t size)
{
    std::uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        high |= word;
    }
    for (; i < size; ++i)
        high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080u) == 0;
}

template<unsigned ExtraFlags = 0, typename Handler> bool readJson(const char *text, size_t size, Handler &handler)
{
    if (std::memchr(text, 0, size))
        return false;
    rapidjson::Reader reader;
    if (isAscii(text, size)) {
        rapidjson::StringStream stream(text);
        return !reader.Parse<rapidjson::kParseIterativeFlag | ExtraFlags>(stream, handler).IsError();
    }
    BoundedStream stream(text, size);
    return !reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | ExtraFlags>(stream,
                                                                                                           handler)
                .IsError();
}
} // namespace jsoncheck
