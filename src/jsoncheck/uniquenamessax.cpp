/*
 * Stops a JSON parse at the first object that names a member twice, by returning false from a SAX
 * callback. m_open holds the names by nesting level and m_depth counts the objects now open, so
 * key compares a name with those of the innermost object alone.
 */
#include "uniquenamessax.h"

namespace {
constexpr size_t IndexFrom = 16;
}

bool UniqueNamesSax::start_object(std::size_t)
{
    // A slot outlives its object and serves the next one at the same depth, so the old names are
    // cleared before use.
    if (size_t(m_depth) == m_open.size())
        m_open.emplace_back();
    Names &names = m_open[size_t(m_depth)];
    names.list.clear();
    names.index.clear();
    ++m_depth;
    return true;
}

bool UniqueNamesSax::key(string_t &name)
{
    Names &names = m_open[size_t(m_depth - 1)];
    if (names.list.size() < IndexFrom) {
        for (const std::string &seen : names.list) {
            if (seen == name) {
                m_duplicate = true;
                return false;
            }
        }
        names.list.push_back(name);
        // The sixteenth name copies the list into the index. The list then stays at 16, which
        // sends later names of this object to the index.
        if (names.list.size() == IndexFrom)
            names.index.insert(names.list.begin(), names.list.end());
        return true;
    }
    if (!names.index.insert(name).second) {
        m_duplicate = true;
        return false;
    }
    return true;
}

bool UniqueNamesSax::end_object()
{
    --m_depth;
    return true;
}

bool UniqueNamesSax::parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
{
    // m_duplicate stays unset, which keeps a syntax error distinct from a repeated name.
    return false;
}
