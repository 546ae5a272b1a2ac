// Reading JSON text into a tree, in one pass and without recursion.
//
// What is accepted (the library's reading rules):
//   - any value at the top, surrounded by blanks (space, TAB, LF, CR); a
//     leading U+FEFF is skipped; a unit 0 ends the text
//   - one trailing comma in an array or object: [1,] and {"a":1,}
//   - any code unit in a string except the ending quote, the backslash and
//     0 (raw control characters included); the escapes \b \f \n \r \t \",
//     the backslash doubled, \/ and \uXXXX; a backslash before any other
//     unit stands for that unit
//   - a surrogate written as escapes must be a high one followed at once by
//     a low one (\ud83d\ude00); a lone or mismatched one rejects the text
//   - numbers as RFC 8259 writes them: without fraction or exponent they are
//     64-bit integers, turning to doubles beyond INT64_MAX in magnitude;
//     others are doubles, rounded correctly, out of range giving an infinity
//     or 0 ("1e400", "1e-400")
//   - no comments, no NaN or Infinity, no leading "+", ".", or zero
// Duplicate names are kept in document order.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "lib/json/json_tree.h"

namespace qob::json {

namespace {

// Every record, text and array of a parsed tree, freed at once by the root.
struct Arena {
    struct Chunk {
        Chunk* next;
        size_t size;
    };
    Chunk* head = nullptr;
    char* cur = nullptr;
    char* lim = nullptr;
    size_t next_size = 64 * 1024;

    ~Arena() {
        while (head) {
            Chunk* n = head->next;
            std::free(head);
            head = n;
        }
    }
    // 8-aligned; 16 spare bytes at the end of every chunk, so that asking a
    // parsed record whether it is a builder value reads inside the chunk.
    void* alloc(size_t n) {
        n = (n + 7) & ~size_t{7};
        if (static_cast<size_t>(lim - cur) < n) grow(n);
        void* p = cur;
        cur += n;
        return p;
    }
    void grow(size_t n) {
        size_t size = next_size;
        if (size < n + sizeof(Chunk) + 16) size = n + sizeof(Chunk) + 16;
        if (next_size < 4 * 1024 * 1024) next_size *= 2;
        auto* c = static_cast<Chunk*>(std::malloc(size));
        if (!c) throw std::bad_alloc();
        c->next = head;
        c->size = size;
        head = c;
        cur = reinterpret_cast<char*>(c) + ((sizeof(Chunk) + 7) & ~size_t{7});
        lim = reinterpret_cast<char*>(c) + size - 16;
        std::memset(lim, 0, 16);
    }
};

struct Failed {};

inline bool blank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool digit(char16_t c) { return c >= '0' && c <= '9'; }

int hex4(const char16_t* p) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        char16_t c = p[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return -1;
        v = v * 16 + d;
    }
    return v;
}

class Reader {
public:
    Reader(const char16_t* p, const char16_t* end, Arena& arena) : p_(p), end_(end), arena_(arena) {}

    JsonValue* run();

private:
    struct Frame {
        JsonValue* container;
        size_t first;   // index of its first pending item or entry
    };

    JsonValue* new_value(int32_t type) {
        auto* v = static_cast<JsonValue*>(arena_.alloc(sizeof(JsonValue)));
        v->parent = frames_.empty() ? nullptr : frames_.back().container;
        v->type = type;
        v->u.integer = 0;
        v->reserved = nullptr;
        v->padding = 0;
        return v;
    }
    void skip_blanks() {
        while (p_ < end_ && blank(*p_)) ++p_;
    }
    // The text of a string after its opening quote, through the closing one.
    char16_t* read_text(uint32_t& length);
    JsonValue* read_number();
    void literal(const char16_t* word, size_t n) {
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n * sizeof(char16_t)) != 0) throw Failed{};
        p_ += n;
    }
    void read_name() {
        if (p_ >= end_ || *p_ != '"') throw Failed{};
        ++p_;
        uint32_t len;
        char16_t* name = read_text(len);
        skip_blanks();
        if (p_ >= end_ || *p_ != ':') throw Failed{};
        ++p_;
        entries_.push_back({name, len, nullptr});
    }
    void close(JsonValue* c) {
        size_t first = frames_.back().first;
        if (c->type == jt_array) {
            size_t n = items_.size() - first;
            auto** a = static_cast<JsonValue**>(arena_.alloc(n * sizeof(JsonValue*) + 1));
            if (n) std::memcpy(a, items_.data() + first, n * sizeof(JsonValue*));
            items_.resize(first);
            c->u.array.length = static_cast<uint32_t>(n);
            c->u.array.values = a;
        } else {
            size_t n = entries_.size() - first;
            auto* a = static_cast<JsonEntry*>(arena_.alloc(n * sizeof(JsonEntry) + 1));
            if (n) std::memcpy(a, entries_.data() + first, n * sizeof(JsonEntry));
            entries_.resize(first);
            c->u.object.length = static_cast<uint32_t>(n);
            c->u.object.values = a;
        }
        frames_.pop_back();
    }

    const char16_t* p_;
    const char16_t* end_;
    Arena& arena_;
    std::vector<Frame> frames_;
    std::vector<JsonValue*> items_;
    std::vector<JsonEntry> entries_;
};

char16_t* Reader::read_text(uint32_t& length) {
    const char16_t* s = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\') ++p_;
    if (p_ >= end_) throw Failed{};
    if (*p_ == '"') {   // no escapes: the units as they are
        size_t n = static_cast<size_t>(p_ - s);
        auto* t = static_cast<char16_t*>(arena_.alloc((n + 1) * sizeof(char16_t)));
        std::memcpy(t, s, n * sizeof(char16_t));
        t[n] = 0;
        length = static_cast<uint32_t>(n);
        ++p_;
        return t;
    }
    // Escapes only shorten the text: room for the raw units is enough.
    const char16_t* q = p_;
    while (q < end_ && *q != '"') q += (*q == '\\') ? 2 : 1;
    if (q >= end_) throw Failed{};
    size_t raw = static_cast<size_t>(q - s);
    auto* t = static_cast<char16_t*>(arena_.alloc((raw + 1) * sizeof(char16_t)));
    size_t n = static_cast<size_t>(p_ - s);
    std::memcpy(t, s, n * sizeof(char16_t));
    while (*p_ != '"') {
        char16_t c = *p_++;
        if (c != '\\') {
            t[n++] = c;
            continue;
        }
        c = *p_++;
        switch (c) {
        case 'b': t[n++] = 0x08; break;
        case 'f': t[n++] = 0x0C; break;
        case 'n': t[n++] = 0x0A; break;
        case 'r': t[n++] = 0x0D; break;
        case 't': t[n++] = 0x09; break;
        case 'u': {
            if (end_ - p_ < 4) throw Failed{};
            int u = hex4(p_);
            if (u < 0) throw Failed{};
            p_ += 4;
            if (u >= 0xDC00 && u <= 0xDFFF) throw Failed{};
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') throw Failed{};
                int lo = hex4(p_ + 2);
                if (lo < 0xDC00 || lo > 0xDFFF) throw Failed{};
                p_ += 6;
                t[n++] = static_cast<char16_t>(u);
                u = lo;
            }
            t[n++] = static_cast<char16_t>(u);
            break;
        }
        default: t[n++] = c; break;   // \" \\ \/ and any other unit: itself
        }
        // The scan above found the closing quote: p_ stays before it.
    }
    ++p_;
    t[n] = 0;
    length = static_cast<uint32_t>(n);
    return t;
}

JsonValue* Reader::read_number() {
    const char16_t* s = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ >= end_ || !digit(*p_)) throw Failed{};
    uint64_t mag = 0;
    bool overflow = false;
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && digit(*p_)) throw Failed{};
    } else {
        for (; p_ < end_ && digit(*p_); ++p_) {
            unsigned d = *p_ - '0';
            if (!overflow && mag > (static_cast<uint64_t>(INT64_MAX) - d) / 10) overflow = true;
            mag = mag * 10 + d;
        }
    }
    bool fraction = false;
    if (p_ < end_ && *p_ == '.') {
        fraction = true;
        ++p_;
        if (p_ >= end_ || !digit(*p_)) throw Failed{};
        while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        fraction = true;
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ >= end_ || !digit(*p_)) throw Failed{};
        while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (!fraction && !overflow) {
        JsonValue* v = new_value(jt_integer);
        v->u.integer = negative ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag);
        return v;
    }
    // The shared reader rounds correctly on this target (the C++ library's
    // from_chars rounds some short decimals wrongly in x87 arithmetic, and a
    // written double must read back as itself); out of range gives an
    // infinity or 0 by where the first significant digit stands.
    double d = qob::text_to_double(s, static_cast<size_t>(p_ - s));
    JsonValue* v = new_value(jt_double);
    v->u.dbl = d;
    return v;
}

JsonValue* Reader::run() {
    static const char16_t kTrue[] = u"true", kFalse[] = u"false", kNull[] = u"null";
    skip_blanks();
    for (;;) {
        // A value.
        if (p_ >= end_) throw Failed{};
        JsonValue* v;
        switch (*p_) {
        case '{':
            ++p_;
            v = new_value(jt_object);
            frames_.push_back({v, entries_.size()});
            skip_blanks();
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                close(v);
                break;
            }
            read_name();
            skip_blanks();
            continue;
        case '[':
            ++p_;
            v = new_value(jt_array);
            frames_.push_back({v, items_.size()});
            skip_blanks();
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                close(v);
                break;
            }
            continue;
        case '"': {
            ++p_;
            v = new_value(jt_string);
            v->u.string.ptr = read_text(v->u.string.length);
            break;
        }
        case 't':
            literal(kTrue, 4);
            v = new_value(jt_boolean);
            v->u.boolean = 1;
            break;
        case 'f':
            literal(kFalse, 5);
            v = new_value(jt_boolean);
            break;
        case 'n':
            literal(kNull, 4);
            v = new_value(jt_null);
            break;
        default:
            if (*p_ != '-' && !digit(*p_)) throw Failed{};
            v = read_number();
            break;
        }
        // After a value: attach it, then a comma or the end of containers.
        for (;;) {
            if (frames_.empty()) {
                skip_blanks();
                if (p_ != end_) throw Failed{};
                return v;
            }
            JsonValue* c = frames_.back().container;
            if (c->type == jt_array) items_.push_back(v);
            else entries_.back().value = v;
            skip_blanks();
            if (p_ >= end_) throw Failed{};
            char16_t closer = c->type == jt_array ? ']' : '}';
            if (*p_ == ',') {
                ++p_;
                skip_blanks();
                if (p_ < end_ && *p_ == closer) {   // one trailing comma
                    ++p_;
                    close(c);
                    v = c;
                    continue;
                }
                if (c->type == jt_object) {
                    read_name();
                    skip_blanks();
                }
                break;
            }
            if (*p_ != closer) throw Failed{};
            ++p_;
            close(c);
            v = c;
        }
    }
}

}  // namespace

JsonValue* parse(const char16_t* text, size_t n) {
    if (!text) return nullptr;
    const char16_t* end = text;
    while (end < text + n && *end) ++end;
    if (end > text && *text == 0xFEFF) ++text;
    auto* arena = new (std::nothrow) Arena;
    if (!arena) return nullptr;
    try {
        Reader r(text, end, *arena);
        JsonValue* root = r.run();
        root->reserved = arena;
        return root;
    } catch (const Failed&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    delete arena;
    return nullptr;
}

void free_parsed(JsonValue* root) {
    if (!root || root->parent || !root->reserved) return;
    delete static_cast<Arena*>(root->reserved);
}

}  // namespace qob::json
