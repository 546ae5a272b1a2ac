// The COM late-binding tests' own automation object, "Qob.TestObject": an
// in-process server with an IDispatch of its own (no type library) that
// hands out a VARIANT of every type, records the arguments it receives and
// the reference counts of the objects among them, and fails on request.
//
//   member     kind       what it does
//   (id 0)     method     "default" (an unknown member must never reach it)
//   Make(k)    method     a VARIANT of type k (see make); 109/113: a null
//                         VT_DISPATCH/VT_UNKNOWN; 213: a VT_UNKNOWN without
//                         IDispatch; 119/123: VT_UI4/VT_UINT 7
//   Append     method     records its arguments in DISPPARAMS order
//   LastArgs   property   the record: "0=I4:5 1=BSTR:x ...", an interface
//                         as DISPATCH:refs=N (its count during the call)
//   Value      property   get and put (put records the call in LastPut)
//   Item(i)    property   get and put with one index (0..3)
//   LastPut    property   "flags=F named=D args=N" of the last put
//   Fail       method     DISP_E_EXCEPTION, source "QobTest", description
//                         "Deliberate failure"
//   Invalid    method     E_INVALIDARG
//   Refs       property   this object's reference count
//   Live       property   the number of the server's objects alive
//
// The objects made by Make(13) have two faces: their IUnknown is not their
// IDispatch (whose member Kind answers "split"); the IUnknown face's own
// dispatch methods all fail, so a caller that uses it as IDispatch sees an
// error instead of a crash.
//
// DllRegisterServer writes the class and the ProgID under HKEY_CLASSES_ROOT
// with this DLL's own path (the tests run regsvr32 on it in their prefix).
#include <windows.h>
#include <oaidl.h>
#include <olectl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// {9B937F95-CA9A-4392-9C3A-E0F9C8CA6B9B}
const CLSID kClsid = {0x9b937f95, 0xca9a, 0x4392, {0x9c, 0x3a, 0xe0, 0xf9, 0xc8, 0xca, 0x6b, 0x9b}};
// The registry form of kClsid. The two must stay equal: registration writes this text, while
// DllGetClassObject compares the binary form.
const wchar_t kClsidText[] = L"{9B937F95-CA9A-4392-9C3A-E0F9C8CA6B9B}";
const wchar_t kProgId[] = L"Qob.TestObject";

// Set when the DLL is attached; DllRegisterServer needs it to find the DLL's own path rather than
// that of the host program.
HMODULE g_module;
// Counted's constructor and destructor keep this; the DLL may not unload while it is above 0.
LONG g_live;    // objects alive
LONG g_locks;   // LockServer

struct Member {
    const wchar_t* name;
    DISPID id;
};
// id_default equals DISPID_VALUE and stands in no name table, so only a caller that passes 0
// itself reaches it. id_kind is known to SplitObject's dispatch face alone.
enum : DISPID { id_default = 0, id_make = 1, id_append, id_last_args, id_value, id_item, id_last_put, id_fail,
                id_invalid, id_refs, id_live, id_kind };
const Member kMembers[] = {
    {L"Make", id_make},     {L"Append", id_append},   {L"LastArgs", id_last_args}, {L"Value", id_value},
    {L"Item", id_item},     {L"LastPut", id_last_put}, {L"Fail", id_fail},         {L"Invalid", id_invalid},
    {L"Refs", id_refs},     {L"Live", id_live},
};

// Looks up each name without regard to case and goes on after a miss: "make" and "Nope" give the
// ids 1 and DISPID_UNKNOWN, and the call as a whole returns DISP_E_UNKNOWNNAME.
HRESULT ids_of(const Member* table, size_t n, LPOLESTR* names, UINT count, DISPID* ids) {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        // Set before the search so that a miss never leaves a 0 behind, which would call the
        // default member.
        ids[i] = DISPID_UNKNOWN;
        for (size_t k = 0; k < n; ++k)
            if (_wcsicmp(names[i], table[k].name) == 0) ids[i] = table[k].id;
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

void set_bstr(VARIANT* v, const std::wstring& text) {
    // A null v means the caller wants no result. Otherwise v must hold nothing that needs freeing,
    // because its old content is overwritten and not cleared.
    if (!v) return;
    v->vt = VT_BSTR;
    // The explicit length keeps inner NULs. The new string belongs to whoever owns the VARIANT.
    v->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void set_i4(VARIANT* v, LONG n) {
    if (!v) return;
    v->vt = VT_I4;
    v->lVal = n;
}

std::wstring number(long long n) {
    wchar_t b[32];
    // The longest 64-bit value has 20 characters with its sign, so 32 units leave room for the
    // terminator.
    swprintf(b, 32, L"%I64d", n);
    return b;
}

// The reference count an interface has right now.
ULONG refs_of(IUnknown* u) {
    // Release returns the count after its own decrement, so the pair leaves the count as it was
    // and reports it. The caller must hold a reference, or the Release would destroy the object.
    u->AddRef();
    return u->Release();
}

std::wstring describe(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY: return L"EMPTY";
        case VT_NULL: return L"NULL";
        // VARIANT_TRUE is -1, so true is recorded as "BOOL:-1".
        case VT_BOOL: return L"BOOL:" + number(v.boolVal);
        case VT_I4: return L"I4:" + number(v.lVal);
        case VT_I8: return L"I8:" + number(v.llVal);
        case VT_R4: {
            wchar_t b[32];
            swprintf(b, 32, L"R4:%g", static_cast<double>(v.fltVal));
            return b;
        }
        case VT_R8: {
            wchar_t b[32];
            swprintf(b, 32, L"R8:%g", v.dblVal);
            return b;
        }
        // A null BSTR is a valid empty string, but SysAllocStringLen-style text may also hold
        // NULs, so the length is read from the BSTR and not searched for.
        case VT_BSTR: return L"BSTR:" + std::wstring(v.bstrVal ? v.bstrVal : L"", v.bstrVal ? SysStringLen(v.bstrVal) : 0);
        case VT_DISPATCH:
            return v.pdispVal ? L"DISPATCH:refs=" + number(refs_of(v.pdispVal)) : std::wstring(L"DISPATCH:null");
        case VT_UNKNOWN:
            return v.punkVal ? L"UNKNOWN:refs=" + number(refs_of(v.punkVal)) : std::wstring(L"UNKNOWN:null");
        // Types without a case show their number alone: a VT_I2 gives "VT2", and a VT_I4 by
        // reference, 0x4003, gives "VT16387".
        default: return L"VT" + number(v.vt);
    }
}

// Shared IUnknown and IDispatch plumbing; Invoke is the object's own.
template <class Self>
struct Counted {
    // The creator holds the first reference. It either passes it on in a VARIANT, as make does, or
    // releases it, as CreateInstance does.
    LONG refs = 1;
    Counted() { InterlockedIncrement(&g_live); }
    // Virtual because release deletes through this base; the derived object's members would
    // otherwise not be destroyed.
    virtual ~Counted() { InterlockedDecrement(&g_live); }
    ULONG add() { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG release() {
        // The new count is kept in a local, since refs is gone once the object has deleted itself.
        LONG n = InterlockedDecrement(&refs);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
};

// An object that answers for IUnknown only. A caller that receives it as VT_UNKNOWN and asks for
// IDispatch gets E_NOINTERFACE.
class PlainUnknown : public IUnknown, Counted<PlainUnknown> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        // A successful query hands out a reference of its own, which the caller must release.
        add();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
};

// A dispatch face whose members all fail.
struct DeadDispatch : IDispatch {
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// One object with two interface pointers at different addresses. Both faces forward reference
// counting and queries to the owner, so a reference taken through one may be released through the
// other.
class SplitObject : Counted<SplitObject> {
  public:
    // Adds no reference: the one from construction goes to the receiver.
    IUnknown* identity() { return &unknown_; }

  private:
    struct UnknownFace : DeadDispatch {
        explicit UnknownFace(SplitObject* o) : owner(o) {}
        // A plain, uncounted pointer. The face is a member of its owner and cannot outlive it, and
        // a counted one would keep the object alive forever.
        SplitObject* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return owner->query(iid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->add(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->release(); }
    };
    struct DispatchFace : IDispatch {
        explicit DispatchFace(SplitObject* o) : owner(o) {}
        SplitObject* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return owner->query(iid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->add(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->release(); }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
            if (n) *n = 0;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
            // This face has its own short table, so names such as Make are unknown here.
            static const Member kind[] = {{L"Kind", id_kind}, {L"Refs", id_refs}};
            return ids_of(kind, 2, names, n, ids);
        }
        HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                         UINT*) override {
            // The flags are ignored, so a method call and a property get are answered alike. The
            // comma returns S_OK after the result is set.
            if (id == id_kind) return set_bstr(result, L"split"), S_OK;
            // One count serves both faces, so this includes references held through the IUnknown
            // face.
            if (id == id_refs) return set_i4(result, owner->refs), S_OK;
            return DISP_E_MEMBERNOTFOUND;
        }
    };

    HRESULT query(REFIID iid, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Either face returns the same address for IUnknown. COM compares objects by that pointer,
        // so two different answers would make one object look like two.
        if (iid == IID_IUnknown)
            *out = static_cast<IUnknown*>(&unknown_);
        else if (iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(&dispatch_);
        else
            return E_NOINTERFACE;
        add();
        return S_OK;
    }

    // The faces only store this pointer during construction; they do not use the unfinished
    // object.
    UnknownFace unknown_{this};
    DispatchFace dispatch_{this};
};

class TestObject : public IDispatch, Counted<TestObject> {
  public:
    TestObject() {
        // VariantCopy clears its target before writing, so each slot must start as VT_EMPTY or it
        // would free garbage.
        VariantInit(&value_);
        for (VARIANT& v : items_) VariantInit(&v);
    }
    ~TestObject() override {
        // Frees the stored strings and drops the references to stored objects, which may destroy
        // those in turn.
        VariantClear(&value_);
        for (VARIANT& v : items_) VariantClear(&v);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        add();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
        return ids_of(kMembers, sizeof kMembers / sizeof kMembers[0], names, n, ids);
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result,
                                     EXCEPINFO* e, UINT*) override {
        // Comes before any return, so a failed call leaves VT_EMPTY, and the setters and make can
        // overwrite the result without clearing it.
        if (result) VariantInit(result);
        UINT argc = p ? p->cArgs : 0;
        bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        if (put) {
            // Recorded before the check below, so a refused put shows in LastPut as well. A plain
            // put of one value reads "flags=4 named=-3 args=1", -3 being DISPID_PROPERTYPUT.
            last_put_ = L"flags=" + number(flags) + L" named=" +
                        (p && p->cNamedArgs ? number(p->rgdispidNamedArgs[0]) : std::wstring(L"none")) +
                        L" args=" + number(argc);
            // A put must name its value, and nothing else, with DISPID_PROPERTYPUT. Past this line
            // p is non-null for a put.
            if (!p || p->cNamedArgs != 1 || p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
        }
        switch (id) {
            case id_default: return set_bstr(result, L"default"), S_OK;
            case id_make:
                // The type must be exactly VT_I4; a VT_I2 or VT_R8 is refused, not converted. The
                // count comes first because with argc 0 there may be no p to read.
                if (argc != 1 || p->rgvarg[0].vt != VT_I4) return E_INVALIDARG;
                return make(p->rgvarg[0].lVal, result);
            case id_append: {
                std::wstring rec;
                // DISPPARAMS holds the last argument first, so Append(5, "x") is recorded as
                // "0=BSTR:x 1=I4:5". Counts are read here, while the caller's arguments are still
                // held.
                for (UINT i = 0; i < argc; ++i) rec += (i ? L" " : L"") + number(i) + L"=" + describe(p->rgvarg[i]);
                last_args_ = rec;
                return S_OK;
            }
            case id_last_args: return set_bstr(result, last_args_), S_OK;
            case id_last_put: return set_bstr(result, last_put_), S_OK;
            case id_value:
                // VariantCopy duplicates a string and adds a reference to an interface, so the
                // stored value outlives the caller's argument.
                if (put) return VariantCopy(&value_, &p->rgvarg[0]);
                // A caller that wants no result still gets success.
                return result ? VariantCopy(result, &value_) : S_OK;
            case id_item: {
                // Put: rgvarg[0] the value, rgvarg[1] the index; get: rgvarg[0] the index.
                UINT at = put ? 1 : 0;
                // The count is tested first, so rgvarg[at] exists when its type and range are
                // read. Setting Item(2) to 7 needs two arguments, with 2 at index 1.
                if (argc != at + 1 || p->rgvarg[at].vt != VT_I4 || p->rgvarg[at].lVal < 0 || p->rgvarg[at].lVal > 3)
                    return E_INVALIDARG;
                VARIANT& slot = items_[p->rgvarg[at].lVal];
                if (put) return VariantCopy(&slot, &p->rgvarg[0]);
                return result ? VariantCopy(result, &slot) : S_OK;
            }
            case id_fail:
                // A caller that passes no EXCEPINFO gets the error code alone. Otherwise the two
                // strings become the caller's to free.
                if (e) {
                    *e = EXCEPINFO{};
                    e->bstrSource = SysAllocString(L"QobTest");
                    e->bstrDescription = SysAllocString(L"Deliberate failure");
                    e->scode = E_FAIL;
                }
                return DISP_E_EXCEPTION;
            case id_invalid: return E_INVALIDARG;
            // Counts the reference the caller is using for this very call too.
            case id_refs: return set_i4(result, refs), S_OK;
            // Covers all the object classes here built on Counted, this object included, so it is
            // at least 1. The factory is not counted.
            case id_live: return set_i4(result, g_live), S_OK;
            default: return DISP_E_MEMBERNOTFOUND;
        }
    }

  private:
    static HRESULT make(LONG kind, VARIANT* r) {
        // With no place for the result nothing is created, so no new object is left without an
        // owner.
        if (!r) return S_OK;
        switch (kind) {
            // Invoke has already set the result to VT_EMPTY.
            case VT_EMPTY: break;
            case VT_NULL: r->vt = VT_NULL; break;
            case VT_I2: r->vt = VT_I2, r->iVal = -2; break;
            case VT_I4: r->vt = VT_I4, r->lVal = -4; break;
            case VT_R4: r->vt = VT_R4, r->fltVal = 1.5f; break;
            case VT_R8: r->vt = VT_R8, r->dblVal = 2.25; break;
            // A currency value is scaled by 10,000, so 12345 stands for 1.2345.
            case VT_CY: r->vt = VT_CY, r->cyVal.int64 = 12345; break;
            // A date counts days, and its fraction is the time of day: .5 is noon.
            case VT_DATE: r->vt = VT_DATE, r->date = 45000.5; break;
            case VT_BSTR: set_bstr(r, L"text"); break;
            // The new object's first reference passes to the VARIANT, and clearing that releases
            // it.
            case VT_DISPATCH: r->vt = VT_DISPATCH, r->pdispVal = new TestObject; break;
            case VT_ERROR: r->vt = VT_ERROR, r->scode = E_FAIL; break;
            case VT_BOOL: r->vt = VT_BOOL, r->boolVal = VARIANT_TRUE; break;
            case VT_UNKNOWN: {
                auto* s = new SplitObject;
                r->vt = VT_UNKNOWN;
                // The pointer is the IUnknown face, so the caller must query for IDispatch to
                // reach the face that has Kind.
                r->punkVal = s->identity();
                break;
            }
            case VT_DECIMAL:
                r->decVal.Lo64 = 5;   // the decimal overlays the whole VARIANT, vt included
                r->vt = VT_DECIMAL;
                break;
            case VT_I1: r->vt = VT_I1, r->cVal = -1; break;
            // 200 is above the range of a signed byte and would read as -56 there. In the same way
            // 65535 and 0xFFFFFFFF below would read as -1 in signed types of their width.
            case VT_UI1: r->vt = VT_UI1, r->bVal = 200; break;
            case VT_UI2: r->vt = VT_UI2, r->uiVal = 65535; break;
            case VT_UI4: r->vt = VT_UI4, r->ulVal = 0xFFFFFFFFu; break;
            case VT_I8: r->vt = VT_I8, r->llVal = -8; break;
            case VT_UI8: r->vt = VT_UI8, r->ullVal = 8; break;
            case VT_INT: r->vt = VT_INT, r->intVal = -22; break;
            case VT_UINT: r->vt = VT_UINT, r->uintVal = 0x80000000u; break;
            case VT_VOID: r->vt = VT_VOID; break;
            // The kinds from here on add 100 to the type's number, or 200 for 213, to ask for a
            // second variant of it: VT_DISPATCH is 9, so 109 is its null form.
            case 109: r->vt = VT_DISPATCH, r->pdispVal = nullptr; break;
            case 113: r->vt = VT_UNKNOWN, r->punkVal = nullptr; break;
            case 213: r->vt = VT_UNKNOWN, r->punkVal = new PlainUnknown; break;
            case 119: r->vt = VT_UI4, r->ulVal = 7; break;
            case 123: r->vt = VT_UINT, r->uintVal = 7; break;
            // An unknown kind fails and leaves the result VT_EMPTY.
            default: return E_INVALIDARG;
        }
        return S_OK;
    }

    VARIANT value_;
    VARIANT items_[4];
    std::wstring last_args_, last_put_;
};

// The one factory is a static object that is never deleted, so its AddRef and Release return fixed
// counts and its QueryInterface adds nothing.
class Factory : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The object cannot become part of an outer one, since it answers its own IUnknown calls.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* o = new TestObject;
        HRESULT hr = o->QueryInterface(iid, out);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1 and
        // the caller owns the object; after a failed one it goes from 1 to 0 and the object is
        // destroyed.
        o->Release();
        return hr;
    }
    // A lock keeps the DLL loaded even while no object is alive; each lock needs a matching
    // unlock.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            InterlockedIncrement(&g_locks);
        else
            InterlockedDecrement(&g_locks);
        return S_OK;
    }
};
Factory g_factory;

// Creates the key and any missing parents, or opens an existing one. A null name sets the key's
// default value.
bool set_key(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY k;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminator: three characters take 8 bytes.
    LONG r = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = module;
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
    // The factory answers for IUnknown and IClassFactory only; any other interface fails with out
    // set to null.
    return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_live == 0 && g_locks == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    // A path that does not fit is cut and reported with the full buffer length. Registering it
    // would point COM at the wrong file.
    if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
    std::wstring clsid = std::wstring(L"CLSID\\") + kClsidText;
    // The chain stops at the first key that fails. Keys already written stay until
    // DllUnregisterServer removes them.
    bool ok = set_key(clsid, nullptr, L"Qob test automation object") &&
              set_key(clsid + L"\\InprocServer32", nullptr, path) &&
              set_key(clsid + L"\\InprocServer32", L"ThreadingModel", L"Both") &&
              set_key(clsid + L"\\ProgID", nullptr, kProgId) && set_key(kProgId, nullptr, L"Qob test automation object") &&
              set_key(std::wstring(kProgId) + L"\\CLSID", nullptr, kClsidText);
    return ok ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    // Removes the key with all its subkeys. The result is not looked at, so unregistering when
    // nothing is registered also succeeds.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kClsidText).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
    return S_OK;
}
