// The argument table of COM late binding for every cell tag, also the ones
// no instruction makes (float, byte, char, short, IDispatch, IUnknown), and
// the reference counts of the interfaces an argument and a result hold.
#include <windows.h>
#include <oaidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/com_values.h"
#include "interp/stack_ops.h"

using namespace qob;

namespace {

// An IDispatch that only counts its references and answers QueryInterface.
struct Counting : IDispatch {
    ULONG refs = 1;
    bool has_dispatch = true;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown && (iid != IID_IDispatch || !has_dispatch)) return E_NOINTERFACE;
        *out = this;
        ++refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

struct ComValues : ::testing::Test {
    EvalStack* s = EvalStack::create();
    void TearDown() override { EvalStack::destroy(s); }

    StackValue& push(uint32_t tag, uint32_t lo, uint32_t hi = 0) {
        StackValue& c = push_cell(s);
        c.tag = tag;
        c.lo = lo;
        c.hi = hi;
        return c;
    }
};

}  // namespace

TEST_F(ComValues, EveryTagBecomesItsVariant) {
    Counting obj;
    auto addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(static_cast<IDispatch*>(&obj)));
    double d = 2.5;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    struct Row {
        uint32_t tag, lo, hi;
        VARTYPE vt;
        LONGLONG value;   // the integer form of the VARIANT's value
    };
    const Row rows[] = {
        {vt_bool, 1, 0, VT_BOOL, -1},
        {vt_bool, 0, 0, VT_BOOL, 0},
        {vt_byte, 200, 0, VT_I4, 200},
        {vt_char, 65535, 0, VT_I4, 65535},
        {vt_short, static_cast<uint32_t>(-7), 0, VT_I4, -7},
        {vt_int, static_cast<uint32_t>(-3), 0, VT_I4, -3},
        {vt_long, 0x2A05F200u, 1, VT_I8, 5000000000LL},
        {vt_double, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), VT_R8, 2},
        {vt_float, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), VT_R4, 2},
        {vt_method, 1234, 0, VT_NULL, 0},
        {vt_pointer, 0, 0, VT_DISPATCH, 0},
        {vt_idispatch, 0, 0, VT_DISPATCH, 0},
        {vt_iunknown, 0, 0, VT_UNKNOWN, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        push(r.tag, r.lo, r.hi);
        VARIANT v;
        VariantInit(&v);
        com_pop_argument(s, &v);
        EXPECT_EQ(s->count, 0);
        EXPECT_EQ(v.vt, r.vt);
        switch (v.vt) {
            case VT_BOOL: EXPECT_EQ(v.boolVal, r.value); break;
            case VT_I4: EXPECT_EQ(v.lVal, r.value); break;
            case VT_I8: EXPECT_EQ(v.llVal, r.value); break;
            case VT_R8: EXPECT_EQ(v.dblVal, 2.5); break;
            case VT_R4: EXPECT_EQ(v.fltVal, 2.5f); break;
            case VT_DISPATCH: EXPECT_EQ(v.pdispVal, nullptr); break;   // null: no AddRef through it
            case VT_UNKNOWN: EXPECT_EQ(v.punkVal, nullptr); break;
            default: break;
        }
        VariantClear(&v);
    }
    // A string becomes a BSTR of its characters.
    push_string(s, u"a\u00e9b", 3);
    VARIANT v;
    VariantInit(&v);
    com_pop_argument(s, &v);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(v.bstrVal, SysStringLen(v.bstrVal)), L"a\u00e9b");
    VariantClear(&v);
    // Interfaces are AddRef'ed for the call and released by the clearing.
    for (uint32_t tag : {vt_pointer, vt_idispatch, vt_iunknown}) {
        SCOPED_TRACE(tag);
        push(tag, addr);
        com_pop_argument(s, &v);
        EXPECT_EQ(v.vt, tag == vt_iunknown ? VT_UNKNOWN : VT_DISPATCH);
        EXPECT_EQ(obj.refs, 2u);
        VariantClear(&v);
        EXPECT_EQ(obj.refs, 1u);
    }
}

TEST_F(ComValues, InterfaceResultsHoldOneReferenceOfTheirOwn) {
    Counting obj;
    // The VARIANT holds one reference; the script's pointer keeps one after
    // the VARIANT is cleared.
    for (VARTYPE vt : {VARTYPE(VT_DISPATCH), VARTYPE(VT_UNKNOWN)}) {
        obj.AddRef();
        VARIANT v;
        v.vt = vt;
        v.pdispVal = &obj;
        com_push_result(s, &v);
        EXPECT_EQ(v.vt, VT_EMPTY);
        ASSERT_EQ(s->count, 1);
        EXPECT_EQ(pop_pointer(s), static_cast<IDispatch*>(&obj));
        EXPECT_EQ(obj.refs, 2u);
        obj.Release();
    }
    // Without IDispatch: a null pointer, and the VARIANT's reference released.
    obj.has_dispatch = false;
    obj.AddRef();
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = &obj;
    com_push_result(s, &v);
    EXPECT_EQ(pop_pointer(s), nullptr);
    EXPECT_EQ(obj.refs, 1u);
}
