// The native pointer classes: the factory, every member of the table, and the
// refusals (a Free of a string array that newobj did not make).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp_support.h"

namespace qob {
namespace {

using test::Program;

// Runs small scripts against the native pointer classes and compares what they report with an
// expected string. The class lines here are the metadata of every program; main_with wraps
// instructions into a Main, and round_trip writes the common body for the numeric classes. Each
// program gets a test::Script of its own and is judged by the values its probe calls recorded,
// joined with "; " in call order. Unknown stands for a class that newobj cannot make, which yields
// a null pointer.
const std::vector<std::string> kClasses = {
    "class PInt object 1 System",       "class PDouble object 1 System",   "class PFloat object 1 System",
    "class PBool object 1 System",      "class PShort object 1 System",    "class PLong object 1 System",
    "class PPointer object 1 System",   "class PByte object 1 System",     "class PChar object 1 System",
    "class PAnsiChar object 1 System",  "class PCharArray object 1 System", "class PAnsiCharArray object 1 System",
    "class PAnsiCharArrayUTF8 object 1 System", "class PString object 1 System", "class PAnsiString object 1 System",
    "class Unknown object 1 System",
};

// A Main with slots p0..p3 and a string s4 around `body`.
std::vector<std::string> main_with(std::vector<std::string> body) {
    // The letters after v: fix the slot numbers used in the bodies: 0 to 3 are pointers and 4 is a
    // string, hence stvptr 0 and stvstr 4. A slot inserted in front would shift them all.
    std::vector<std::string> code = {"method Main.[a:0][m:0][p:00][r:v][v:pppps]"};
    code.insert(code.end(), body.begin(), body.end());
    code.push_back("ret");
    return code;
}

// Write(index, value) then Read(index) of each numeric class, with the
// neighbouring elements untouched.
std::vector<std::string> round_trip(const char* cls, const char* value) {
    std::string c = cls;
    // The parameter value is a whole instruction such as "ldint -7", not a bare number. Operands
    // are pushed as index, value, pointer, with the pointer on top. Three elements give the
    // written one, index 1, a neighbour on each side; the reads of 1, 0 and 2 should report the
    // value and then two zeros, which also relies on newobj clearing the array.
    return {"ldint 3", "newobj " + c, "stvptr 0",
            "ldint 1", value, "ldvptr 0", "callreal " + c + ".Write",
            "ldint 1", "ldvptr 0", "callreal " + c + ".Read", "callstd probe",
            "ldint 0", "ldvptr 0", "callreal " + c + ".Read", "callstd probe",
            "ldint 2", "ldvptr 0", "callreal " + c + ".Read", "callstd probe",
            "ldvptr 0", "callreal " + c + ".Free"};
}

// Several values are chosen to show an element's width and sign. 0x18000 does not fit into 16
// bits, so PShort keeps 0x8000 and reads -32768. 0x1FF leaves 0xFF in a PByte, which is -1 through
// Read and 255 through URead and uvalue.
TEST(PointerClasses, Members) {
    // PString and PAnsiString work on the location that holds the pointer, so their rows pass
    // ldref where the other classes take ldvptr. In UTF-8 é takes two bytes and € three, hence
    // Length 5. A number pushed beforehand shows that a call left nothing behind: after the second
    // Decode the probe finds the 77 underneath, and 7, 8 and 9 do the same for unknown members.
    const std::vector<Program> programs = {
        {"PInt", kClasses, main_with(round_trip("PInt", "ldint -7")), "(int) -7; (int) 0; (int) 0"},
        {"PDouble", kClasses, main_with(round_trip("PDouble", "lddbl 0.1")), "(double) 0.1; (double) 0; (double) 0"},
        {"PFloat rounds to a single", kClasses, main_with(round_trip("PFloat", "lddbl 0.1")),
         "(double) 0.100000001490116; (double) 0; (double) 0"},
        {"PBool", kClasses, main_with(round_trip("PBool", "ldint 5")), "(bool) true; (bool) false; (bool) false"},
        // Read pushes the byte as it is, as ldpbln does (it compares equal to 2).
        {"PBool reads the byte as it is", kClasses,
         main_with({"ldint 1", "newobj PByte", "stvptr 0", "ldint 0", "ldint 2", "ldvptr 0", "callreal PByte.Write",
                    "ldint 0", "ldvptr 0", "callreal PBool.Read", "ldint 2", "beq", "callstd probe", "ldvptr 0",
                    "callreal PByte.Free"}),
         "(bool) true"},
        {"PShort keeps 16 bits, sign-extended", kClasses, main_with(round_trip("PShort", "ldint 0x18000")),
         "(int) -32768; (int) 0; (int) 0"},
        {"PLong", kClasses, main_with(round_trip("PLong", "ldlong -9000000000")),
         "(long) -9000000000; (long) 0; (long) 0"},
        {"PPointer", kClasses, main_with(round_trip("PPointer", "ldint 0x12345")),
         "(pointer) 74565; (pointer) 0; (pointer) 0"},
        {"PChar reads signed", kClasses, main_with(round_trip("PChar", "ldint 0xFFFF")), "(int) -1; (int) 0; (int) 0"},
        {"PAnsiChar reads signed", kClasses, main_with(round_trip("PAnsiChar", "ldint 0xFF")),
         "(int) -1; (int) 0; (int) 0"},
        {"PByte: Read, URead, uvalue", kClasses,
         main_with({"ldint 2", "newobj PByte", "stvptr 0",
                    "ldint 0", "ldint 0x1FF", "ldvptr 0", "callreal PByte.Write",
                    "ldint 0", "ldvptr 0", "callreal PByte.Read", "callstd probe",
                    "ldint 0", "ldvptr 0", "callreal PByte.URead", "callstd probe",
                    "ldvptr 0", "ldnpp PByte.uvalue", "callstd probe",
                    "ldint 0x80", "ldvptr 0", "stnpp PByte.uvalue",
                    "ldvptr 0", "ldnpp PByte.uvalue", "callstd probe",
                    "ldvptr 0", "callreal PByte.Free"}),
         "(int) -1; (int) 255; (int) 255; (int) 128"},
        {"PCharArray and PChar str, Length", kClasses,
         main_with({"ldstr \"ab\"", "newobj PCharArray", "stvptr 0",
                    "ldint 2", "ldvptr 0", "callreal PChar.Read", "callstd probe",
                    "ldvptr 0", "ldnpp PChar.str", "callstd probe",
                    "ldvptr 0", "ldnpp PChar.Length", "callstd probe",
                    "ldvptr 0", "callreal PChar.Free"}),
         "(int) 0; (string) \"ab\"; (int) 2"},
        {"PAnsiCharArray, PAnsiChar str and Length", kClasses,
         main_with({"ldstr \"xyz\"", "newobj PAnsiCharArray", "stvptr 0",
                    "ldvptr 0", "ldnpp PAnsiChar.str", "callstd probe",
                    "ldvptr 0", "ldnpp PAnsiChar.Length", "callstd probe",
                    "ldvptr 0", "callreal PAnsiChar.Free"}),
         "(string) \"xyz\"; (int) 3"},
        {"PAnsiCharArrayUTF8 and Decode", kClasses,
         main_with({"ldstr \"é€\"", "newobj PAnsiCharArrayUTF8", "stvptr 0",
                    "ldvptr 0", "ldnpp PAnsiChar.Length", "callstd probe",
                    "ldint 2", "ldvptr 0", "callreal PAnsiChar.Decode", "callstd probe",
                    "ldint 77", "ldint 1", "ldvptr 0", "callreal PAnsiChar.Decode",   // pushes nothing
                    "callstd probe",
                    "ldvptr 0", "callreal PAnsiChar.Free"}),
         "(int) 5; (string) \"é€\"; (int) 77"},
        {"PString on a string variable", kClasses,
         main_with({"ldstr \"abc\"", "stvstr 4",
                    "ldref 4", "callreal PString.c_str", "ldnpp PChar.str", "callstd probe",
                    "ldref 4", "ldnpp PString.Length", "callstd probe",
                    "ldstr \"\"", "stvstr 4",
                    "ldref 4", "callreal PString.c_str", "ldnpp PChar.Length", "callstd probe",
                    "ldint 0", "ldstr \"new\"", "ldref 4", "callreal PString.Write",
                    "ldvstr 4", "callstd probe",
                    "ldint 0", "ldref 4", "callreal PString.Read", "callstd probe"}),
         "(string) \"abc\"; (int) 3; (int) 0; (string) \"new\"; (string) \"new\""},
        {"PString and PAnsiString arrays", kClasses,
         main_with({"ldint 3", "newobj PString", "stvptr 0",
                    "ldint 2", "ldstr \"two\"", "ldref 0", "callreal PString.Write",
                    "ldint 2", "ldref 0", "callreal PString.Read", "callstd probe",
                    "ldint 1", "ldref 0", "callreal PString.Read", "callstd probe",
                    "ldref 0", "callreal PString.Free",
                    "ldint 2", "newobj PAnsiString", "stvptr 1",
                    "ldint 1", "ldstr \"ansi\"", "ldref 1", "callreal PAnsiString.Write",
                    "ldint 1", "ldstr \"again\"", "ldref 1", "callreal PAnsiString.Write",
                    "ldint 1", "ldref 1", "callreal PAnsiString.Read", "callstd probe",
                    "ldref 1", "callreal PAnsiString.c_str", "ldnpp PAnsiChar.Length", "callstd probe",
                    "ldref 1", "callreal PAnsiString.Free"}),
         "(string) \"two\"; (string) \"\"; (string) \"again\"; (int) 0"},
        {"unknown members and classes do nothing", kClasses,
         main_with({"ldint 1", "newobj PInt", "stvptr 0",
                    "ldint 7", "ldvptr 0", "callreal PInt.Value", "callstd probe",
                    "ldint 8", "ldvptr 0", "ldnpp PInt.value", "callstd probe",
                    "ldint 9", "ldvptr 0", "ldfld PInt.value", "callstd probe",
                    "newobj Unknown", "callstd probe",
                    "ldvptr 0", "callreal PInt.Free"}),
         "(int) 7; (int) 8; (int) 9; (pointer) 0"},
    };
    for (const Program& p : programs) {
        // A new Script for each row, so recorded values do not carry over to the next.
        test::Script s;
        // A program that does not load ends the test, while a wrong result below lets the
        // remaining rows run.
        ASSERT_TRUE(s.load(p.metadata, p.code)) << p.name;
        EXPECT_EQ(s.run("Main"), "") << p.name;
        EXPECT_EQ(s.joined(), p.want) << p.name;
    }
}

// An ordinary string variable is also passed by ldref, so Free has to tell it from an array by
// what the location holds, raise an exception and leave the variable alone.
TEST(PointerClasses, FreeRefusesWhatNewobjDidNotMake) {
    for (const char* cls : {"PString", "PAnsiString"}) {
        std::string c = cls;
        test::Script s;
        // An exception goes to @h; catch @e, reached only if Free returns, jumps over the handler.
        // There exc 0 puts the exception into slot 0 for probe_exc, and delexc has to wait until
        // that has read it. The last probe runs on both paths and shows whether slot 4 still holds
        // its string.
        ASSERT_TRUE(s.load(kClasses, main_with({"ldstr \"plain\"", "stvstr 4",
                                                "try @h", "ldref 4", "callreal " + c + ".Free", "catch @e",
                                                "@h:", "exc 0", "ldvptr 0", "callstd probe_exc", "delexc",
                                                "@e:",
                                                "ldvstr 4", "callstd probe"})))
            << cls;
        EXPECT_EQ(s.run("Main"), "");
        // The first entry proves that the handler ran; without an exception only the string would
        // be recorded. The message must name the class whose Free was called.
        EXPECT_EQ(s.joined(), "exc " + c + ".Free: the location holds no array made by newobj " + c + ".|; " +
                                  "(string) \"plain\"")
            << cls;
    }
}

}  // namespace
}  // namespace qob
