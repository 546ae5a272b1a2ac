// Every package test (and the default package) makes the round trip:
// qobasm writes the package and its text, qobdump gives back exactly that
// text, qobasm makes the same bytes again from it, and qobdump --check
// answers as qobasm did (a test that is meant to be refused, with
// "; assemble: refused", is refused by both).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace qob::tools::test {
namespace {

namespace fs = std::filesystem;

class RoundTrip : public ToolTest {};

std::vector<std::string> package_sources() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(QOB_PACKAGE_TESTS)) {
        std::string p = e.path().string();
        if (e.path().extension() != ".qas" || e.path().filename().string()[0] == '_' ||
            p.find("/lib/") != std::string::npos)
            continue;
        out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    out.push_back(std::string(QOB_PACKAGE_SOURCES) + "/main.qas");
    return out;
}

TEST_F(RoundTrip, QobasmQobdumpAndQobasmAgainGiveTheSamePackage) {
    std::vector<std::string> sources = package_sources();
    ASSERT_GT(sources.size(), 20u);
    const std::string includes = "-I '" + std::string(QOB_PACKAGE_SOURCES) + "' -I '" + QOB_PACKAGE_TESTS + "/lib' ";
    for (const std::string& src : sources) {
        SCOPED_TRACE(src);
        bool refused = read_all(src).find("; assemble: refused") != std::string::npos;
        std::string dir = fs::path(src).parent_path().string();
        RunResult a = qobasm(includes + "-I '" + dir + "' " + (refused ? "--refused " : "") +
                             "-o a.qob --text a.txt '" + src + "'");
        expect_clean_exit(a, 0);
        std::string text = read("a.txt");
        ASSERT_FALSE(text.empty());
        RunResult dump = qobdump("a.qob");
        expect_clean_exit(dump, 0);
        EXPECT_TRUE(dump.out + '\0' == text) << "qobdump gives another text than qobasm wrote";
        write("b.txt", dump.out + '\0');
        RunResult again = qobasm(std::string(refused ? "--refused " : "") + "-o b.qob b.txt");
        expect_clean_exit(again, 0);
        EXPECT_TRUE(read("b.qob") == read("a.qob")) << "the text assembles to other bytes";
        RunResult check = qobdump("--check a.qob");
        expect_clean_exit(check, refused ? 1 : 0);
    }
}

}  // namespace
}  // namespace qob::tools::test
