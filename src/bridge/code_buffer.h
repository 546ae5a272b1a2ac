// CodeBuffer: executable pages into which thunks and script-supplied code are
// placed. Created on first use, destroyed with the Assembly.
#pragma once

namespace qob {

class CodeBuffer {};

void destroy_code_buffer(CodeBuffer* buffer);

}  // namespace qob
