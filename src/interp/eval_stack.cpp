#include "interp/eval_stack.h"

#include <cstdlib>
#include <new>

namespace qob {

EvalStack* EvalStack::create() {
    // Zero bytes are a valid empty stack: every cell's RtString is fresh.
    auto* s = static_cast<EvalStack*>(std::calloc(1, sizeof(EvalStack)));
    if (!s) throw std::bad_alloc();
    s->capacity = kStackCells;
    return s;
}

void EvalStack::destroy(EvalStack* stack) {
    if (!stack) return;
    for (StackValue& c : stack->cells) c.str.clear();
    std::free(stack);
}

}  // namespace qob
