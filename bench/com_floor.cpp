// The floor of the COM late-binding benchmark (bench/com_item.qas): the same
// 10^5 calls of Item("k") on a Scripting.Dictionary that "comget Item.1"
// makes -- GetIDsOfNames, a BSTR argument, Invoke, the result cleared --
// from C++, timed the same way. Prints the milliseconds of the loop; exits
// with 1 when the sum of the items is right.
#include <windows.h>
#include <oaidl.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>

int main() {
    CoInitialize(nullptr);
    CLSID clsid;
    IDispatch* d = nullptr;
    if (FAILED(CLSIDFromProgID(L"Scripting.Dictionary", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, 0x17, IID_IDispatch, reinterpret_cast<void**>(&d))) || !d)
        return 2;
    auto call = [&](const wchar_t* member, VARIANT* args, UINT n, VARIANT* result) {
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR name = const_cast<LPOLESTR>(member);
        if (FAILED(d->GetIDsOfNames(IID_NULL, &name, 1, 0x400, &id))) return false;
        DISPPARAMS p{args, nullptr, n, 0};
        EXCEPINFO e{};
        return SUCCEEDED(d->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &p, result, &e, nullptr));
    };
    VARIANT add[2];
    add[0].vt = VT_I4;
    add[0].lVal = 7;
    add[1].vt = VT_BSTR;
    add[1].bstrVal = SysAllocString(L"k");
    VARIANT r;
    VariantInit(&r);
    if (!call(L"Add", add, 2, &r)) return 2;
    VariantClear(&add[1]);
    VariantClear(&r);

    long long sum = 0;
    auto t0 = std::chrono::system_clock::now();
    for (int i = 0; i < 100000; ++i) {
        VARIANT key;
        key.vt = VT_BSTR;
        key.bstrVal = SysAllocStringLen(L"k", 1);
        VariantInit(&r);
        if (!call(L"Item", &key, 1, &r)) return 2;
        if (r.vt == VT_I4) sum += r.lVal;
        VariantClear(&r);
        VariantClear(&key);
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - t0).count();
    std::printf("%lld\n", static_cast<long long>(ms));
    d->Release();
    CoUninitialize();
    return sum == 700000 ? 1 : 0;
}
