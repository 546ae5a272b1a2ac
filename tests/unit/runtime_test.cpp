// The Runtime around a loaded package: unit initialisers and finalisers, the
// resource functions, and the package file named by a quoted command line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/entry.h"
#include "host/runtime.h"
#include "interp/execute.h"
#include "package_text.h"

using namespace qob;
using qob::test::package_text;
using qob::test::with_object;

namespace {

// Each test builds package source as text lines, loads it into a fresh Runtime and judges the
// result from the evaluation stack, the process's return value, stderr or this variable. Scripts
// change g_log through its raw address, so a test that uses it sets it to 0 first and then reads
// the final number as the order in which methods ran. Tests that need packed bytes deflate the
// text with zlib and overwrite the first two bytes with 'q' and 'b' before handing them to the
// loader, directly or through a temporary file.
int32_t g_log = 0;

// Code that appends the digit d to g_log (g_log = g_log * 10 + d).
std::vector<std::string> append_digit(int d) {
    // The address goes into the script as a decimal literal and is used twice, for the load and
    // for the store. stpint finds the value pushed first and the address on top. With g_log at 1
    // and d at 2 the code stores 1 * 10 + 2 = 12.
    std::string addr = std::to_string(reinterpret_cast<uintptr_t>(&g_log));
    return {"ldint " + addr, "ldpint", "ldint 10", "mul", "ldint " + std::to_string(d), "add", "ldint " + addr, "stpint"};
}

// Puts a header before the body and a closing ret after it, so the body passed in must not end
// with its own ret.
std::vector<std::string> method(const std::string& name, std::vector<std::string> body) {
    std::vector<std::string> m = {"method " + name + ".[a:0][m:0][p:00][r:v][v:]"};
    m.insert(m.end(), body.begin(), body.end());
    m.push_back("ret");
    return m;
}

void add(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

TEST(Runtime, UnitInitialisersInOrderFinalisersReversed) {
    g_log = 0;
    // The methods are listed in an order that differs from the expected one. A loader that ran
    // them as they stand in the source would give another number; the order of the unit lines has
    // to decide.
    std::vector<std::string> code;
    add(code, method("Second_Finalize", append_digit(6)));
    add(code, method("First_Initialize", append_digit(1)));
    add(code, method("Second_Initialize", append_digit(2)));
    add(code, method("First_Finalize", append_digit(5)));
    {
        // The inner scope matters: the finalisers run when rt is destroyed, so their digits can be
        // checked only after the closing brace.
        Runtime rt;
        ASSERT_TRUE(rt.load_text(package_text(with_object({"unit First", "unit Skipped", "unit Second"}, code))));
        EXPECT_EQ(g_log, 12);   // System has no initialiser; Skipped has none either
    }
    // The initialisers left 12. Second_Finalize runs first and makes 126, then First_Finalize
    // makes 1265.
    EXPECT_EQ(g_log, 1265);

    g_log = 0;
    {
        Runtime rt;   // a failed load runs no initialiser and no finaliser
        std::vector<std::string> bad = code;
        // The unknown instruction comes after all four methods, so they have been read by the time
        // the load fails.
        bad.push_back("frobnicate");
        EXPECT_FALSE(rt.load_text(package_text(with_object({"unit First", "unit Second"}, bad))));
    }
    // Checked after the scope has ended, so a finaliser run by the destructor would show up here
    // too.
    EXPECT_EQ(g_log, 0);
}

TEST(Runtime, ResourceFunctions) {
    Runtime rt;
    // A resource takes two lines, its name and its bytes in hexadecimal; these ten digits give the
    // size of 5 expected below.
    std::vector<std::string> l = {"[RESOURCE]", "data.bin", "0102030405", "[/RESOURCE]"};
    // The script declares the resource struct itself, so that ldpint resource.size can read the
    // size through the pointer LoadRes leaves on the stack.
    add(l, with_object({"struct resource [none] System", "0 1 p pointer name 0", "0 1 p pointer source 0",
                        "0 1 i int size 0"},
                       {"method Size.[a:0][m:0][p:00][r:i][v:]", "ldstr \"data.bin\"", "callstd LoadRes",
                        "ldpint resource.size", "return", "ret",
                        "method Missing.[a:0][m:0][p:00][r:p][v:]", "ldstr \"nothing\"", "callstd LoadRes", "return",
                        "ret"}));
    ASSERT_TRUE(rt.load_text(package_text(l)));
    EvalStack* s = rt.main_stack;
    run_root_method(rt.find_method_by_name("Size"), nullptr, s);
    ASSERT_EQ(s->count, 1);
    EXPECT_EQ(s->cells[0].as_int(), 5);
    // The result is read in place and not popped, so the count is reset by hand; otherwise the
    // next check for one cell would see two.
    s->count = 0;
    run_root_method(rt.find_method_by_name("Missing"), nullptr, s);
    ASSERT_EQ(s->count, 1);
    // A name that is not found still pushes a cell: a null with the pointer tag, not an empty
    // stack.
    EXPECT_EQ(s->cells[0].tag, static_cast<uint32_t>(vt_pointer));
    EXPECT_EQ(s->cells[0].as_ptr(), nullptr);
    s->count = 0;
}

TEST(Runtime, QuotedPackagePathOpensTheFileBetweenTheQuotes) {
    // WinMain's 9 is what run_process must return further down, so it tells a real run from the
    // failure value 2.
    std::vector<char> text = package_text(with_object({}, {"method WinMain.[a:0][m:0][p:04][r:i][v:pppi]", "ldint 9",
                                                            "return", "ret"}));
    // compressBound gives the largest size the output can need. compress2 then lowers n to the
    // real length, which is why n bytes are written and not the whole vector.
    uLongf n = compressBound(text.size());
    std::vector<Bytef> packed(n);
    ASSERT_EQ(compress2(packed.data(), &n, reinterpret_cast<Bytef*>(text.data()), text.size(), 9), Z_OK);
    packed[0] = 'q';
    packed[1] = 'b';
    std::string path = ::testing::TempDir() + "quoted_path_test.qob";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(packed.data(), 1, n, f);
    std::fclose(f);

    std::u16string cmd = u"\"" + std::u16string(path.begin(), path.end()) + u"\"";
    EXPECT_EQ(package_path(cmd), cmd);   // the whole line, quotes kept
    EXPECT_EQ(package_path(u"program.QOB"), u"");   // the test is case-sensitive
    {
        Runtime rt;
        ASSERT_TRUE(rt.load(package_path(cmd)));
        // The name is kept with its quotes, although the file opened was the one between them.
        EXPECT_EQ(std::u16string(rt.system.FileName->chars()), cmd);
        EXPECT_EQ(rt.system.ExeMode, 0);
    }
    EntryArgs args;
    // args holds only a pointer into cmd, so the string must stay alive and unchanged until
    // run_process returns.
    args.command_line = cmd.c_str();
    EXPECT_EQ(run_process(args), 9);
    std::u16string missing = u"/nonexistent/x.qob";
    args.command_line = missing.c_str();
    EXPECT_EQ(run_process(args), 2);
    std::remove(path.c_str());
}

// The threaded load (forced here for small inputs) fails cleanly on bytes
// that are no stream at all, a stream damaged in its middle and one cut short:
// the parser never reads beyond the text it was given.
TEST(Runtime, ThreadedLoadOfDamagedBytesFailsCleanly) {
    std::vector<char> text = package_text(with_object({}, {"method WinMain.[a:0][m:0][p:04][r:i][v:pppi]", "ldint 9",
                                                            "return", "ret"}));
    uLongf n = compressBound(text.size());
    std::vector<uint8_t> packed(n);
    ASSERT_EQ(compress2(packed.data(), &n, reinterpret_cast<Bytef*>(text.data()), text.size(), 9), Z_OK);
    // load_bytes takes the whole vector, so the unused room after the compressed data is cut off
    // first.
    packed.resize(n);
    packed[0] = 'q';
    packed[1] = 'b';
    std::vector<uint8_t> middle = packed, cut(packed.begin(), packed.begin() + static_cast<long>(n / 2));
    // Flips bits in up to eight bytes from a third of the way in, leaving the start and the end of
    // the stream intact.
    for (size_t i = n / 3; i < n / 3 + 8 && i < n; ++i) middle[i] ^= 0x5A;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"sound", packed, true},
        {"one byte", {'\n'}, false},
        {"no container", std::vector<uint8_t>(40, 'x'), false},
        {"damaged in the middle", middle, false},
        {"cut short", cut, false},
    };
    for (Case& c : cases) {
        Runtime rt;
        rt.streaming_threshold = 0;
        ::testing::internal::CaptureStderr();
        // The bytes are moved into the loader, so each case can be loaded once only. Only success
        // or failure is compared; the captured report is dropped.
        EXPECT_EQ(rt.load_bytes(std::move(c.bytes), u"t"), c.ok) << c.name;
        ::testing::internal::GetCapturedStderr();
    }
}

// The name of a file that cannot be read is reported as it is, also beyond
// ASCII (not passed through the ANSI code page).
TEST(Runtime, FailedLoadNamesTheFileAsItIs) {
    Runtime rt;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rt.load(u"/nonexistent/caf\u00e9-\u20ac.qob"));
    std::string err = ::testing::internal::GetCapturedStderr();
    // The report is UTF-8: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
    EXPECT_EQ(err, "qob: Package file not readable!'/nonexistent/caf\xc3\xa9-\xe2\x82\xac.qob'\n");
}

namespace {
// Writes at most keep bytes of the packed text, so a small keep makes a truncated file. The caller
// removes the file at the returned path.
std::string write_package(const std::vector<char>& text, const std::string& name, size_t keep = SIZE_MAX) {
    uLongf n = compressBound(text.size());
    std::vector<Bytef> packed(n);
    compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    packed[0] = 'q';
    packed[1] = 'b';
    std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(packed.data(), 1, std::min<size_t>(n, keep), f);
    std::fclose(f);
    return path;
}
}  // namespace

// Large packages are parsed while a second thread inflates them; a damaged one
// must fail with the one report about the damage, whatever the parser saw.
TEST(Runtime, LargePackageInflatedWhileParsed) {
    std::string hex;
    uint32_t x = 12345;
    for (int i = 0; i < 150000; ++i) {   // 150 KB of incompressible bytes
        // The seed is fixed and unsigned arithmetic wraps, so every run of the test packs the same
        // text.
        x = x * 1103515245u + 12345u;
        char b[3];
        std::snprintf(b, sizeof b, "%02X", (x >> 16) & 0xFF);
        hex += b;
    }
    std::vector<std::string> l = {"[RESOURCE]", "noise", hex, "[/RESOURCE]"};
    add(l, with_object({"unit Big"}, {"method WinMain.[a:0][m:0][p:04][r:i][v:pppi]", "ldint 5", "return", "ret"}));
    std::vector<char> text = package_text(l);
    std::string good = write_package(text, "stream_good.qob");
    {
        Runtime rt;
        std::u16string p(good.begin(), good.end());
        ASSERT_TRUE(rt.load(p));
        ResourceDef* r = rt.assembly.find_resource("noise");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->size, 150000);
        EXPECT_NE(rt.find_method_by_name("WinMain"), nullptr);
    }
    // The 300,000 hex digits carry four bits each and deflate to roughly 150,000 bytes, so a cut
    // at 90,000 falls inside the resource, before the metadata.
    std::string cut = write_package(text, "stream_cut.qob", 90000);
    {
        Runtime rt;
        std::u16string p(cut.begin(), cut.end());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(rt.load(p));
        std::string err = ::testing::internal::GetCapturedStderr();
        // Comparing the whole of stderr also proves that the parser added no message of its own.
        EXPECT_EQ(err, "qob: Package data damaged!'" + cut + "'\n");
    }
    std::remove(good.c_str());
    std::remove(cut.c_str());
}

// Both inflaters (the one for small packages and the threaded one) check the
// text against the checksum after the deflate data: a wrong or cut checksum
// is damage; bytes after it are ignored.
TEST(Runtime, InflatersCheckTheChecksum) {
    std::vector<char> text = package_text(with_object({}, {"method WinMain.[a:0][m:0][p:04][r:i][v:pppi]", "ldint 9",
                                                            "return", "ret"}));
    uLongf n = compressBound(text.size());
    std::vector<uint8_t> packed(n);
    ASSERT_EQ(compress2(packed.data(), &n, reinterpret_cast<Bytef*>(text.data()), text.size(), 9), Z_OK);
    packed.resize(n);
    packed[0] = 'q';
    packed[1] = 'b';
    // Works on a copy, so each case differs from the sound bytes in one place only.
    auto changed = [&](size_t at, uint8_t bits) {
        std::vector<uint8_t> b = packed;
        b[at] ^= bits;
        return b;
    };
    std::vector<uint8_t> longer = packed;
    longer.insert(longer.end(), {0, 1, 2});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"sound", packed, true},
        {"bytes after the checksum", longer, true},
        {"checksum's last byte wrong", changed(n - 1, 0x01), false},
        {"checksum's first byte wrong", changed(n - 4, 0x80), false},
        {"one byte of the checksum missing", std::vector<uint8_t>(packed.begin(), packed.end() - 1), false},
        {"no checksum", std::vector<uint8_t>(packed.begin(), packed.end() - 4), false},
    };
    // The two thresholds send the same small input through the threaded inflater and then through
    // the plain one.
    for (size_t threshold : {size_t{0}, size_t{1} << 30}) {
        for (const Case& c : cases) {
            Runtime rt;
            rt.streaming_threshold = threshold;
            ::testing::internal::CaptureStderr();
            // A copy is passed because the cases are used again for the second threshold.
            EXPECT_EQ(rt.load_bytes(std::vector<uint8_t>(c.bytes), u"t"), c.ok) << c.name << ", threshold " << threshold;
            std::string err = ::testing::internal::GetCapturedStderr();
            if (!c.ok) {
                EXPECT_EQ(err, "qob: Package data damaged!'t'\n") << c.name << ", threshold " << threshold;
            }
        }
    }
}
