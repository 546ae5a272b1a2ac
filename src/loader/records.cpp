#include "loader/records.h"

namespace qob {

namespace {

// Calls f with the slot of every laid-out string field in the `ofields` of
// `cls` and of each base.
template <class F>
void for_each_string_field(ClassDef* cls, void* obj, F f) {
    for (ClassDef* c = cls; c; c = c->base_class) {
        CPointerList* list = c->ofields;
        if (!list) continue;
        for (int32_t i = 0; i < list->Count; ++i) {
            auto* m = static_cast<MemberDef*>(list->Data[i]);
            if (m && m->address >= 0) f(reinterpret_cast<RtString**>(static_cast<char*>(obj) + m->address));
        }
    }
}

}  // namespace

void init_string_fields(ClassDef* cls, void* obj) {
    for_each_string_field(cls, obj, [](RtString** slot) {
        if (!*slot) *slot = RtString::create();
    });
}

void free_string_fields(ClassDef* cls, void* obj) {
    for_each_string_field(cls, obj, [](RtString** slot) {
        RtString::destroy(*slot);
        *slot = nullptr;
    });
}

}  // namespace qob
