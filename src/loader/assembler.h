// The assembler: turns [SOURCE] sections into one chain of Instructions in
// text order, resolving literals, field offsets, sizes, std handlers and name
// hashes as it reads; the second pass links jump and call targets.
#pragma once
#include <cstdint>
#include <vector>

#include "loader/records.h"

namespace qob {

class Package;
class PackageReader;

class Assembler {
  public:
    explicit Assembler(Package& pkg);
    // Assembles lines up to "[/SOURCE]"; false when the section never closed.
    bool assemble_section(PackageReader& reader);
    // Links call operands (jump targets are linked as each method ends).
    void second_pass();

    // Parses "[a:D][m:D][p:HH][r:L][v:...]"; false when it has another form.
    static bool parse_attributes(const char* text, int& access, int& modifier, int& params, int& ret,
                                 const char*& slots, int& slot_count);

  private:
    bool read_operand(PackageReader& r, Instruction* in, int kind);
    void error(const char* what, const char* detail);   // ends the load
    void note(const char* what, const char* token);      // for the tools
    void begin_method(Instruction* header, const char* attrs);
    void check_slot(Instruction* in);
    void finish_method();   // links the jumps of the method just read
    // The runtime's class of this hash, remembering the last one found
    // (consecutive methods and field operands mostly name the same class).
    ClassDef* find_class(uint32_t hash);

    Package& rt_;
    std::vector<Instruction*> body_;    // the method being read, header first
    std::vector<Instruction*> jumps_;   // its jumps, in order
    struct Call {
        Instruction* in;
        uint32_t hash;   // of in->name
    };
    std::vector<Call> calls_;   // call, callmtd, ldmtd: linked by the second pass
    ClassDef* last_class_ = nullptr;   // found by find_class for last_class_hash_
    uint32_t last_class_hash_ = 0;
    int line_ = 0;
    MethodDef* method_ = nullptr;   // the method being assembled
};

}  // namespace qob
