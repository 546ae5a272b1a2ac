// list_sort with script comparators reached through their thunks: both
// conventions, a comparator that sorts another list, exceptions from the
// comparator (and from a nested one) at the caller's try with every item
// still in the list, a comparator that empties the list, and one without any
// try around it. Each runs both ways list_sort has of calling a thunk: its
// method entered directly (the comparators as they are) and the thunk's code
// called natively (the same comparators with a string local, which the
// direct entry does not serve). Under ASan each test also shows that nothing
// leaked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interp_support.h"

namespace qob {
namespace {

using test::Script;

// Items 5 3 9 1 7 in slot 0, the comparator's thunk in slot 1.
std::vector<std::string> with_list(const char* comparator, int convention, std::vector<std::string> body) {
    std::vector<std::string> code = {
        "callstd list_create", "stvptr 0",
        "ldvptr 0", "ldint 5", "callstd list_add",
        "ldvptr 0", "ldint 3", "callstd list_add",
        "ldvptr 0", "ldint 9", "callstd list_add",
        "ldvptr 0", "ldint 1", "callstd list_add",
        "ldvptr 0", "ldint 7", "callstd list_add",
        std::string("ldstr \"") + comparator + "\"", "ldint " + std::to_string(convention), "callstd EntryPoint",
        "stvptr 1",
    };
    code.insert(code.end(), body.begin(), body.end());
    return code;
}

// Probes the five items, then frees the list.
const std::vector<std::string> kShowAndFree = {
    "ldvptr 0", "ldint 0", "callstd list_get", "callstd probe",
    "ldvptr 0", "ldint 1", "callstd list_get", "callstd probe",
    "ldvptr 0", "ldint 2", "callstd list_get", "callstd probe",
    "ldvptr 0", "ldint 3", "callstd list_get", "callstd probe",
    "ldvptr 0", "ldint 4", "callstd list_get", "callstd probe",
    "ldvptr 0", "callstd list_free",
};

// The ways of calling: "" keeps the comparators' headers, "s" adds a string local.
const char* const kWays[] = {"", "s"};

// Adds the extra local letters to the comparator headers (those with three
// parameters and an int result).
std::vector<std::string> with_locals(std::vector<std::string> code, const char* locals) {
    for (std::string& l : code)
        if (l.rfind("method ", 0) == 0 && l.find("[p:03][r:i]") != std::string::npos) l.insert(l.size() - 1, locals);
    return code;
}

std::vector<std::string> program(std::vector<std::string> methods, std::vector<std::string> main,
                                 const char* locals = "") {
    methods = with_locals(methods, locals);
    methods.push_back("method Main.[a:0][m:0][p:00][r:v][v:pppii]");
    methods.insert(methods.end(), main.begin(), main.end());
    methods.push_back("ret");
    return methods;
}

const std::vector<std::string> kByValue = {
    "method ByValue.[a:0][m:0][p:03][r:i][v:iip]", "ldvint 0", "ldvint 1", "sub", "return", "ret",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ListSort, ScriptComparatorInBothConventionsAndOrders) {
    for (const char* way : kWays) {
        for (int convention : {0, 1}) {
            Script s;
            std::vector<std::string> main = with_list("ByValue", convention, {
                "ldvptr 0", "ldvptr 1", "ldint 0", "ldint 0", "callstd list_sort",
            });
            main = concat(main, {"ldvptr 0", "ldint 0", "callstd list_get", "callstd probe",
                                 "ldvptr 0", "ldint 4", "callstd list_get", "callstd probe",
                                 "ldvptr 0", "ldvptr 1", "ldint 1", "ldint 0", "callstd list_sort"});
            ASSERT_TRUE(s.load({}, program(kByValue, concat(main, kShowAndFree), way)));
            EXPECT_EQ(s.run("Main"), "");
            EXPECT_EQ(s.joined(), "(pointer) 1; (pointer) 9; (pointer) 9; (pointer) 7; (pointer) 5; (pointer) 3; (pointer) 1")
                << "convention " << convention;
            EXPECT_EQ(s.stack()->count, 0);
        }
    }
}

// The comparator sorts the list it gets as its user pointer (descending,
// with ByValue), then compares; the outer sort still ends ascending.
TEST(ListSort, ComparatorSortsAnotherList) {
    for (const char* way : kWays) {
        Script s;
        std::vector<std::string> methods = concat(kByValue, {
            "method Nested.[a:0][m:0][p:03][r:i][v:iipp]",
            "ldvptr 2", "ldstr \"ByValue\"", "ldint 0", "callstd EntryPoint", "ldint 1", "ldint 0", "callstd list_sort",
            "ldvint 0", "ldvint 1", "sub", "return", "ret",
        });
        std::vector<std::string> main = with_list("Nested", 0, {
            "callstd list_create", "stvptr 2",
            "ldvptr 2", "ldint 20", "callstd list_add",
            "ldvptr 2", "ldint 40", "callstd list_add",
            "ldvptr 2", "ldint 30", "callstd list_add",
            "ldvptr 0", "ldvptr 1", "ldint 0", "ldvptr 2", "callstd list_sort",
            "ldvptr 2", "ldint 0", "callstd list_get", "callstd probe",
            "ldvptr 2", "ldint 2", "callstd list_get", "callstd probe",
            "ldvptr 2", "callstd list_free",
        });
        ASSERT_TRUE(s.load({}, program(methods, concat(main, kShowAndFree), way)));
        EXPECT_EQ(s.run("Main"), "");
        EXPECT_EQ(s.joined(), "(pointer) 40; (pointer) 20; (pointer) 1; (pointer) 3; (pointer) 5; (pointer) 7; (pointer) 9");
    }
}

// Items of a list after an interrupted sort, sorted here: the same five.
void expect_all_items(const Script& s, size_t first) {
    std::vector<std::string> got(s.out.begin() + static_cast<long>(first), s.out.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"(pointer) 1", "(pointer) 3", "(pointer) 5", "(pointer) 7", "(pointer) 9"}));
}

TEST(ListSort, ComparatorExceptionReachesTheCallersTry) {
    for (const char* way : kWays) {
        struct Case {
            const char* why;
            std::vector<std::string> fail;   // run by the comparator when it meets the item 7
        } cases[] = {
            {"throw", {"ldstr \"boom\"", "throw Exception"}},
            {"raised natively", {"ldint 1", "ldint 0", "div", "empty"}},
        };
        for (const Case& c : cases) {
            Script s;
            std::vector<std::string> cmp = {
                "method Failing.[a:0][m:0][p:03][r:i][v:iip]",
                "ldvint 1", "ldint 7", "beq", "cmp @go",
            };
            cmp = concat(cmp, c.fail);
            cmp = concat(cmp, {"@go:", "ldvint 0", "ldvint 1", "sub", "return", "ret"});
            std::vector<std::string> main = with_list("Failing", 0, {
                "try @handler",
                "ldvptr 0", "ldvptr 1", "ldint 0", "ldint 0", "callstd list_sort",
                "ldstr \"not reached\"", "callstd probe",
                "catch @done",
                "@handler:",
                "exc 2", "ldvptr 2", "callstd probe_exc", "delexc",
                "@done:",
            });
            ASSERT_TRUE(s.load({}, program(cmp, concat(main, kShowAndFree), way)));
            EXPECT_EQ(s.run("Main"), "") << c.why << ": nothing reported";
            ASSERT_EQ(s.out.size(), 6u) << c.why << ": " << s.joined();
            EXPECT_EQ(s.out[0].rfind(c.why[0] == 't' ? "exc boom|Failing/" : "exc Division by zero.|Failing/", 0), 0u)
                << s.out[0];
            expect_all_items(s, 1);
            EXPECT_EQ(s.stack()->count, 0);
            EXPECT_EQ(s.stack()->entry_caller, nullptr);
        }
    }
}

TEST(ListSort, NestedComparatorExceptionReachesTheOuterTry) {
    for (const char* way : kWays) {
        Script s;
        std::vector<std::string> methods = {
            "method Boom.[a:0][m:0][p:03][r:i][v:iip]", "ldstr \"inner\"", "throw Exception", "ldint 0", "return", "ret",
            "method Outer.[a:0][m:0][p:03][r:i][v:iipp]",
            "ldvptr 2", "ldstr \"Boom\"", "ldint 0", "callstd EntryPoint", "ldint 0", "ldint 0", "callstd list_sort",
            "ldvint 0", "ldvint 1", "sub", "return", "ret",
        };
        std::vector<std::string> main = with_list("Outer", 0, {
            "callstd list_create", "stvptr 2",
            "ldvptr 2", "ldint 1", "callstd list_add",
            "ldvptr 2", "ldint 2", "callstd list_add",
            "try @handler",
            "ldvptr 0", "ldvptr 1", "ldint 0", "ldvptr 2", "callstd list_sort",
            "catch @done",
            "@handler:",
            "exc 3", "ldvptr 3", "callstd probe_exc", "delexc",
            "@done:",
            "ldvptr 2", "callstd list_free",
        });
        ASSERT_TRUE(s.load({}, program(methods, concat(main, kShowAndFree), way)));
        EXPECT_EQ(s.run("Main"), "");
        ASSERT_EQ(s.out.size(), 6u) << s.joined();
        EXPECT_EQ(s.out[0].rfind("exc inner|Boom/", 0), 0u) << s.out[0];
        expect_all_items(s, 1);
    }
}

// A comparator that clears the list: the sort stops instead of reading slots
// that are gone.
TEST(ListSort, ComparatorThatEmptiesTheListStopsTheSort) {
    for (const char* way : kWays) {
        Script s;
        std::vector<std::string> methods = {
            "method Clearing.[a:0][m:0][p:03][r:i][v:iip]", "ldvptr 2", "callstd list_clear", "ldint 1", "return", "ret",
        };
        std::vector<std::string> main = with_list("Clearing", 0, {
            "ldvptr 0", "ldvptr 1", "ldint 0", "ldvptr 0", "callstd list_sort",
            "ldvptr 0", "ldpint CPointerList.Count", "callstd probe",
            "ldvptr 0", "callstd list_free",
        });
        ASSERT_TRUE(s.load({"struct CPointerList [none] System", "0 1 p pointer Data 0", "0 1 i int Count 0",
                            "0 1 i int Capacity 0"},
                           program(methods, main, way)));
        EXPECT_EQ(s.run("Main"), "");
        EXPECT_EQ(s.joined(), "(int) 0");
    }
}

// Without a try anywhere the comparator's error is its own uncaught report
// (each time), the comparator answers 0 and the caller goes on.
TEST(ListSort, UncaughtComparatorErrorIsReportedAndTheCallerGoesOn) {
    if (!test::kBoxesOnStderr) GTEST_SKIP() << "the report is a real message box here";
    for (const char* way : kWays) {
        Script s;
        std::vector<std::string> methods = {
            "method Zero.[a:0][m:0][p:03][r:i][v:iip]", "ldint 1", "ldint 0", "div", "return", "ret",
        };
        std::vector<std::string> main = with_list("Zero", 0, {
            "ldvptr 0", "ldvptr 1", "ldint 0", "ldint 0", "callstd list_sort",
            "ldstr \"after\"", "callstd probe",
            "ldvptr 0", "callstd list_free",
        });
        ASSERT_TRUE(s.load({}, program(methods, main, way), true));
        std::string err = s.run("Main");
        EXPECT_NE(err.find("Division by zero."), std::string::npos) << err;
        EXPECT_EQ(s.joined(), "(string) \"after\"");
    }
}

}  // namespace
}  // namespace qob
