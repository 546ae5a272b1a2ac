// Helpers for running qobasm and qobdump from tests: a private folder per
// test, files written into it, and a run that captures exit code and output.
// The children run with sanitizer exit codes of their own (86, 87), so that a
// crash can never pass for the tools' ordinary error exit (1).
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qob::tools::test {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_all(const std::string& path, std::string_view data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::string(QOB_TOOLS_TEST_TMP) + "/" + name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, std::string_view data) const { write_all(path(name), data); }
    std::string read(const std::string& name) const { return read_all(path(name)); }

    // Runs a command line in the test's folder.
    RunResult run(const std::string& args) const {
        std::string out = path(".stdout"), err = path(".stderr");
        std::string cmd = "cd '" + dir_ + "' && export ASAN_OPTIONS=exitcode=86:detect_leaks=1 "
                          "UBSAN_OPTIONS=exitcode=87:halt_on_error=1:print_stacktrace=1 && { " +
                          args + "; } >'" + out + "' 2>'" + err + "'";
        int status = std::system(cmd.c_str());
        RunResult r;
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = read_all(out);
        r.err = read_all(err);
        return r;
    }
    RunResult qobasm(const std::string& args) const { return run("'" + std::string(QOBASM_PATH) + "' " + args); }
    RunResult qobdump(const std::string& args) const { return run("'" + std::string(QOBDUMP_PATH) + "' " + args); }

    std::string dir_;
};

// An exit of the tool itself: 0 or its error code 1, and no sanitizer report.
inline void expect_clean_exit(const RunResult& r, int code) {
    EXPECT_EQ(r.exit_code, code) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
}

// Exact package text from lines: CR LF after each, one NUL at the end.
inline std::string package_text(std::initializer_list<const char*> lines) {
    std::string t;
    for (const char* l : lines) {
        t += l;
        t += "\r\n";
    }
    t += '\0';
    return t;
}

}  // namespace qob::tools::test
