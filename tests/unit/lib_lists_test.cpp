// The cores of the lists group: the list growth rule, line and separator
// splitting, name=value lookup, the quicksort (against the algorithm as
// written, comparator calls included, and with comparisons that are not
// consistent), the keyed text sort, and the bytes of string-list files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/pointer_list.h"
#include "lib/lists/quicksort.h"
#include "lib/lists/string_list.h"
#include "lib/lists/text_file.h"
#include "core/utf8.h"

using namespace qob;

namespace {

// Copies the texts out by their stored length, so a comparison covers the whole of each item and
// the result does not depend on the list any more.
std::vector<std::u16string> items(const CPointerList& l) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < l.Count; ++i) {
        const RtString& t = string_item(&l, i)->text;
        out.emplace_back(t.chars(), static_cast<size_t>(t.len));
    }
    return out;
}

// Starts as an empty list and clears it through string_list_clear at the end of the scope, because
// the items are string records that belong to the list and not just bare pointers.
struct OwnedList {
    CPointerList l{};
    ~OwnedList() { string_list_clear(&l); }
};

}  // namespace

TEST(PointerList, CapacityGrowsByTheRule) {
    CPointerList l{};
    std::vector<int32_t> seen;
    for (int i = 0; i < 150; ++i) {
        l.add(nullptr);
        // Notes a capacity only when it changes, so seen gets one entry per growth.
        if (seen.empty() || seen.back() != l.Capacity) seen.push_back(l.Capacity);
        if (i + 1 == 13) {
            EXPECT_EQ(l.Capacity, 28);
        }
        if (i + 1 == 77) {
            EXPECT_EQ(l.Capacity, 95);
        }
    }
    // The steps are 4 up to a capacity of 12, then 16 up to 76, and from there a quarter of the
    // capacity rounded down: 76 + 19 = 95, 95 + 23 = 118, 118 + 29 = 147, 147 + 36 = 183. The
    // checks in the loop sit where the 13th item overflows 12 and the 77th overflows 76.
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183}));
    l.set_capacity(l.Count);
    EXPECT_EQ(l.Capacity, 150);
    // A capacity below the count is allowed and drops the items. Zero gives up the storage as
    // well, and clear must then cope with a list that has none.
    l.set_capacity(0);
    EXPECT_EQ(l.Data, nullptr);
    l.clear();
}

// CR LF, a lone CR and a lone LF each end one line, a break at the very end starts no further
// line, and a 0 ends the text. In "a\r\r\nb" the first CR ends "a" and the CR LF after it ends an
// empty line. "a\n\rb" also has an empty line, because LF CR is two breaks, not a pair.
TEST(StringList, LineSplitting) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"", {}},
        {u"a", {u"a"}},
        {u"a\r\nb\r\n", {u"a", u"b"}},
        {u"\n", {u""}},
        {u"a\r\r\nb", {u"a", u"", u"b"}},
        {u"a\n\rb", {u"a", u"", u"b"}},
        {u"\r\n\r\n", {u"", u""}},
        {u"a\rb\nc", {u"a", u"b", u"c"}},
        {std::u16string(u"ab\0cd\r\ne", 8), {u"ab"}},
        {std::u16string(u"\0x", 2), {}},
        {u"12345678901234567\r\n123456789", {u"12345678901234567", u"123456789"}},
    };
    for (const Case& c : cases) {
        OwnedList l;
        // An item from before, which must be gone afterwards: setting the text replaces the list,
        // unlike the separator splitting below, which appends.
        string_list_add(&l.l, u"old", 3);
        string_list_set_text(&l.l, c.text.data(), c.text.size());
        EXPECT_EQ(items(l.l), c.lines) << testing::PrintToString(c.text);
    }
}

// A separator ends a piece, so one at the end of the text adds no empty piece after it: "a,,b,"
// gives "a", "" and "b", and "," alone gives a single empty piece. The leading "x" is the item
// that was already there.
TEST(StringList, SeparatorSplittingAppends) {
    struct Case {
        std::u16string text, sep;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u"a,,b,", u",", {u"x", u"a", u"", u"b"}},
        {u"", u",", {u"x"}},
        {u"a--b--", u"--", {u"x", u"a", u"b"}},
        {u"a-b", u"--", {u"x", u"a-b"}},
        {u"a,b", u"", {u"x", u"a,b"}},   // an empty separator occurs nowhere
        {u",", u",", {u"x", u""}},
    };
    for (const Case& c : cases) {
        OwnedList l;
        string_list_add(&l.l, u"x", 1);
        string_list_append_split(&l.l, c.text.data(), c.text.size(), c.sep.data(), c.sep.size());
        EXPECT_EQ(items(l.l), c.pieces) << testing::PrintToString(c.text);
    }
}

TEST(StringList, TextJoinsWithLineBreaksAndRangesClamp) {
    OwnedList l;
    for (const char16_t* t : {u"a", u"", u"bc"}) string_list_add(&l.l, t, std::char_traits<char16_t>::length(t));
    EXPECT_EQ(string_list_text(&l.l), u"a\r\n\r\nbc");
    EXPECT_EQ(string_list_text(&l.l, -5, 0), u"a");
    // The range is inclusive and clamps to items 1 and 2, so the text is the empty item, a break
    // and "bc".
    EXPECT_EQ(string_list_text(&l.l, 1, 99), u"\r\nbc");
    EXPECT_EQ(string_list_text(&l.l, 2, 1), u"");
    // The length counts a two-character break after every item, the last one too: "a" takes 3, the
    // empty item 2 and "bc" 4, so 9 in all. The joined text above has no final break and is only 7
    // long.
    EXPECT_EQ(string_list_text_length(&l.l, 0, 99), 3 + 2 + 4);
    EXPECT_EQ(string_list_text_length(&l.l, 3, 5), 0);
}

TEST(StringList, NameValueItems) {
    OwnedList l;
    for (const char16_t* t : {u"key=1", u"=k", u"k", u"k=v", u"k=w", u"a=b=c"})
        string_list_add(&l.l, t, std::char_traits<char16_t>::length(t));
    struct Case {
        std::u16string name;
        int32_t index;
    } cases[] = {{u"k", 3}, {u"key", 0}, {u"", -1}, {u"a", 5}, {u"a=b", -1}, {u"x", -1}, {u"ke", -1}};
    // A name runs up to the first equals sign and must match in full. So "k" skips item 2, which
    // has no sign, and finds the first of its two pairs at 3, while "a=b" and "ke" find nothing.
    // The empty name finds nothing either, although item 1 starts with the sign.
    for (const Case& c : cases)
        EXPECT_EQ(string_list_index_of_name(&l.l, c.name.data(), c.name.size()), c.index) << testing::PrintToString(c.name);
    EXPECT_EQ(string_item_equals_sign(string_item(&l.l, 2)), -1);
    EXPECT_EQ(string_item_equals_sign(string_item(&l.l, 5)), 1);
}

// --- the sort --------------------------------------------------------------------

namespace {

// The key is what gets sorted and the id is the item's starting position, which tells records with
// equal keys apart.
struct Rec {
    int key, id;
};

// The algorithm as written, without the bounds of quicksort.h (only safe
// with a consistent comparison).
template <class Cmp>
void reference_sort(std::vector<Rec>& a, int lo, int hi, bool asc, Cmp& cmp) {
    do {
        // The pivot is a copy, since the swaps below may move the record it came from.
        Rec pivot = a[(lo + hi) >> 1];
        int i = lo, j = hi;
        do {
            // The two directions also swap the order of the arguments, not just the sign.
            // quicksort has to do the same, because the test compares the recorded pairs in order.
            if (asc) {
                while (cmp(pivot, a[i]) > 0) ++i;
                while (cmp(pivot, a[j]) < 0) --j;
            } else {
                while (cmp(a[i], pivot) > 0) ++i;
                while (cmp(a[j], pivot) < 0) --j;
            }
            // Items equal to the pivot stop both scans and are swapped too, even when i and j
            // meet. Stepping both indexes after each swap is what makes every round advance.
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurses into the shorter part and loops on the longer one, so the recursion depth stays
        // logarithmic even when the splits are lopsided.
        if (j - lo >= hi - i) {
            if (i < hi) reference_sort(a, i, hi, asc, cmp);
            hi = j;
        } else {
            if (lo < j) reference_sort(a, lo, j, asc, cmp);
            lo = i;
        }
    } while (lo < hi);
}

// A policy over a vector that records the comparisons it is asked for and
// fails the test on any index outside the list.
template <class Answer>
struct Recording {
    using Item = Rec;
    std::vector<Rec>& a;
    Answer answer;
    std::vector<std::pair<int, int>> calls;
    const Rec& item(int32_t i) {
        // An index outside the list fails the test, and the clamp below then keeps the read itself
        // inside the vector, so the run can go on and report. The list must not be empty for that.
        EXPECT_TRUE(i >= 0 && i < static_cast<int32_t>(a.size())) << "index " << i;
        return a[static_cast<size_t>(std::clamp<int32_t>(i, 0, static_cast<int32_t>(a.size()) - 1))];
    }
    void swap(int32_t i, int32_t j) {
        // Called only for its index check; the result is not needed.
        item(i);
        item(j);
        std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
    }
    int32_t compare(const Rec& x, const Rec& y) {
        // Logs ids and not positions, because the positions change with every swap.
        calls.emplace_back(x.id, y.id);
        return answer(x, y);
    }
    bool go_on() const { return true; }
};

int by_key(const Rec& x, const Rec& y) { return x.key < y.key ? -1 : (x.key > y.key ? 1 : 0); }

std::vector<Rec> random_recs(std::mt19937& rng, int n, int keys) {
    std::vector<Rec> v;
    for (int i = 0; i < n; ++i) v.push_back({static_cast<int>(rng() % keys), i});
    return v;
}

std::vector<int> ids(const std::vector<Rec>& v) {
    std::vector<int> out;
    for (const Rec& r : v) out.push_back(r.id);
    return out;
}

}  // namespace

TEST(Quicksort, SameOrderAndSameCallsAsTheAlgorithmAsWritten) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        int n = 1 + static_cast<int>(rng() % 200);
        int keys = 1 + static_cast<int>(rng() % 12);   // many equal keys
        bool asc = round % 2 == 0;
        std::vector<Rec> want = random_recs(rng, n, keys), got = want;
        std::vector<std::pair<int, int>> want_calls;
        auto cmp = [&](const Rec& x, const Rec& y) {
            want_calls.emplace_back(x.id, y.id);
            return by_key(x, y);
        };
        reference_sort(want, 0, n - 1, asc, cmp);
        Recording<int (*)(const Rec&, const Rec&)> p{got, by_key, {}};
        EXPECT_TRUE(quicksort(p, 0, n - 1, asc));
        // Comparing ids is stricter than comparing keys: this sort is not stable, so records with
        // equal keys must end up in the very order the reference gives them.
        ASSERT_EQ(ids(got), ids(want)) << "round " << round;
        ASSERT_EQ(p.calls, want_calls) << "round " << round;
    }
}

TEST(Quicksort, InconsistentComparisonsStayInsideTheListAndEnd) {
    std::mt19937 rng(5);
    auto always = [](int v) { return [v](const Rec&, const Rec&) { return v; }; };
    for (int n : {1, 2, 3, 7, 64, 500}) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<Rec> v = random_recs(rng, n, 5);
            // Each combination of n and kind has its own fixed seed, so a failing case repeats
            // with the same random answers.
            std::mt19937 coin(static_cast<unsigned>(n * 7 + kind));
            std::function<int(const Rec&, const Rec&)> answer;
            if (kind == 0) answer = always(1);
            if (kind == 1) answer = always(-1);
            if (kind == 2) answer = always(0);
            if (kind == 3) answer = [&coin](const Rec&, const Rec&) { return static_cast<int>(coin() % 3) - 1; };
            // v is not reset between the two directions; the second sort starts from whatever
            // order the first one left.
            for (bool asc : {true, false}) {
                Recording<std::function<int(const Rec&, const Rec&)>> p{v, answer, {}};
                EXPECT_TRUE(quicksort(p, 0, n - 1, asc));
                std::vector<int> got = ids(v);
                std::sort(got.begin(), got.end());
                // The ids started as 0 to n-1, so finding exactly these after sorting them shows
                // that no record was lost or doubled, whatever order the sort produced.
                for (int i = 0; i < n; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i) << "every item still there";
                // No order can be expected from such answers, only an end: the limit is quadratic,
                // for example 44 calls for n = 3.
                EXPECT_LT(p.calls.size(), static_cast<size_t>(4 * n * n + 8));
            }
        }
    }
}

TEST(Quicksort, StopsAtOnceWhenAskedTo) {
    std::vector<Rec> v;
    std::mt19937 rng(3);
    v = random_recs(rng, 100, 50);
    struct Stopping {
        using Item = Rec;
        std::vector<Rec>& a;
        int calls = 0;
        const Rec& item(int32_t i) const { return a[static_cast<size_t>(i)]; }
        void swap(int32_t i, int32_t j) { std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]); }
        int32_t compare(const Rec& x, const Rec& y) {
            ++calls;
            return by_key(x, y);
        }
        bool go_on() const { return calls < 37; }
    } p{v};
    EXPECT_FALSE(quicksort(p, 0, 99, true));
    // go_on turns false with the 37th comparison, and an exact count means the sort asks it before
    // making another one.
    EXPECT_EQ(p.calls, 37);
}

// --- files ----------------------------------------------------------------------

// Bytes from a literal that may hold zero bytes.
#define B(s) std::string(s, sizeof(s) - 1)

// FF FE marks little-endian UTF-16, EF BB BF marks UTF-8, and bytes without a mark are in the ANSI
// code page. The mark itself never reaches the first line, and a UTF-8 sequence cut off by the end
// gives a single U+FFFD.
TEST(TextFile, DecodedByTheMarkIntoLines) {
    struct Case {
        std::string bytes;
        std::vector<std::u16string> lines;
    } cases[] = {
        {B("\xFF\xFE\xE9\x00"), {u"\u00E9"}},
        {B("\xFF\xFE\xE9\x00\x41"), {u"\u00E9"}},   // an odd last byte is ignored
        {B("\xFF\xFE" "a\x00\r\x00\n\x00" "b\x00"), {u"a", u"b"}},
        {B("\xFF\xFE"), {}},
        {B("\xEF\xBB\xBF\xC3\xA9\r\n\xE6\x97\xA5"), {u"\u00E9", u"\u65E5"}},
        {B("\xEF\xBB\xBF"), {}},
        {B("\xEF\xBB\xBF\xE2\x82"), {u"\uFFFD"}},
        {B("abc\r\n"), {u"abc"}},
        {B(""), {}},
        {B("\xFF"), {u"\u00FF"}},   // no mark: the ANSI code page (Latin-1 on the host)
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        if (c.bytes == "\xFF") continue;   // the system code page decides
#endif
        OwnedList l;
        string_list_add(&l.l, u"old", 3);
        string_list_load_bytes(&l.l, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(items(l.l), c.lines) << testing::PrintToString(c.bytes);
    }
    // UTF-16 that does not start on a unit boundary (a stream's bytes at an odd address).
    std::string odd = B("x\xFF\xFE" "a\x00");
    OwnedList l;
    // Skips the leading x, so the list gets the 4 bytes from the mark on.
    string_list_load_bytes(&l.l, reinterpret_cast<const uint8_t*>(odd.data()) + 1, odd.size() - 1);
    EXPECT_EQ(items(l.l), std::vector<std::u16string>{u"a"});
}

// UTF-8 cut into lines before decoding gives the lines of the decoded whole,
// also where an invalid sequence meets a line break or the end.
TEST(TextFile, Utf8LinesAsTheDecodedWhole) {
    // Mixes line breaks and a 0 with continuation bytes and lead bytes of two, three and four byte
    // sequences, so that strings of up to 11 bytes often have a sequence broken off by a line
    // break or by the end.
    const uint8_t alphabet[] = {'a', '\r', '\n', 0, 0x80, 0xBF, 0xC3, 0xA9, 0xE2, 0x82, 0xE0, 0xED, 0xF0, 0x9F, 0xF4, 0xFF};
    std::mt19937 rng(9);
    for (int k = 0; k < 20000; ++k) {
        std::string bytes(rng() % 12, '\0');
        for (char& c : bytes) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
        OwnedList by_lines, whole;
        string_list_set_utf8_text(&by_lines.l, bytes.data(), bytes.size());
        std::u16string text = utf8_to_u16string(bytes.data(), bytes.size());
        string_list_set_text(&whole.l, text.data(), text.size());
        ASSERT_EQ(items(by_lines.l), items(whole.l)) << testing::PrintToString(bytes);
    }
}

// Only the low byte selects the encoding: 0x102 acts as 2, which is UTF-8, and 3 is little-endian
// UTF-16. The values 1, 7 and -1 are refused, and the output is compared only where the call
// succeeds.
TEST(TextFile, EncodedByTheLowByteOfTheEncoding) {
    struct Case {
        int32_t encoding;
        bool mark;
        bool ok;
        std::string bytes;
    } cases[] = {
        {2, true, true, B("\xEF\xBB\xBF\xC3\xA9")}, {2, false, true, B("\xC3\xA9")},   {3, true, true, B("\xFF\xFE\xE9\x00")},
        {3, false, true, B("\xE9\x00")},            {0x102, true, true, B("\xEF\xBB\xBF\xC3\xA9")},
        {1, true, false, B("")},                    {7, false, false, B("")},          {-1, false, false, B("")},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(encode_text_file(u"\u00E9", 1, c.encoding, c.mark, out), c.ok) << c.encoding;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.encoding << " " << c.mark;
        }
    }
#ifndef _WIN32
    std::string out;
    EXPECT_TRUE(encode_text_file(u"\u00E9", 1, 0, true, out));   // never a mark for the ANSI code page
    EXPECT_EQ(out, "\xE9");
#endif
}
