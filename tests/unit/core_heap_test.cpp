// The small-block heap and the strings built on the runtime heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/block_registry.h"
#include "core/heap.h"
#include "core/rt_string.h"
#include "core/small_heap.h"

using qob::BlockRegistry;
using qob::RtString;
using qob::SmallHeap;
namespace heap = qob::heap;

namespace {

// Fills a block with a pattern derived from its index, so overlapping blocks
// show up when the pattern is read back.
void stamp(void* p, size_t n, uint32_t id) {
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(id * 31 + i);
}
bool stamped(const void* p, size_t n, uint32_t id) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != static_cast<unsigned char>(id * 31 + i)) return false;
    return true;
}

struct HeapOwner {
    SmallHeap heap;
    ~HeapOwner() { heap.release(); }
};

}  // namespace

TEST(SmallHeap, EverySizeGetsItsOwnDisjointBlocksAcrossManyChunks) {
    HeapOwner o;
    struct Block {
        void* p;
        size_t n;
    };
    std::vector<Block> blocks;
    // Enough blocks of every size to fill several chunks and regions.
    for (uint32_t round = 0; round < 300; ++round)
        for (size_t n = 1; n <= SmallHeap::kMaxBlock; n += (n < 24 ? 1 : 13)) {
            void* p = o.heap.alloc(n);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            size_t cap = SmallHeap::block_size(p);
            ASSERT_GE(cap, n);
            ASSERT_LT(cap, n + SmallHeap::kGranule);
            stamp(p, cap, static_cast<uint32_t>(blocks.size()));
            blocks.push_back({p, cap});
        }
    EXPECT_EQ(o.heap.live_blocks(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        ASSERT_TRUE(stamped(blocks[i].p, blocks[i].n, static_cast<uint32_t>(i))) << "block " << i;
    for (auto& b : blocks) o.heap.free(b.p);
    EXPECT_EQ(o.heap.live_blocks(), 0u);
}

TEST(SmallHeap, FreedBlocksAreReusedBySizeAndReleaseStartsOver) {
    HeapOwner o;
    void* a = o.heap.alloc(24);
    void* b = o.heap.alloc(100);
    o.heap.free(a);
    EXPECT_NE(o.heap.alloc(100), a);   // another size never takes it
    EXPECT_EQ(o.heap.alloc(17), a);    // 17..24 share the block size
    o.heap.free(b);
    EXPECT_EQ(o.heap.alloc(97), b);
    o.heap.release();
    EXPECT_EQ(o.heap.live_blocks(), 0u);
    void* c = o.heap.alloc(8);
    stamp(c, 8, 1);
    EXPECT_TRUE(stamped(c, 8, 1));
}

TEST(SmallHeap, ThreadsAllocatingAndFreingAtOnceKeepTheirBlocks) {
    HeapOwner o;
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; ++i) {
                size_t n = 8 + static_cast<size_t>((i * 7 + t) % 30) * 8;
                void* p = o.heap.alloc(n);
                stamp(p, n, static_cast<uint32_t>(t * kRounds + i));
                mine.push_back(p);
                if (i % 3 == 2) {
                    // Check and free an older block, so frees interleave with
                    // the other threads' allocations.
                    size_t j = mine.size() - 2;
                    size_t nj = 8 + static_cast<size_t>(((i - 1) * 7 + t) % 30) * 8;
                    if (!stamped(mine[j], nj, static_cast<uint32_t>(t * kRounds + i - 1))) ++failures[t];
                    o.heap.free(mine[j]);
                    mine[j] = nullptr;
                }
            }
            for (void* p : mine)
                if (p) o.heap.free(p);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(o.heap.live_blocks(), 0u);
}

// A string grown one unit at a time crosses every small block size and the
// move to the C heap; one built by assignments shrinks back to small blocks.
TEST(RuntimeHeap, StringsGrowAndShrinkAcrossBlockSizes) {
    RtString* s = RtString::create();
    std::u16string want;
    for (int i = 0; i < 700; ++i) {
        char16_t c = static_cast<char16_t>(u'a' + i % 26);
        s->append(&c, 1);
        want += c;
        ASSERT_EQ(s->len, i + 1);
        ASSERT_GE(s->mlen, s->len);
        ASSERT_EQ(std::u16string(s->chars(), static_cast<size_t>(s->len)), want) << "after " << i + 1;
        ASSERT_EQ(s->chars()[s->len], 0);
    }
    // Appending the string to itself reads from the buffer being grown.
    s->append(*s);
    EXPECT_EQ(std::u16string(s->chars(), static_cast<size_t>(s->len)), want + want);
    for (size_t n : {size_t{3}, size_t{200}, size_t{1}, size_t{127}, size_t{128}, size_t{0}, size_t{40}}) {
        std::u16string text(n, u'x');
        s->assign(text.data(), text.size());
        EXPECT_EQ(std::u16string(s->chars(), static_cast<size_t>(s->len)), text);
        RtString* copy = RtString::create();
        copy->assign(*s);
        copy->append_narrow("tail", 4);
        EXPECT_EQ(std::u16string(copy->chars(), static_cast<size_t>(copy->len)), text + u"tail");
        RtString::destroy(copy);
    }
    RtString::destroy(s);
}

// A text built in a buffer of more room and taken over by another string,
// again and again, of sizes on both sides of the small heap's limit and of
// the size of the block the strings keep for reuse: every string keeps its
// own units while others are made and dropped, and grows normally after.
TEST(RuntimeHeap, TakenTextsKeepTheirOwnUnits) {
    struct Case {
        int32_t room, n;
    };
    const Case cases[] = {{40, 10}, {200, 100}, {1024, 501}, {1024, 100}, {600, 300}, {3000, 2500}, {5000, 4000}};
    RtString src{};
    std::vector<RtString*> kept;
    std::vector<std::u16string> want;
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            src.reserve(c.room);
            ASSERT_GE(src.mlen, c.room);
            std::u16string text;
            for (int32_t i = 0; i < c.n; ++i) text += static_cast<char16_t>(u'a' + (i + c.n + round) % 26);
            std::memcpy(src.data, text.data(), text.size() * sizeof(char16_t));
            RtString* dst = RtString::create();
            dst->assign_narrow("old text");
            dst->take_text(src, c.n);
            ASSERT_EQ(dst->len, c.n);
            ASSERT_EQ(dst->mlen, c.n);
            ASSERT_EQ(dst->chars()[c.n], 0);
            ASSERT_EQ(std::u16string(dst->chars(), static_cast<size_t>(dst->len)), text);
            if (round == 1) {   // kept alive to the end
                kept.push_back(dst);
                want.push_back(text);
            } else {
                dst->append_narrow("++", 2);
                EXPECT_EQ(std::u16string(dst->chars(), static_cast<size_t>(dst->len)), text + u"++");
                RtString::destroy(dst);
            }
        }
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(std::u16string(kept[i]->chars(), static_cast<size_t>(kept[i]->len)), want[i]) << i;
        RtString::destroy(kept[i]);
    }
    src.clear();
}

// The heap tells where its chunks are from the address alone.
TEST(SmallHeap, KnowsItsChunks) {
    HeapOwner o;
    char outside[64];
    EXPECT_FALSE(o.heap.holds(outside));
    auto* a = static_cast<char*>(o.heap.alloc(40));
    auto* b = static_cast<char*>(o.heap.alloc(40));
    EXPECT_TRUE(o.heap.holds(a));
    EXPECT_TRUE(o.heap.in_block_area(a));
    EXPECT_TRUE(o.heap.in_block_area(b + 8));
    auto chunk = reinterpret_cast<uintptr_t>(a) & ~uintptr_t{SmallHeap::kChunk - 1};
    EXPECT_TRUE(o.heap.holds(reinterpret_cast<char*>(chunk)));
    EXPECT_FALSE(o.heap.in_block_area(reinterpret_cast<char*>(chunk)));   // the chunk's own header
    o.heap.free(a);
    EXPECT_TRUE(o.heap.holds(a));   // a freed block is still the heap's
    o.heap.release();
    EXPECT_FALSE(o.heap.holds(b));
}

TEST(BlockRegistry, AddsRemovesAndGrowsThroughTombstones) {
    BlockRegistry r;
    std::vector<char*> blocks;
    for (int i = 0; i < 5000; ++i) blocks.push_back(static_cast<char*>(std::malloc(24)));
    for (char* p : blocks) r.add(p);
    EXPECT_EQ(r.size(), blocks.size());
    // Every other block removed, then new ones added over the tombstones.
    for (size_t i = 0; i < blocks.size(); i += 2) r.remove(blocks[i]);
    for (size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(r.contains(blocks[i]), i % 2 == 1) << i;
    for (int round = 0; round < 20; ++round) {
        char* p = static_cast<char*>(std::malloc(24));
        r.add(p);
        EXPECT_TRUE(r.contains(p));
        EXPECT_FALSE(r.contains(p + 8));
        r.remove(p);
        EXPECT_FALSE(r.contains(p));
        std::free(p);
    }
    r.remove(blocks[0]);   // not recorded any more: nothing happens
    EXPECT_EQ(r.size(), blocks.size() / 2);
    EXPECT_FALSE(r.contains(nullptr));
    for (char* p : blocks) std::free(p);
    r.release();
    EXPECT_EQ(r.size(), 0u);
}

// The one check "is this a live object": objects of both block sizes while
// live, and nothing else -- a freed object, a string record, a struct of the
// C heap, memory on the stack, an address inside an object. The runtime
// heap's own blocks are told from the C heap's.
TEST(RuntimeHeap, TellsLiveObjectsAndItsOwnBlocks) {
    for (size_t n : {size_t{4}, size_t{24}, size_t{248}, size_t{1000}}) {
        SCOPED_TRACE(n);
        void* obj = heap::alloc_object(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(obj) % 8, 0u);
        EXPECT_EQ(heap::object_size(obj), n);
        EXPECT_TRUE(heap::is_live_object(obj));
        EXPECT_TRUE(heap::owns(obj));
        EXPECT_FALSE(heap::is_live_object(static_cast<char*>(obj) + 8));
        heap::free_object(obj);
        EXPECT_FALSE(heap::is_live_object(obj));
    }
    RtString* record = RtString::create();
    EXPECT_TRUE(heap::owns(record));
    EXPECT_FALSE(heap::is_live_object(record));
    RtString::destroy(record);
    void* native = std::calloc(1, 32);
    EXPECT_FALSE(heap::owns(native));
    EXPECT_FALSE(heap::is_live_object(native));
    std::free(native);
    alignas(8) char local[32] = {};
    EXPECT_FALSE(heap::owns(local + 8));
    EXPECT_FALSE(heap::is_live_object(local + 8));
    EXPECT_FALSE(heap::is_live_object(nullptr));
}
