// Member names compared as the by-name lookups compare them: a script
// string's ASCII units against the declared bytes as they are, any other
// name through its conversion to the ANSI code page (Latin-1 on the host,
// 1252 under the tests' Wine locale: the same for these names).
#include <gtest/gtest.h>

#include <string>

#include "interp/member_access.h"

using namespace qob;

TEST(MemberName, ComparesLikeTheConvertedName) {
    struct Row {
        std::u16string name;
        const char* declared;
        bool same;
    };
    const Row rows[] = {
        {u"Count", "Count", true},
        {u"Count", "Coun", false},
        {u"Count", "Counts", false},
        {u"Count", "count", false},
        {u"", "", true},
        {u"", "x", false},
        {u"x", "", false},
        {std::u16string(u"a\0b", 3), "a", false},
        {u"Gr\u00f6\u00dfe", "Gr\xf6\xdf" "e", true},
        {u"Gr\u00f6\u00dfe", "Grosse", false},
        {u"\u00e9t\u00e9", "\xe9t\xe9", true},
    };
    for (const Row& r : rows) {
        RtString s{};
        s.assign(r.name.data(), r.name.size());
        MemberName n(s);
        EXPECT_EQ(n.is(r.declared), r.same) << r.declared;
        EXPECT_EQ(n.is(r.declared), r.same) << r.declared << " (second time)";
        s.clear();
    }
    MemberName narrow("FHandle");
    EXPECT_TRUE(narrow.is("FHandle"));
    EXPECT_FALSE(narrow.is("FHandles"));
    EXPECT_FALSE(narrow.is(nullptr));
}
