// The scenario the stand-in service plays: one JSON object read from the file given with
// --scenario (or replaced at run time through POST /_control/scenario). Each endpoint group
// reads its own top-level key ("service", "collect", "login", "notice", "update", ...), so
// groups never step on each other's settings. What the groups were asked to do is kept as
// records by kind ("create", ...), which tests read through GET /_control/records?kind=K.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tess::standin {

using Json = nlohmann::json;

class Scenario
{
public:
    // Replaces the scenario by the JSON object in `text`; false (and the old scenario kept)
    // when the text is not a JSON object. `error` says why.
    bool load(std::string_view text, std::string &error);
    // A copy of the section `key`; an empty object when it is missing or not an object.
    Json section(std::string_view key) const;

private:
    mutable std::mutex m_mutex;
    Json m_root = Json::object();
};

class Records
{
public:
    void add(std::string_view kind, Json record);
    // The records of `kind` in the order they were added, one JSON object per line.
    std::string toJsonLines(std::string_view kind) const;
    // How many records of `kind` so far meet `test`.
    std::size_t count(std::string_view kind, const std::function<bool(const Json &)> &test) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Json>> m_records;
};

// Reads a whole file; false when it cannot be read.
bool readWholeFile(const std::string &path, std::string &content);

} // namespace tess::standin
