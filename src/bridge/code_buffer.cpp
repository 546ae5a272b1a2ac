#include "bridge/code_buffer.h"

namespace qob {

void destroy_code_buffer(CodeBuffer* buffer) { delete buffer; }

}  // namespace qob
