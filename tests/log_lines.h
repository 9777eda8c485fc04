// The sysop's log as the tests read it: each line's time stamp checked and
// taken off, so that what is left can be compared as text.
#pragma once

#include <fstream>
#include <regex>
#include <string>
#include <vector>

// The lines of the log file, each without its "YYYY-MM-DD HH:MM:SS " stamp;
// a line without a well-formed stamp is kept whole after "no stamp: ".
inline std::vector<std::string> log_lines(const std::string& path)
{
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        lines.push_back(std::regex_search(line, m, stamp) ? m.suffix().str() : "no stamp: " + line);
    }
    return lines;
}
