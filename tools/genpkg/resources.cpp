// The [RESOURCE] blocks: translations, a palette, two images, two fonts and
// the markup pages, with made-up content of realistic form and size. The
// images are real PNG files; the fonts carry a TrueType table directory in
// front of filler bytes (only their size matters to the loader).
#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "genpkg.h"

namespace genpkg {
namespace {

// The three resource lists and the fixed entries in build_resources add up to kResources: 11
// languages, the palette, two images, two fonts, Styles and 17 pages make 34. run() budgets four
// text lines for each of the 34, so adding or removing a name here means changing kResources too,
// or the package misses kTargetLines.
const char* kLanguages[] = {"en", "tr", "da", "de", "es", "fr", "it", "nl", "pt", "ru", "sv"};
const char* kUiPages[] = {"UISnackBar",     "UINote",        "UILinkViewer",  "UIColorButton", "UIFindReplace",
                          "UISpecialChars", "UITimePicker",  "UIAlarm",       "UIHotKey",      "UIHotKeyEditor",
                          "UISoundItem",    "UIAbout",       "UINoteListItem", "UINoteListPage", "UISettings",
                          "UINoteInfo",     "UINoteExplorer"};
const char* kSections[] = {"General", "Menu", "Editor", "Settings", "Alarm", "Explorer", "Dialogs", "About"};
// Each word must start with a lower-case ASCII letter, because translation() capitalises by
// subtracting 'a' and adding 'A'. The words hold no digits either, which keeps the number at the
// end of a key unambiguous.
const char* kWords[] = {"note", "notes", "new", "open", "close", "delete", "color", "font", "bold", "italic",
                        "underline", "strikeout", "list", "pin", "unpin", "alarm", "remind", "me", "at", "on",
                        "every", "day", "week", "month", "search", "find", "replace", "all", "settings", "theme",
                        "dark", "light", "language", "start", "with", "windows", "hot", "key", "sound", "about",
                        "version", "link", "copy", "paste", "cut", "undo", "redo", "select", "insert", "picture"};

void append(std::vector<uint8_t>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }

// Put in front of the translations and the markup pages, but not the palette.
const uint8_t kBom[] = {0xEF, 0xBB, 0xBF};

// A word as it might look in the given language: the same letters with a
// few of that language's own characters mixed in.
std::string localise(const std::string& word, const std::string& lang) {
    // Indexed by c - 'a', so it needs exactly 26 entries in alphabet order. An entry may hold more
    // than one character, as the one for 'x' does.
    static const char* ru[] = {"а", "б", "ц", "д", "е", "ф", "г", "х", "и", "й", "к", "л", "м",
                               "н", "о", "п", "я", "р", "с", "т", "у", "в", "ш", "кс", "ы", "з"};
    std::string out;
    for (char c : word) {
        if (lang == "ru" && c >= 'a' && c <= 'z') {
            out += ru[c - 'a'];
            continue;
        }
        // At most one replacement applies per letter, and what no branch claims is copied.
        // "delete" becomes "délété" for pt, while en matches nothing and comes back unchanged. The
        // result can have more bytes than the word.
        if (lang == "de" && c == 'u') out += "ü";
        else if (lang == "tr" && c == 'i') out += "ı";
        else if (lang == "tr" && c == 's') out += "ş";
        else if ((lang == "da" || lang == "sv") && c == 'o') out += "ø";
        else if (lang == "sv" && c == 'a') out += "å";
        else if ((lang == "fr" || lang == "es" || lang == "pt") && c == 'e') out += "é";
        else if (lang == "pt" && c == 'a') out += "ã";
        else if (lang == "it" && c == 'o') out += "ò";
        else if (lang == "nl" && c == 'y') out += "ij";
        else out += c;
    }
    return out;
}

std::vector<uint8_t> translation(Rng& r, const std::string& lang, int target) {
    std::vector<uint8_t> v(kBom, kBom + 3);
    std::string s = "{\r\n  \"File\": {\r\n    \"Author\": \"Translation team\",\r\n    \"Language\": \"" + lang +
                    "\",\r\n    \"Plural\": \"" + (lang == "ru" ? "n%10==1 && n%100!=11 ? 0 : 1" : "n != 1") + "\"\r\n  }";
    size_t sec = 0;
    // The target is approximate: the size is tested only between sections and leaves out the
    // byte-order mark, so the last section may run past it. A small target still gives a complete
    // object holding just "File".
    while (static_cast<int>(s.size()) < target - 200) {
        // The comma can lead every section because "File" always comes before the first one.
        s += ",\r\n  \"" + std::string(kSections[sec % std::size(kSections)]) + "\": {\r\n";
        int n = r.range(8, 20);
        for (int k = 0; k < n; ++k) {
            std::string key, val;
            int words = r.range(1, 5);
            for (int w = 0; w < words; ++w) {
                std::string word = kWords[r.below(std::size(kWords))];
                key += static_cast<char>(word[0] - 'a' + 'A');
                key += word.substr(1);
                val += (w ? " " : "") + localise(word, lang);
            }
            // The entry number makes keys unique within a section even when the same words are
            // drawn twice: "note" and "new" as entry 3 give "NoteNew3".
            key += std::to_string(k);
            // Only a plain ASCII first letter is capitalised. A value such as "ünpin" starts with
            // the lead byte of a multi-byte character, and shifting that byte would break the
            // encoding.
            if (!val.empty() && static_cast<unsigned char>(val[0]) < 0x80) val[0] = static_cast<char>(val[0] - 'a' + 'A');
            s += "    \"" + key + "\": \"" + val + "\"" + (k + 1 < n ? ",\r\n" : "\r\n");
        }
        s += "  }";
        ++sec;
    }
    s += "\r\n}\r\n";
    append(v, s);
    return v;
}

std::vector<uint8_t> palette(Rng& r) {
    std::string s = "{\r\n  \"Palettes\": [\r\n";
    static const char* names[] = {"Default", "Pastel", "Vivid", "Muted", "Night", "Paper"};
    for (size_t p = 0; p < std::size(names); ++p) {
        s += "    {\r\n      \"Name\": \"" + std::string(names[p]) + "\",\r\n      \"Colors\": [";
        for (int k = 0; k < 16; ++k) {
            char hex[16];
            // The draw stays below 2^24, so it always fits six hex digits; with the quotes, '#'
            // and NUL that is 10 of the 16 bytes.
            std::snprintf(hex, sizeof hex, "\"#%06X\"", static_cast<unsigned>(r.below(0x1000000)));
            s += std::string(k ? ", " : "") + hex;
        }
        s += "]\r\n    }" + std::string(p + 1 < std::size(names) ? ",\r\n" : "\r\n");
    }
    s += "  ]\r\n}\r\n";
    return {s.begin(), s.end()};
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    // Most significant byte first, as both PNG and TrueType want it: 0x00010000 gives 00 01 00 00.
    // The shift count must be signed, since the loop ends when it drops to -8.
    for (int sh = 24; sh >= 0; sh -= 8) v.push_back(static_cast<uint8_t>(x >> sh));
}
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

void png_chunk(std::vector<uint8_t>& v, const char* type, const std::vector<uint8_t>& data) {
    // The length counts the data alone, whereas the checksum below covers the type and the data.
    // That is why the two are joined in `body` first; an empty IEND has length 0 but still a
    // checksum over its four letters.
    put32(v, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    v.insert(v.end(), body.begin(), body.end());
    put32(v, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An RGBA icon: a note-coloured square with a folded corner and some grain,
// so that it compresses to a few kilobytes like a real one.
std::vector<uint8_t> png(Rng& r, int size) {
    // One filter byte plus four bytes per pixel in each row, so a 64-pixel icon has 64 * 257 =
    // 16448 raw bytes.
    std::vector<uint8_t> raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < size; ++x) {
            // For size 64 the fold covers x + y > 107, and the alpha test below clears only the
            // three pixels with x + y above 124.
            bool corner = x + y > 2 * size - size / 3;
            // Drawn for corner pixels as well, so the number of draws depends on the size alone.
            // With grain at most 23, none of the sums and differences below leaves the byte range.
            uint8_t grain = static_cast<uint8_t>(r.below(24));
            raw.push_back(static_cast<uint8_t>(corner ? 0xC8 : 0xFF - grain));
            raw.push_back(static_cast<uint8_t>(corner ? 0xA0 : 0xD8 - grain));
            raw.push_back(static_cast<uint8_t>(corner ? 0x20 : 0x40 + grain));
            raw.push_back(static_cast<uint8_t>(x + y > 2 * size - 4 ? 0 : 0xFF));
        }
    }
    // compressBound gives the worst case, so one call is enough; compress2 then puts the real
    // length in zlen and the buffer is cut to it.
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(zlen);
    compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(zlen);
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(size));
    put32(ihdr, static_cast<uint32_t>(size));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
    png_chunk(v, "IHDR", ihdr);
    png_chunk(v, "IDAT", z);
    png_chunk(v, "IEND", {});
    return v;
}

// A TrueType table directory followed by `size` bytes in all.
std::vector<uint8_t> font(Rng& r, int size) {
    // Kept in ascending byte order, capitals first, because table directories are meant for binary
    // search.
    static const char* tags[] = {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"};
    const int n = static_cast<int>(std::size(tags));
    std::vector<uint8_t> v;
    put32(v, 0x00010000);
    put16(v, static_cast<uint32_t>(n));
    // This value and the 3 after it follow from the tag count: the largest power of two not above
    // 10 is 8 = 2^3, and 8 * 16 = 128. They don't adjust themselves when a tag is added.
    put16(v, 128);  // searchRange for 10 tables
    put16(v, 3);
    put16(v, static_cast<uint32_t>(n * 16 - 128));
    int header = 12 + 16 * n;
    // The floor of 4 bytes per table keeps lengths positive when `size` is smaller than the
    // 172-byte header, as in the sizing pass that asks for 0.
    int body = std::max(size - header, n * 4);
    int offset = header;
    for (int k = 0; k < n; ++k) {
        // All tables but the last are rounded down to a multiple of 4, which keeps every offset
        // aligned, and the last takes the remainder. For size 61440 the body is 61268: nine tables
        // of 6124 and one of 6152, ending exactly at 61440.
        int len = k + 1 < n ? (body / n) & ~3 : body - (body / n & ~3) * (n - 1);
        v.insert(v.end(), tags[k], tags[k] + 4);
        put32(v, static_cast<uint32_t>(r.next()));
        put32(v, static_cast<uint32_t>(offset));
        put32(v, static_cast<uint32_t>(len));
        offset += len;
    }
    while (static_cast<int>(v.size()) < size) {
        uint64_t x = r.next();
        for (int b = 0; b < 8 && static_cast<int>(v.size()) < size; ++b) v.push_back(static_cast<uint8_t>(x >> (8 * b)));
    }
    // Matters only for sizes below the header, where it cuts the directory short; size 0 yields an
    // empty resource. The result therefore has exactly the requested size, which run() relies on
    // to reach its byte target.
    v.resize(static_cast<size_t>(size));
    return v;
}

std::vector<uint8_t> page(Rng& r, const std::string& name, int target) {
    std::vector<uint8_t> v(kBom, kBom + 3);
    if (name == "UINoteListItem") return v;  // this page is only the byte-order mark
    static const char* kinds[] = {"CUIPanel", "CUIButton", "CUILabel", "CUITextBox", "CUICheckBox", "CUIToggle",
                                  "CUISlider", "CUIIcon", "CUIScrollViewer", "CUIListView"};
    static const char* attrs[] = {"Width", "Height", "Margin", "Padding", "Align", "Caption", "Color", "Visible",
                                  "Enabled", "Hint", "Radius", "Opacity", "Font", "Style"};
    std::string s = "<C" + name + " Name=\"" + name + "\" Width=\"360\" Height=\"240\" Style=\"{Styles Page}\">\r\n";
    int id = 0;
    // The 40 bytes leave room for the closing tag. Elements are added whole, so the page can end
    // somewhat above the target.
    while (static_cast<int>(s.size()) < target - 40) {
        // Indentation only: each element closes itself, so depth creates no nesting.
        int depth = r.range(1, 3);
        std::string indent(2 * depth, ' ');
        std::string kind = kinds[r.below(std::size(kinds))];
        s += indent + "<" + kind + " Name=\"" + kind.substr(3) + std::to_string(++id) + "\"";
        int na = r.range(2, 6);
        std::vector<std::string> used;
        for (int a = 0; a < na; ++a) {
            std::string at = attrs[r.below(std::size(attrs))];
            // XML forbids repeating an attribute in one element. A repeat is dropped without a new
            // draw, so `na` is an upper limit.
            if (std::find(used.begin(), used.end(), at) != used.end()) continue;
            used.push_back(at);
            std::string val = at == "Caption" || at == "Hint" ? "{Translate " + std::string(kWords[r.below(std::size(kWords))]) + "}"
                              : at == "Visible" || at == "Enabled" ? (r.chance(80) ? "true" : "false")
                              : at == "Color" ? "#FF" + std::to_string(100000 + r.below(800000))
                                              : std::to_string(r.range(0, 400));
            s += " " + at + "=\"" + val + "\"";
        }
        if (r.chance(30)) s += " OnClick=\"Do" + kind.substr(3) + "Click\"";
        s += "/>\r\n";
    }
    s += "</C" + name + ">\r\n";
    append(v, s);
    return v;
}

}  // namespace

void build_resources(Model& m, Rng& rng, int font_bytes) {
    // run() calls this twice on the same model, first with font_bytes 0 to measure the rest and
    // then with the final size. Without the clear, the second pass would add to the first.
    m.resources.clear();
    // The size is drawn before translation() starts drawing from the same generator, so the order
    // of draws is fixed. Reordering entries changes the content of those that follow.
    for (const char* lang : kLanguages) m.resources.push_back({std::string(lang) + ".json", translation(rng, lang, 3000 + static_cast<int>(rng.below(4000)))});
    m.resources.push_back({"colors.json", palette(rng)});
    m.resources.push_back({"program.png", png(rng, 64)});
    m.resources.push_back({"sticky32.png", png(rng, 32)});
    // The fonts come from their own generator so that their size can change
    // without disturbing the other resources.
    Rng fonts(rng.next());
    // The second font gets what the rounding leaves over, so the two always add up to font_bytes.
    int first = font_bytes * 3 / 5;
    m.resources.push_back({"SegoeIcons.ttf", font(fonts, first)});
    m.resources.push_back({"fluent.ttf", font(fonts, font_bytes - first)});
    m.resources.push_back({"Styles.xml", page(rng, "Styles", 9000)});
    for (const char* p : kUiPages) m.resources.push_back({std::string(p) + ".xml", page(rng, p, 1500 + static_cast<int>(rng.below(5000)))});
}

void write_resources(const Model& m, std::string& out) {
    static const char hex[] = "0123456789ABCDEF";
    for (const Resource& r : m.resources) {
        out += "[RESOURCE]\r\n";
        out += r.name + "\r\n";
        // An offset rather than a pointer, since the resize may move the buffer. Each byte takes
        // two characters, high half first (0xEF gives "EF"), which is why run() halves the missing
        // byte count to size the fonts.
        size_t at = out.size();
        out.resize(at + 2 * r.bytes.size());
        for (size_t i = 0; i < r.bytes.size(); ++i) {
            out[at + 2 * i] = hex[r.bytes[i] >> 4];
            out[at + 2 * i + 1] = hex[r.bytes[i] & 15];
        }
        // The leading line break ends the data line even when it is empty, so every resource takes
        // four lines whatever its size.
        out += "\r\n[/RESOURCE]\r\n";
    }
}

}  // namespace genpkg
