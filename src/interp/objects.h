// Script objects: creation, base construction, release, virtual lookup.
//
// An object is a zero-filled block of its class's size from the runtime heap
// (core/heap.h), freed only by release_object: FClassInfo (the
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
// `create`: runs the constructor of `cls` on the frame's this_object.
void construct_base(ClassDef* cls, CallFrame* frame);
// Destructors (most derived first), then the string fields of every level,
// then the block. A null object does nothing. `frame` is the frame the
// destructors are called from (null: a root frame on the main stack).
void release_object(void* obj, CallFrame* frame);

// The block size of an object of `cls`: every object has room for its class
// pointer, even a class without fields.
inline size_t object_bytes(const ClassDef* cls) { return cls->size < 4 ? 4 : static_cast<size_t>(cls->size); }
inline void* alloc_object_block(size_t n) { return heap::alloc_zeroed(n); }
inline void free_object_block(void* obj, size_t n) { heap::free(obj, n); }

// Addresses below this are never valid objects or structs: field access
// through them is the script error "Null pointer access.".
constexpr uintptr_t kNullPageLimit = 0x10000;

}  // namespace qob
