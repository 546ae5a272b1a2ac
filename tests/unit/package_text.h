// Builds package text for loader tests: lines joined with CR LF, closed by
// CR LF and the NUL the reader relies on.
#pragma once
#include <string>
#include <vector>

namespace qob::test {

inline std::vector<char> package_text(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    std::vector<char> v(t.begin(), t.end());
    v.push_back('\0');
    return v;
}

// The smallest declarations a package needs: the root class and its constructor.
inline std::vector<std::string> with_object(std::vector<std::string> metadata, std::vector<std::string> code = {}) {
    std::vector<std::string> l = {"[METADATA]", "unit System", "class object [none] 0 System",
                                  "0 2 p CClass FClassInfo 0"};
    l.insert(l.end(), metadata.begin(), metadata.end());
    l.push_back("[/METADATA]");
    l.push_back("[SOURCE]");
    l.push_back("method object::object.[a:1][m:0][p:00][r:v][v:]");
    l.push_back("ret");
    l.insert(l.end(), code.begin(), code.end());
    l.push_back("[/SOURCE]");
    return l;
}

}  // namespace qob::test
