/*
 * Loads a package holding a single method and checks that its slot arithmetic reaches the probe as
 * 42 while its returned 7 stays on the stack.
 */
#include "interp_support.h"

using namespace qob;
using qob::test::Script;

TEST(InterpSmoke, RunsAMethod) {
    Script s;
    ASSERT_TRUE(s.load({}, {
        "method Main.[a:0][m:0][p:00][r:i][v:i]",
        "ldint 40",
        "stvint 0",
        "inc 0",
        "ldvint 0",
        "ldint 1",
        "add",
        "callstd probe",
        "ldint 7",
        "return",
        "ret",
    }));
    EXPECT_EQ(s.run("Main"), "");
    EXPECT_EQ(s.joined(), "(int) 42");
    EXPECT_EQ(s.result(), "(int) 7");
}
