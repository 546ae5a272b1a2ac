// qob_call_compare (compare_call.h), as a top-level asm block so that both
// toolchains build it with the core's flags.
//
//   push ebp; mov ebp, esp
//   esp := 16-byte aligned, less 4, so that it is aligned after three pushes
//   push user; push b; push a; call function
//   mov esp, ebp; pop ebp; ret          whatever the callee removed
#include "bridge/compare_call.h"

#if defined(_WIN32)
#define QOB_CMP_SYM "_qob_call_compare"
#define QOB_CMP_TYPE ""
#define QOB_CMP_SIZE ""
#else
#define QOB_CMP_SYM "qob_call_compare"
#define QOB_CMP_TYPE ".type qob_call_compare, @function\n"
#define QOB_CMP_SIZE ".size qob_call_compare, .-qob_call_compare\n"
#endif

__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl " QOB_CMP_SYM "\n"
    QOB_CMP_TYPE
    QOB_CMP_SYM ":\n"
    ".intel_syntax noprefix\n"
    ".cfi_startproc\n"
    "        push    ebp\n"
    "        .cfi_def_cfa_offset 8\n"
    "        .cfi_offset ebp, -8\n"
    "        mov     ebp, esp\n"
    "        .cfi_def_cfa_register ebp\n"
    "        and     esp, -16\n"
    "        sub     esp, 4\n"
    "        push    dword ptr [ebp+20]\n"
    "        push    dword ptr [ebp+16]\n"
    "        push    dword ptr [ebp+12]\n"
    "        call    dword ptr [ebp+8]\n"
    "        mov     esp, ebp\n"
    "        pop     ebp\n"
    "        .cfi_def_cfa esp, 4\n"
    "        ret\n"
    ".cfi_endproc\n"
    ".att_syntax prefix\n"
    QOB_CMP_SIZE);
