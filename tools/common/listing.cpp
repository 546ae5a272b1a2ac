/*
 * Writes the package text out again, changing only the lines of methods and copying the rest.
 * make_listing goes through the sections in order and cuts each source section into methods at the
 * lines that start with "method ". For each of these, method makes two passes: the first collects
 * the jump targets, the second prints the lines with numbers, labels and @N operands.
 */
#include "listing.h"

#include <set>

#include "loader/opcodes.h"
#include "text_lines.h"

namespace qob::tools {

namespace {

constexpr size_t kCommentColumn = 44;

// A whole decimal token: optional sign, then digits, nothing else.
bool parse_decimal(std::string_view t, long long& value) {
    // An empty token or a lone sign has nothing after i and is refused; value is written only on
    // success.
    size_t i = t.size() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size() || t.size() > 19) return false;
    long long v = 0;
    for (size_t k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return false;
        v = v * 10 + (t[k] - '0');
    }
    value = t[0] == '-' ? -v : v;
    return true;
}

void with_number(std::string& out, const std::string& text, const std::string& comment) {
    out += text;
    // A text of 10 characters gets 34 spaces, which puts the comment at column 44; from 43
    // characters on, a single space keeps the two apart.
    size_t pad = text.size() + 1 < kCommentColumn ? kCommentColumn - text.size() : 1;
    out.append(pad, ' ');
    out += "; ";
    out += comment;
    out += '\n';
}

// Splits at the first space; a line without one is all mnemonic and leaves operand empty.
const OpcodeInfo* line_opcode(std::string_view line, std::string_view& operand) {
    size_t sp = line.find(' ');
    operand = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    return find_opcode(std::string(line.substr(0, sp)).c_str());
}

void method(std::string& out, const std::vector<std::string_view>& lines, size_t header, size_t end) {
    long long count = static_cast<long long>(end - header - 1);
    // Collected before printing, because a backward jump comes after the line that needs its
    // label.
    std::set<long long> targets;
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view operand;
        const OpcodeInfo* op = line_opcode(lines[i], operand);
        long long n;
        if (op && is_jump(op->number) && parse_decimal(operand, n) && n >= 1 && n <= count) targets.insert(n);
    }
    out += '\n';
    with_number(out, std::string(lines[header]), "0  (loader line " + std::to_string(header) + ")");
    for (size_t i = header + 1; i < end; ++i) {
        long long k = static_cast<long long>(i - header);
        if (targets.count(k)) out += "@" + std::to_string(k) + ":\n";
        std::string_view operand;
        const OpcodeInfo* op = line_opcode(lines[i], operand);
        long long n;
        std::string text = "    " + std::string(lines[i]);
        std::string comment = std::to_string(k);
        if (op && is_jump(op->number) && parse_decimal(operand, n)) {
            // A target outside 1 to count has no line to carry a label, so that jump keeps its
            // number and gets a remark instead.
            if (targets.count(n))
                text = "    " + std::string(op->mnemonic) + " @" + std::to_string(n);
            else
                comment += "  target outside the method";
        }
        with_number(out, text, comment);
    }
}

}  // namespace

std::string make_listing(const std::vector<std::string_view>& lines) {
    std::string out;
    std::vector<Section> sections = find_sections(lines, nullptr);
    // The first line not yet written; the text between sections and after the last one is copied
    // from here.
    size_t next = 0;
    auto verbatim = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < lines.size(); ++i) {
            out += lines[i];
            out += '\n';
        }
    };
    for (const Section& s : sections) {
        verbatim(next, s.open);
        // An unclosed section has no closing line to include, so it ends at s.close itself.
        size_t end = s.closed ? s.close + 1 : s.close;
        if (s.kind != SectionKind::source) {
            verbatim(s.open, end);
            next = end;
            continue;
        }
        out += lines[s.open];
        out += '\n';
        size_t i = s.open + 1;
        // Lines before the first header belong to no method.
        while (i < s.close && lines[i].substr(0, 7) != "method ") verbatim(i, i + 1), ++i;
        while (i < s.close) {
            size_t j = i + 1;
            while (j < s.close && lines[j].substr(0, 7) != "method ") ++j;
            method(out, lines, i, j);
            i = j;
        }
        if (s.closed) {
            out += lines[s.close];
            out += '\n';
        }
        next = end;
    }
    verbatim(next, lines.size());
    return out;
}

}  // namespace qob::tools
