// qob_native_invoke(NativeInvoke* call): pushes the arguments of a native
// call straight from the EvalStack cells onto the machine stack and calls the
// entry point (see native_call.h for the conversion table and
// native_call.cpp for the NativeInvoke record). native_call has already
// checked every cell against its letter, so nothing here can fail.
//
// Cell layout (24 bytes): +0 tag, +4 low word, +8 high word, +12 string data.
// The frame is ebp-based: whatever the callee removes from the stack, the
// epilogue restores esp from ebp, so StdCall and Cdecl callees (and a
// procedure declared with the wrong one of the two) all return balanced.
//
// Written as a top-level asm block of a C++ file, so both toolchains build it
// with the same flags as the rest of the core.
//
//   entry:     save ebp, ebx, esi, edi; ebx := call
//              esp := aligned so that it is 16-byte aligned once arg_bytes are pushed
//              (the Linux i386 ABI expects that at a call; Windows does not mind)
//   per argument, i = argc-1 down to 0 (esi walks the cells down from `top`):
//     i b c e m   push low word
//     p s v       a string: its data, or `empty` when it has none; else the low word
//     n           a string: its data as it is; else the low word
//     d           push high word, push low word
//     l           a long: high, low; an int or bool: sign-extended
//     f           int (fild), double (fld), long (fild, rounded to a double first);
//                 stored as a single
//   then `this` (pushed, or into ecx for ThisCall), call, eax/edx (and st0 when
//   asked) into the record, esp restored from ebp.
//   esp just before the call and just after it go into the record: their
//   difference is what the callee removed (the stack-imbalance check).
//
// On Windows the frame also holds an exception registration record (the
// fault guard, see native_call.cpp): [ebp-20] the previous head of the
// thread's chain, [ebp-16] the handler. It is linked in before the first
// argument is pushed and unlinked before the frame is left. When the handler
// takes a fault it resumes the thread at qob_native_fault_resume with ebp =
// this frame and esp = the record: the rest of the epilogue is the same.

#if defined(_WIN32)
#define QOB_ASM_SYM "_qob_native_invoke"
#define QOB_ASM_TYPE ""
#define QOB_ASM_SIZE ""
#define QOB_ASM_GUARD_ON                              \
    "        push    offset _qob_native_fault_handler\n" \
    "        push    dword ptr fs:[0]\n"              \
    "        mov     dword ptr fs:[0], esp\n"
#define QOB_ASM_GUARD_OFF                 \
    "        mov     eax, [ebp-20]\n"      \
    "        mov     dword ptr fs:[0], eax\n"
#define QOB_ASM_RESUME                                \
    ".globl _qob_native_fault_resume\n"                \
    "_qob_native_fault_resume:\n"                      \
    "        mov     ebx, [ebp+8]\n"                   \
    "        cld\n"                                    \
    "        sub     esp, 4\n"                         \
    "        fnstcw  word ptr [esp]\n"                 \
    "        fninit\n"                                 \
    "        fldcw   word ptr [esp]\n"                 \
    "        add     esp, 4\n"                         \
    "        jmp     .Lguard_off\n"
#else
#define QOB_ASM_GUARD_ON ""
#define QOB_ASM_GUARD_OFF ""
#define QOB_ASM_RESUME ""
#define QOB_ASM_SYM "qob_native_invoke"
#define QOB_ASM_TYPE ".type qob_native_invoke, @function\n"
#define QOB_ASM_SIZE ".size qob_native_invoke, .-qob_native_invoke\n"
#endif

__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl " QOB_ASM_SYM "\n"
    QOB_ASM_TYPE
    QOB_ASM_SYM ":\n"
    ".intel_syntax noprefix\n"
    ".cfi_startproc\n"
    "        push    ebp\n"
    "        .cfi_def_cfa_offset 8\n"
    "        .cfi_offset ebp, -8\n"
    "        mov     ebp, esp\n"
    "        .cfi_def_cfa_register ebp\n"
    "        push    ebx\n"
    "        push    esi\n"
    "        push    edi\n"
    "        .cfi_offset ebx, -12\n"
    "        .cfi_offset esi, -16\n"
    "        .cfi_offset edi, -20\n"
    QOB_ASM_GUARD_ON
    "        mov     ebx, [ebp+8]\n"
    "        mov     eax, esp\n"
    "        sub     eax, [ebx+24]\n"
    "        and     eax, -16\n"
    "        add     eax, [ebx+24]\n"
    "        mov     esp, eax\n"
    "        mov     esi, [ebx+12]\n"
    "        mov     edi, [ebx+8]\n"
    ".Lnext_arg:\n"
    "        dec     edi\n"
    "        js      .Largs_done\n"
    "        mov     eax, [ebx+4]\n"
    "        movzx   eax, byte ptr [eax+edi]\n"
    "        cmp     al, 'i'\n"
    "        je      .Larg_word\n"
    "        cmp     al, 'p'\n"
    "        je      .Larg_pointer\n"
    "        cmp     al, 'n'\n"
    "        je      .Larg_native\n"
    "        cmp     al, 's'\n"
    "        je      .Larg_pointer\n"
    "        cmp     al, 'd'\n"
    "        je      .Larg_double\n"
    "        cmp     al, 'l'\n"
    "        je      .Larg_long\n"
    "        cmp     al, 'f'\n"
    "        je      .Larg_float\n"
    "        cmp     al, 'v'\n"
    "        je      .Larg_pointer\n"
    ".Larg_word:\n"
    "        push    dword ptr [esi+4]\n"
    "        sub     esi, 24\n"
    "        jmp     .Lnext_arg\n"
    ".Larg_pointer:\n"
    "        cmp     dword ptr [esi], 8\n"
    "        jne     .Larg_word\n"
    "        mov     eax, [esi+12]\n"
    "        test    eax, eax\n"
    "        jnz     1f\n"
    "        mov     eax, [ebx+36]\n"
    "1:      push    eax\n"
    "        sub     esi, 24\n"
    "        jmp     .Lnext_arg\n"
    ".Larg_native:\n"
    "        cmp     dword ptr [esi], 8\n"
    "        jne     .Larg_word\n"
    "        push    dword ptr [esi+12]\n"
    "        sub     esi, 24\n"
    "        jmp     .Lnext_arg\n"
    ".Larg_double:\n"
    "        push    dword ptr [esi+8]\n"
    "        push    dword ptr [esi+4]\n"
    "        sub     esi, 24\n"
    "        jmp     .Lnext_arg\n"
    ".Larg_long:\n"
    "        cmp     dword ptr [esi], 9\n"
    "        jne     1f\n"
    "        push    dword ptr [esi+8]\n"
    "        push    dword ptr [esi+4]\n"
    "        sub     esi, 24\n"
    "        jmp     .Lnext_arg\n"
    "1:      mov     eax, [esi+4]\n"
    "        cdq\n"
    "        push    edx\n"
    "        push    eax\n"
    "        sub     esi, 24\n"
    "        jmp     .Lnext_arg\n"
    ".Larg_float:\n"
    "        mov     eax, [esi]\n"
    "        cmp     eax, 7\n"
    "        je      2f\n"
    "        cmp     eax, 9\n"
    "        je      3f\n"
    "        fild    dword ptr [esi+4]\n"
    "        jmp     4f\n"
    "2:      fld     qword ptr [esi+4]\n"
    "        jmp     4f\n"
    "3:      sub     esp, 8\n"
    "        fild    qword ptr [esi+4]\n"
    "        fstp    qword ptr [esp]\n"
    "        fld     qword ptr [esp]\n"
    "        add     esp, 8\n"
    "4:      sub     esp, 4\n"
    "        fstp    dword ptr [esp]\n"
    "        sub     esi, 24\n"
    "        jmp     .Lnext_arg\n"
    ".Largs_done:\n"
    "        mov     eax, [ebx+16]\n"
    "        mov     ecx, [ebx+20]\n"
    "        test    ecx, 2\n"
    "        jz      1f\n"
    "        push    eax\n"
    "1:      test    ecx, 1\n"
    "        jz      2f\n"
    "        mov     ecx, eax\n"
    "2:      mov     [ebx+48], esp\n"
    "        call    dword ptr [ebx]\n"
    "        mov     [ebx+28], eax\n"
    "        mov     [ebx+32], edx\n"
    "        mov     [ebx+52], esp\n"
    "        test    dword ptr [ebx+20], 4\n"
    "        jz      .Lguard_off\n"
    "        fstp    qword ptr [ebx+40]\n"
    ".Lguard_off:\n"
    QOB_ASM_GUARD_OFF
    "        lea     esp, [ebp-12]\n"
    "        pop     edi\n"
    "        pop     esi\n"
    "        pop     ebx\n"
    "        pop     ebp\n"
    "        .cfi_def_cfa esp, 4\n"
    "        ret\n"
    QOB_ASM_RESUME
    ".cfi_endproc\n"
    ".att_syntax prefix\n"
    QOB_ASM_SIZE);
