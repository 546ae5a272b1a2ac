// Assembly: the assembled program. It owns the instruction chain (one chain in
// text order through all units, allocated from its own arena), the method
// table and the resources; it holds the bridge's executable-code buffer,
// which the Runtime releases.
#pragma once
#include <cstdint>
#include <vector>

#include "core/arena.h"
#include "core/hash_slots.h"
#include "loader/records.h"

namespace qob {

class CodeBuffer;

class Assembly {
  public:
    Assembly();
    ~Assembly();
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    Instruction* new_instruction() { return instructions_.make<Instruction>(); }
    Arena& arena() { return instructions_; }

    void add_method(MethodDef* m);
    // First method whose qualified-name hash matches, or null.
    MethodDef* find_method(uint32_t hash) const {
        return method_index_.find(hash, [](const MethodDef*) { return true; });
    }
    const std::vector<MethodDef*>& methods() const { return methods_; }

    // Resources, in order of appearance; lookup is by exact 8-bit name, first match.
    ResourceDef* find_resource(const char* name) const;
    ResourceDef* create_resource(const char* name, const uint8_t* bytes, int32_t size);   // create or replace
    ResourceDef* append_resource(const char* name);   // for the loader: a new record without bytes
    const std::vector<ResourceDef*>& resources() const { return resources_; }

    Instruction* first = nullptr;   // head of the chain
    Instruction* last = nullptr;    // the waiting instruction at the end of the chain (opcode 0)
    size_t instruction_count = 0;
    CodeBuffer* code = nullptr;     // created by the bridge on first use, released by the Runtime
    // Instructions whose class or procedure operand is linked after loading
    // (ldcls, newobj, create, throw, libproc), in chain order.
    std::vector<Instruction*> linked_operands;

  private:
    Arena instructions_{1 << 20};
    std::vector<MethodDef*> methods_;
    HashSlots<MethodDef> method_index_{1024};   // by qualified-name hash, the first method of each
    std::vector<ResourceDef*> resources_;
};

}  // namespace qob
