// The small-block heap and the strings built on the runtime heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/rt_string.h"
#include "core/small_heap.h"

using qob::RtString;
using qob::SmallHeap;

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
