#include "interp/objects.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/runtime.h"
#include "interp/bridge_hooks.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/stack_ops.h"
#include "loader/linker.h"
#include "loader/opcodes.h"

namespace qob {

namespace {

// A struct's memory belongs to the script like any native memory (it may be
// handed to a DLL and given back to the C heap), so it comes from the C heap.
void* alloc_struct_block(int32_t size) {
    void* p = std::calloc(1, size < 4 ? 4 : static_cast<size_t>(size));
    if (!p) throw std::bad_alloc();
    return p;
}

bool is_object_class(const ClassDef* cls) { return cls->name && std::strcmp(cls->name, "object") == 0; }

[[noreturn]] void class_info_not_found() { raise_script_error(u"Class info not found!"); }

// Runs a constructor or destructor on `obj` from `frame`, or from a root frame
// on the main stack when there is no calling frame.
void run_on(Instruction* method, void* obj, CallFrame* frame) {
    if (frame)
        run_method(method, obj, frame);
    else if (Runtime::current && Runtime::current->main_stack)
        run_root_method(method, obj, Runtime::current->main_stack);
}

// The Exception constructor done natively, with exactly the effects of its
// code: the message argument (a string cell on top) copied into FMessage and
// popped, the class's 8-bit name widened byte by byte into FExceptionClass.
// False, with nothing done, whenever the code could fail or do something
// else: the argument is not a string, the stack is full or nearly, the call
// depth is at its limit, the object's class has no name, a field has no
// string. Then
// the constructor runs as script code and fails (or not) as it always does.
bool construct_exception_natively(void* obj, EvalStack* s) {
    int32_t c = s->count;
    if (c < 1 || c >= kStackCells - 1 || s->cells[c - 1].tag != vt_string) return false;
    if (s->depth + 1 >= kMaxCallDepth) return false;
    auto* e = static_cast<qob_exception*>(obj);
    ClassDef* cls = e->FClassInfo;
    if (!cls || !cls->name || !e->FMessage || !e->FExceptionClass) return false;
    e->FMessage->assign(s->cells[c - 1].str);
    e->FExceptionClass->assign_narrow(cls->name, std::strlen(cls->name));
    s->count = c - 1;
    return true;
}

}  // namespace

Instruction* natively_run_constructor(Instruction* m) {
    if (!m || param_count(m) != 1) return nullptr;
    const MethodDef* md = method_of(m);
    if (!md || md->var_counts != 1 || !md->var_types || md->var_types[0] != tc_string) return nullptr;
    // The code, instruction by instruction: opcode and operand (a slot or a
    // field offset; for ldnpp the class and member names).
    struct Step {
        int opcode;
        int32_t operand;
    };
    static const Step kCode[] = {
        {op_ldvstr, 0},
        {op_ldthis, 0},
        {op_stpstr, offsetof(qob_exception, FMessage)},
        {op_ldthis, 0},
        {op_ldpptr, 0},                           // object.FClassInfo
        {op_ldpptr, offsetof(ClassDef, name)},    // CClass.name
        {op_ldnpp, 0},                            // PAnsiChar.str
        {op_ldthis, 0},
        {op_stpstr, offsetof(qob_exception, FExceptionClass)},
        {op_ret, 0},
    };
    const Instruction* ip = m->next;
    for (const Step& step : kCode) {
        if (!ip || ip->opcode != step.opcode) return nullptr;
        switch (step.opcode) {
            case op_ldvstr:
            case op_stpstr:
            case op_ldpptr:
                if (ip->op.i != step.operand) return nullptr;
                break;
            case op_ldnpp:
                if (!ip->name || !ip->name2 || std::strcmp(ip->name, "PAnsiChar") != 0 ||
                    std::strcmp(ip->name2, "str") != 0)
                    return nullptr;
                break;
            default: break;
        }
        ip = ip->next;
    }
    return m;
}

void make_object(ClassDef* cls, CallFrame* f) {
    if (!cls) class_info_not_found();
    EvalStack* s = f->stack;

    if (cls->is_struct) {
        void* obj = alloc_struct_block(cls->size);
        // A struct gets its strings only when it declares string fields itself.
        if (cls->ofields && cls->ofields->Count > 0) {
            try {
                init_string_fields(cls, obj);
            } catch (...) {
                free_string_fields(cls, obj);
                std::free(obj);
                throw;
            }
        }
        try {
            push_pointer(s, obj);
        } catch (...) {
            free_string_fields(cls, obj);
            std::free(obj);
            throw;
        }
        return;
    }

    if (cls->internal_class) {
        push_pointer(s, bridge_make_native_object(cls, f));
        return;
    }

    // The new object's cell must exist before anything is made: a push that
    // failed after the constructor ran would leave an object nobody holds.
    // The constructor takes its parameters off the stack first, so only a
    // full stack and a constructor without parameters can fail.
    if (__builtin_expect(s->count >= kStackCells, 0) && !(cls->constructor && param_count(cls->constructor) > 0))
        stack_overflow();
    void* obj = nullptr;
    try {
        obj = alloc_object_block(object_bytes(cls));
        *static_cast<ClassDef**>(obj) = cls;
        init_string_fields(cls, obj);
        // Errors of the constructor's own instructions are handled in its
        // dispatch loop; what arrives here was raised around it (its
        // arguments, the call depth, memory).
        if (cls->constructor) {
            Instruction* native = Runtime::current ? Runtime::current->native_exception_constructor : nullptr;
            if (cls->constructor != native || !construct_exception_natively(obj, s))
                run_method(cls->constructor, obj, f);
        }
    } catch (qob_exception* e) {
        if (obj) {
            free_string_fields(cls, obj);
            free_object_block(obj);
        }
        release_object(e, f);
        std::u16string text = widen_narrow(cls->name);
        text += u" creating error.";
        raise_script_error(text);
    } catch (...) {
        if (obj) {
            free_string_fields(cls, obj);
            free_object_block(obj);
        }
        throw;
    }
    push_pointer(s, obj);
}

void construct_base(ClassDef* cls, CallFrame* f) {
    if (!cls) class_info_not_found();
    if (!cls->internal_class) {
        if (!cls->constructor) return;
        // A subclass's constructor calling Exception's: natively for an
        // object this heap made that is large enough for the four fields.
        void* self = f->this_object;
        Instruction* native = Runtime::current ? Runtime::current->native_exception_constructor : nullptr;
        if (cls->constructor == native && is_live_object(self) && heap::object_size(self) >= sizeof(qob_exception) &&
            construct_exception_natively(self, f->stack))
            return;
        run_method(cls->constructor, self, f);
        return;
    }
    if (!is_object_class(cls)) f->this_object = bridge_make_native_object(cls, f);
}

void release_object(void* obj, CallFrame* f) {
    if (!obj) return;
    ClassDef* cls = *static_cast<ClassDef**>(obj);
    if (!cls) {
        // A runtime-made exception of a package without an Exception class.
        auto* e = static_cast<qob_exception*>(obj);
        RtString::destroy(e->FMessage);
        RtString::destroy(e->FStackTrace);
        RtString::destroy(e->FExceptionClass);
        free_object_block(obj);
        return;
    }
    for (ClassDef* c = cls; c; c = c->base_class)
        if (c->destructor) run_on(c->destructor, obj, f);
    free_string_fields(cls, obj);
    free_object_block(obj);
}

}  // namespace qob
