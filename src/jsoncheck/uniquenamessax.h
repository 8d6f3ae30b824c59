#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_set>
#include <vector>

// A SAX reader that stops at the first object, at any depth, that names a member twice. Readers
// that pick values out of the same pass derive from it and call its start_object, key and
// end_object from their own.
class UniqueNamesSax : public nlohmann::json_sax<nlohmann::json>
{
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override;
    bool key(string_t &name) override;
    bool end_object() override;
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override;

    bool duplicateFound() const { return m_duplicate; }
    // Objects open around the current value: 1 inside the top-level object.
    int objectDepth() const { return m_depth; }

private:
    // The names seen in one open object. Most objects are small: a short list is searched in place,
    // a long one gets an index.
    struct Names
    {
        std::vector<std::string> list;
        std::unordered_set<std::string> index;
    };
    std::vector<Names> m_open;
    int m_depth = 0;
    bool m_duplicate = false;
};
