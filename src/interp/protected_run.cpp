/*
 * Sorts the exception being handled by rethrowing it and catching it by type; the noexcept form
 * adds a second handler for failures during the conversion itself.
 */
#include "interp/protected_run.h"

#include <exception>
#include <new>
#include <string>

#include "core/rt_string.h"

namespace qob {

qob_exception* script_error_of_current() {
    try {
        // With no exception being handled, this bare throw would end the process through
        // std::terminate.
        throw;
    } catch (qob_exception* e) {
        return e;
    } catch (const std::bad_alloc&) {
        return make_runtime_exception(u"Out of memory.", 14);
    } catch (const std::exception& x) {
        std::u16string text = u"Native error: ";
        text += widen_narrow(x.what());
        return make_runtime_exception(text.data(), text.size());
    } catch (...) {
        return make_runtime_exception(u"Unknown native exception.", 25);
    }
}

qob_exception* script_error_of_current_noexcept() noexcept {
    try {
        return script_error_of_current();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace qob
