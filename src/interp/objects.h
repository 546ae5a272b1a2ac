// Script objects: creation, base construction, release, virtual lookup.
//
// An object is a zero-filled object block of its class's size from the
// runtime heap (core/heap.h), freed only by release_object: FClassInfo (the
// ClassDef) in the first word, then the fields of the base classes and of the
// class. Every string field of every level holds a pointer to an RtString the
// object owns. Structs have no FClassInfo; their string fields are allocated
// only when the struct itself declares some (newobj) or by `newstr`.
#pragma once
#include <cstdint>

#include "core/heap.h"
#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

// `newobj`, `throw` and the std function New: makes an object of `cls`, runs
// its constructor (arguments from the stack) and pushes the pointer.
void make_object(ClassDef* cls, CallFrame* frame);
// The constructor that make_object runs natively: `m` when its code is
// exactly the system unit's Exception constructor (the message argument into
// FMessage, the class's name into FExceptionClass), else null.
Instruction* natively_run_constructor(Instruction* m);
// `create`: runs the constructor of `cls` on the frame's this_object.
void construct_base(ClassDef* cls, CallFrame* frame);
// Destructors (most derived first), then the string fields of every level,
// then the block. A null object does nothing. `frame` is the frame the
// destructors are called from (null: a root frame on the main stack).
void release_object(void* obj, CallFrame* frame);

// The block size of an object of `cls`: every object has room for its class
// pointer, even a class without fields.
inline size_t object_bytes(const ClassDef* cls) { return cls->size < 4 ? 4 : static_cast<size_t>(cls->size); }
inline void* alloc_object_block(size_t n) { return heap::alloc_object(n); }
inline void free_object_block(void* obj) { heap::free_object(obj); }

// Whether `p` is a live object: a block that make_object (or the runtime's
// exception maker) handed out and release_object has not freed. False for a
// second release, a struct, the Global record, a string record, a native
// pointer class's block and every other address; nothing is read but the
// runtime heap's own memory. Whoever frees an object on a script's word
// (object_free, Free) asks this first, so that a wrong pointer is a script
// error and never a heap corruption.
inline bool is_live_object(const void* p) { return heap::is_live_object(p); }

// Addresses below this are never valid objects or structs: field access
// through them is the script error "Null pointer access.".
constexpr uintptr_t kNullPageLimit = 0x10000;

}  // namespace qob
