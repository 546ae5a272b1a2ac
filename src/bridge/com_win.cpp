/*
 * Creates automation objects and calls their members by name through IDispatch. A call pops the
 * object, deals with the reference counting names directly, looks up the member id, converts the
 * arguments into VARIANTs, invokes, and pushes the converted result. Native resources sit in local
 * objects whose destructors run when a script error unwinds, so the failure paths need little
 * cleanup of their own. The object pointer is borrowed: its reference stays with the script until
 * Release or Free.
 */
#include <windows.h>
#include <oaidl.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include "bridge/com.h"
#include "bridge/com_values.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "loader/opcodes.h"

namespace qob {

namespace {

constexpr LCID kUserLocale = 0x400;   // LOCALE_USER_DEFAULT
constexpr DWORD kAnyContext = 0x17;   // in-process server and handler, local and remote server
constexpr int kInlineArgs = 8;

// The loop stops at the first difference or at the end of `name`, so the last comparison is true
// only when both texts end together. The match is case-sensitive: "release" is not special and
// goes to the object's own name lookup.
bool named(const char16_t* name, const char16_t* special) {
    for (; *name && *name == *special; ++name, ++special) {
    }
    return *name == *special;
}

// The argument VARIANTs of one call, cleared (freeing their strings and
// releasing their interfaces) whatever way the call ends.
class Arguments {
  public:
    explicit Arguments(int n) : n_(n), v_(n <= kInlineArgs ? inline_ : new VARIANT[static_cast<size_t>(n)]) {
        // Each entry starts as VT_EMPTY, so the destructor can clear all of them even when a
        // conversion throws halfway through.
        for (int i = 0; i < n_; ++i) VariantInit(&v_[i]);
    }
    ~Arguments() {
        for (int i = 0; i < n_; ++i) VariantClear(&v_[i]);
        if (v_ != inline_) delete[] v_;
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    VARIANT* data() { return v_; }

  private:
    int n_;
    VARIANT inline_[kInlineArgs];
    VARIANT* v_;
};

// The exception information an object filled in, freed with it.
struct ExceptionInfo {
    EXCEPINFO info{};
    // SysFreeString accepts null, so strings the object left out need no test.
    ~ExceptionInfo() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
};

std::u16string text_of(BSTR b) {
    return b ? std::u16string(reinterpret_cast<const char16_t*>(b), SysStringLen(b)) : std::u16string();
}

[[noreturn]] void com_error(HRESULT hr, ExceptionInfo& e) {
    std::u16string text = u"COM Error";
    if (hr == DISP_E_EXCEPTION) {
        // An object may postpone filling in its strings; this callback must run before they are
        // read.
        if (e.info.pfnDeferredFillIn) e.info.pfnDeferredFillIn(&e.info);
        text += u"; \r\n";
        // Source "Src" and description "Bad value" give "COM Error; \r\nSrc:Bad value". Without a
        // source the colon is left out too.
        if (e.info.bstrSource) text += text_of(e.info.bstrSource) + u":";
        if (e.info.bstrDescription) text += text_of(e.info.bstrDescription);
    } else if (hr == E_INVALIDARG) {
        text += u"; \r\nOne or more arguments are invalid";
    }
    raise_script_error(text);
}

// Discards `n` cells without converting them. With fewer cells than that, the stack is emptied
// before the underflow error is raised.
void drop(EvalStack* s, int32_t n) {
    if (n > s->count) {
        s->count = 0;
        stack_underflow();
    }
    s->count -= n;
}

}  // namespace

void* com_create(const RtString& name) {
    // The name is copied first: its cell may be written again.
    std::u16string text(name.chars(), static_cast<size_t>(name.len));
    auto* w = reinterpret_cast<LPCOLESTR>(text.c_str());
    CLSID clsid;
    // A leading brace selects the CLSID form; other names, the empty one included, are looked up
    // as a ProgID.
    HRESULT hr = text.size() && text[0] == u'{' ? CLSIDFromString(w, &clsid) : CLSIDFromProgID(w, &clsid);
    IDispatch* d = nullptr;
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, kAnyContext, IID_IDispatch, reinterpret_cast<void**>(&d));
    if (FAILED(hr) || !d) raise_script_error(u"Failed to create COM object <" + text + u">\r\n");
    return d;
}

void com_invoke(CallFrame* f, Instruction* ins) {
    EvalStack* s = f->stack;
    auto* name = static_cast<const char16_t*>(ins->ptr);
    int32_t n = ins->op.i;
    bool put = base_opcode(ins->opcode) == op_comset;
    auto* d = static_cast<IDispatch*>(pop_pointer(s));
    // Covers null as well as small bad addresses. The arguments are dropped first, so that a
    // script that catches the error does not find them on its stack.
    if (reinterpret_cast<uintptr_t>(d) < kNullPageLimit) {
        drop(s, n > 0 ? n : 0);
        null_pointer_access();
    }
    if (!name) name = u"";
    // These names are answered before GetIDsOfNames, so a member of the object with the same name
    // cannot be reached this way.
    if (named(name, u"Release") || named(name, u"Free")) return push_int(s, static_cast<int32_t>(d->Release()));
    if (named(name, u"AddRef")) return push_int(s, static_cast<int32_t>(d->AddRef()));
    if (n < 0) n = 0;

    DISPID id = DISPID_UNKNOWN;
    auto* wname = const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(name));
    if (FAILED(d->GetIDsOfNames(IID_NULL, &wname, 1, kUserLocale, &id))) {
        // Never a call of whatever member id 0 is.
        drop(s, n);
        raise_script_error(u"COM Error; \r\nUnknown member " + std::u16string(name));
    }

    // VARIANT 0 takes the last argument (on top): Invoke wants them reversed.
    Arguments args(n);
    // For a comset with cells index, value, object (object on top), args[0] becomes the value and
    // args[1] the index. The cells are gone before Invoke runs, and strings travel as BSTR copies
    // that do not depend on them.
    for (int32_t i = 0; i < n; ++i) com_pop_argument(s, &args.data()[i]);
    DISPID put_id = DISPID_PROPERTYPUT;
    // A property assignment must name its value argument with DISPID_PROPERTYPUT. The single named
    // argument is args[0], which the reversed order has made the value.
    DISPPARAMS params{args.data(), put ? &put_id : nullptr, static_cast<UINT>(n), put ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    ExceptionInfo e;
    HRESULT hr = d->Invoke(id, IID_NULL, kUserLocale,
                           static_cast<WORD>(put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD | DISPATCH_PROPERTYGET),
                           &params, &result, &e.info, nullptr);
    if (FAILED(hr)) {
        VariantClear(&result);
        com_error(hr, e);
    }
    // Takes over `result`: it is cleared or handed to the script there, also when the push throws.
    com_push_result(s, &result);
}

}  // namespace qob
