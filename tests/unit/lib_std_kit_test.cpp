// The std-group kit: the registry holds exactly what the groups register,
// under the names the catalogue files them by, and the argument and result
// helpers pop and push as the handler contract says.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/name_hash.h"
#include "interp/eval_stack.h"
#include "lib/std_group.h"

namespace qob {
namespace {

// Returns the first entry with exactly this name, or null when the name is not filed.
const StdCatalogueItem* catalogue_item(const char* name) {
    for (const StdCatalogueItem& c : std_catalogue())
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

TEST(StdKit, EveryRegisteredNameIsFiledUnderItsGroup) {
    // Group ids must run 0, 1, 2 and so on in list order. The counter moves on even when a
    // comparison fails.
    size_t index = 0;
    for (const StdGroup* g : std_groups()) {
        ASSERT_NE(g, nullptr);
        // The list follows lib/std_groups.def.
        EXPECT_EQ(static_cast<size_t>(g->id), index++) << g->name;
        // The set starts empty for each group, so it finds repeats within one group. A name
        // registered in two groups fails the group check below instead, since the catalogue lookup
        // yields one group for it.
        std::set<std::string> seen;
        for (size_t i = 0; i < g->count; ++i) {
            const StdBinding& b = g->bindings[i];
            SCOPED_TRACE(std::string(g->name) + "/" + b.name);
            EXPECT_NE(b.handler, nullptr);
            EXPECT_TRUE(seen.insert(b.name).second) << "registered twice";
            const StdCatalogueItem* c = catalogue_item(b.name);
            ASSERT_NE(c, nullptr) << "not in the catalogue";
            EXPECT_EQ(c->group, g->id) << "filed under another group";
        }
    }
}

TEST(StdKit, EveryRegisteredHandlerIsReachedThroughItsHash) {
    for (const StdGroup* g : std_groups())
        for (size_t i = 0; i < g->count; ++i) {
            const StdBinding& b = g->bindings[i];
            for (const StdCatalogueItem& c : std_catalogue()) {
                if (std::strcmp(c.name, b.name) != 0) continue;
                // A zero hash in the catalogue means that the hash is computed from the name; any
                // other value replaces the computed one.
                const StdEntry* e = StdRegistry::instance().find(c.hash ? c.hash : name_hash(c.name));
                ASSERT_NE(e, nullptr) << b.name;
                // Comparing the handlers, not just finding an entry, reveals a name hidden behind
                // another with the same hash.
                EXPECT_EQ(e->handler, b.handler) << b.name << " (an earlier entry of the same hash wins)";
            }
        }
}

TEST(StdKit, CatalogueNamesAndHashesAreDistinct) {
    std::set<uint32_t> hashes;
    for (const StdCatalogueItem& c : std_catalogue()) {
        uint32_t h = c.hash ? c.hash : name_hash(c.name);
        EXPECT_TRUE(hashes.insert(h).second) << c.name << " repeats a hash";
    }
    // The catalogue's own examples.
    EXPECT_NE(StdRegistry::instance().find(name_hash("Abs")), nullptr);
    // Lookup is case-sensitive: Abs is found and abs is not.
    EXPECT_EQ(StdRegistry::instance().find(name_hash("abs")), nullptr);
}

// Gives each test a fresh stack and a zeroed frame. Handlers and helpers reach the stack through
// f.stack.
struct StackFixture : ::testing::Test {
    EvalStack* s = EvalStack::create();
    CallFrame f{};
    void SetUp() override { f.stack = s; }
    void TearDown() override { EvalStack::destroy(s); }
};

using StdKitArgs = StackFixture;

TEST_F(StdKitArgs, PopsLastFirstAndReturnsInSourceOrder) {
    push_int(s, 7);
    push_string(s, u"ab", 2);
    push_double(s, 2.5);
    push_bool(s, true);
    // The cells come off as true, 2.5, ab, 7, yet the tuple follows the order of the template
    // arguments.
    auto [i, str, d, b] = pop_args<int32_t, RtString*, double, bool>(&f);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(std::u16string(str->chars(), str->len), u"ab");
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(b);
    EXPECT_EQ(s->count, 0);
}

TEST_F(StdKitArgs, NotNullRefusesTheNullPage) {
    // Null itself, a small offset such as a field of a null object would have, and the last
    // address of the first 64 KiB.
    for (uintptr_t address : {uintptr_t{0}, uintptr_t{4}, uintptr_t{0xFFFF}}) {
        push_pointer(s, reinterpret_cast<void*>(address));
        try {
            pop_args<NotNull<int32_t>>(&f);
            ADD_FAILURE() << address;
        } catch (qob_exception* e) {
            EXPECT_EQ(exception_message(e), u"Null pointer access.");
            // The caught exception is an object of the runtime, so the test releases it once the
            // message has been read.
            release_object(e, &f);
        }
    }
    int32_t x = 0;
    push_pointer(s, &x);
    EXPECT_EQ(std::get<0>(pop_args<NotNull<int32_t>>(&f)).p, &x);
}

TEST_F(StdKitArgs, AWrongTypeIsTheConversionError) {
    push_string(s, u"x", 1);
    try {
        pop_args<int32_t>(&f);
        ADD_FAILURE();
    } catch (qob_exception* e) {
        EXPECT_EQ(exception_message(e), u"Cannot convert 'string' to 'int'");
        release_object(e, &f);
    }
}

TEST_F(StdKitArgs, PushNewOnAFullStackReleasesTheBlock) {
    // Only the count is raised and no cells are filled, which is why it goes back to 0 before
    // TearDown destroys the stack.
    s->count = kStackCells;
    void* block = std::malloc(16);
    bool released = false;
    try {
        // push_new takes over the block even when it fails: the release callback has to run before
        // the exception arrives here.
        push_new(s, block, [&](void* p) {
            released = true;
            std::free(p);
        });
        ADD_FAILURE();
    } catch (qob_exception* e) {
        EXPECT_EQ(exception_message(e), u"Evaluation stack overflow.");
        release_object(e, &f);
    }
    EXPECT_TRUE(released);
    s->count = 0;
}

}  // namespace
}  // namespace qob
