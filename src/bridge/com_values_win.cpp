/*
 * Moves values between script stack cells and automation VARIANTs, one value per call. On the way
 * in, the cell is popped and its content is turned into something the VARIANT owns: a counted
 * interface reference, a fresh BSTR or a plain number. On the way out, the VARIANT's content is
 * pushed and the VARIANT is then emptied, so the caller has nothing left to free. Ownership has to
 * stay exact when a step throws, which is why type tags are set late and pushes are guarded.
 */
#include "bridge/com_values.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "interp/exceptions.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"

namespace qob {

namespace {

// Pointers below kNullPageLimit other than null raise the script's null access error here, since
// AddRef would otherwise read a vtable through them. Null itself passes and yields a null
// interface argument.
template <class I>
I* interface_of(const StackValue& c) {
    auto* p = static_cast<I*>(c.as_ptr());
    if (p && reinterpret_cast<uintptr_t>(p) < kNullPageLimit) null_pointer_access();
    if (p) p->AddRef();   // released when the argument is cleared
    return p;
}

// QueryInterface gives the script a reference of its own, so the one held by the VARIANT can still
// be cleared by the caller. If the push throws, no cell owns that new reference and it is released
// here.
void push_interface(EvalStack* s, IUnknown* u) {
    IDispatch* d = nullptr;
    if (u && FAILED(u->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) d = nullptr;
    try {
        push_pointer(s, d);
    } catch (...) {
        if (d) d->Release();
        throw;
    }
}

}  // namespace

void com_pop_argument(EvalStack* s, VARIANT* v) {
    // The reference is to a cell that is already popped, so it must be read before anything is
    // pushed again.
    const StackValue& c = pop_cell(s);
    switch (c.tag) {
        case vt_bool:
            v->vt = VT_BOOL;
            v->boolVal = c.lo ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case vt_pointer:
        case vt_idispatch:
            // The tag is set after the pointer: if interface_of raises, `v` is still VT_EMPTY and
            // clearing it releases nothing.
            v->pdispVal = interface_of<IDispatch>(c);
            v->vt = VT_DISPATCH;
            break;
        case vt_iunknown:
            v->punkVal = interface_of<IUnknown>(c);
            v->vt = VT_UNKNOWN;
            break;
        case vt_float:
            v->vt = VT_R4;
            v->fltVal = static_cast<float>(c.as_double());
            break;
        case vt_double:
            v->vt = VT_R8;
            v->dblVal = c.as_double();
            break;
        case vt_string: {
            // The length is passed along, so embedded zero characters survive. `v` stays VT_EMPTY
            // when the allocation fails.
            BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(c.str.chars()), static_cast<UINT>(c.str.len));
            if (!b) throw std::bad_alloc();
            v->vt = VT_BSTR;
            v->bstrVal = b;
            break;
        }
        case vt_long:
            v->vt = VT_I8;
            v->llVal = c.as_long();
            break;
        case vt_byte:
        case vt_char:
        case vt_short:
        case vt_int:
            v->vt = VT_I4;
            v->lVal = c.as_int();
            break;
        default: v->vt = VT_NULL; break;   // a method value has no VARIANT form
    }
}

void com_push_result(EvalStack* s, VARIANT* v) {
    try {
        switch (v->vt) {
            case VT_EMPTY:
            case VT_NULL:
            case VT_VOID: break;
            case VT_I2: push_int(s, v->iVal); break;
            // The cast fixes the sign whatever the signedness of plain char: the byte 0xFF gives
            // -1.
            case VT_I1: push_int(s, static_cast<signed char>(v->cVal)); break;
            case VT_UI1: push_int(s, v->bVal); break;
            case VT_UI2: push_int(s, v->uiVal); break;
            case VT_I4: push_int(s, v->lVal); break;
            case VT_INT: push_int(s, v->intVal); break;
            case VT_UI4:
            case VT_UINT: {
                uint32_t u = v->vt == VT_UI4 ? v->ulVal : v->uintVal;
                // 3000000000 does not fit an int and goes out as a long with the same value; 5
                // stays an int.
                if (u > 0x7FFFFFFFu)
                    push_long(s, u);
                else
                    push_int(s, static_cast<int32_t>(u));
                break;
            }
            case VT_R4: push_double(s, static_cast<double>(v->fltVal)); break;
            case VT_R8: push_double(s, v->dblVal); break;
            // A null BSTR stands for an empty string by COM convention, hence the substitute text
            // with length 0.
            case VT_BSTR: push_string(s, reinterpret_cast<const char16_t*>(v->bstrVal ? v->bstrVal : L""),
                                      v->bstrVal ? SysStringLen(v->bstrVal) : 0);
                break;
            case VT_BOOL: push_bool(s, v->boolVal != 0); break;
            case VT_DISPATCH: push_interface(s, v->pdispVal); break;
            case VT_UNKNOWN: push_interface(s, v->punkVal); break;
            default: {
                // Handed to the script as it is.
                auto* copy = static_cast<VARIANT*>(std::malloc(sizeof(VARIANT)));
                if (!copy) throw std::bad_alloc();
                std::memcpy(copy, v, sizeof(VARIANT));
                // The copy is shallow, so for a moment two VARIANTs name the same resources. If
                // the push fails, only the memory of the copy is freed, and the outer handler
                // clears the contents once, through `v`.
                try {
                    push_pointer(s, copy);
                } catch (...) {
                    std::free(copy);
                    throw;
                }
                // The contents now belong to the copy. VariantInit forgets them without freeing,
                // and the early return skips the VariantClear below.
                VariantInit(v);
                return;
            }
        }
    } catch (...) {
        VariantClear(v);
        throw;
    }
    VariantClear(v);
}

}  // namespace qob
