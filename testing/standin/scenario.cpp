/*
 * Implements the scenario and the kind-tagged records, each method holding its object's mutex, so
 * handlers running on several server threads can read sections and add records while the scenario
 * is replaced or the records cleared. Sections are handed out as copies, so a handler keeps a
 * consistent section even if a later load swaps the root. Records stay in insertion order, which
 * toJsonLines keeps.
 */
#include "testing/standin/scenario.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tess::standin {

bool Scenario::load(std::string_view text, std::string &error)
{
    // With exceptions off, malformed text parses to a discarded value instead of throwing; valid
    // JSON that is not an object (an array, say) is refused too, and the old root stays.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        error = "the scenario is not a JSON object";
        return false;
    }
    // Locked only after parsing, so a long parse never blocks readers.
    const std::lock_guard lock(m_mutex);
    m_root = std::move(parsed);
    return true;
}

Json Scenario::section(std::string_view key) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_root.find(std::string(key));
    // A section that is present but not an object, such as "login": 5, reads as an empty object,
    // so callers can use find and value without type checks.
    if (found == m_root.end() || !found->is_object())
        return Json::object();
    return *found;
}

void Records::add(std::string_view kind, Json record)
{
    const std::lock_guard lock(m_mutex);
    m_records.emplace_back(std::string(kind), std::move(record));
}

std::string Records::toJsonLines(std::string_view kind) const
{
    const std::lock_guard lock(m_mutex);
    std::string out;
    for (const auto &[recordKind, record] : m_records) {
        if (recordKind == kind)
            out += record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    }
    return out;
}

std::size_t Records::count(std::string_view kind,
                           const std::function<bool(const Json &)> &test) const
{
    const std::lock_guard lock(m_mutex);
    // The test runs under the lock, so it must not call back into this Records.
    return static_cast<std::size_t>(
        std::count_if(m_records.begin(), m_records.end(), [&](const auto &entry) {
            return entry.first == kind && test(entry.second);
        }));
}

void Records::clear()
{
    const std::lock_guard lock(m_mutex);
    m_records.clear();
}

bool readWholeFile(const std::string &path, std::string &content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = buffer.str();
    // Only a hard read error fails; an empty file gives true with empty content.
    return !in.bad();
}

} // namespace tess::standin
