# How the programs are compiled and linked: each with every protection its
# platform enforces when a program asks for it. The Linux program is
# hardened as Debian hardens its own and, with RACHMONIK_STATIC, linked as a
# static PIE; the Windows program stays one self-contained file. The
# benchmark's floor and the hardening checks' fixtures are built the same
# way, through link_like_the_program().
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# The stack protector checks a guard before a function with a local array
# or an address-taken local returns; glibc's and MinGW-w64's headers swap
# in checked string and memory functions (they warn without optimisation).
set(RACHMONIK_HARDENED_COMPILE -fstack-protector-strong)
set(RACHMONIK_FORTIFY $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)

if(WIN32)
    # A random load address, which needs the base relocations kept; no
    # execution of data; no SEH handler table, since the image registers
    # none (GCC unwinds with DWARF tables); and Terminal Server awareness,
    # which Windows' own linker gives every console program. No MinGW
    # runtime DLLs beside the exe, no symbols, and no link time stamp, so a
    # rebuild is byte for byte the same.
    set(RACHMONIK_HARDENED_LINK -Wl,--dynamicbase -Wl,--enable-reloc-section -Wl,--nxcompat
        -Wl,--no-seh -Wl,--tsaware)
    set(RACHMONIK_LINK -static -s -Wl,--no-insert-timestamp)
    # The oldest Windows it starts on, Windows XP (NT 5.1), stated in its
    # header, so that an older one refuses it in its own words rather than
    # part-way through loading.
    list(APPEND RACHMONIK_LINK -Wl,--major-os-version=5,--minor-os-version=1
        -Wl,--major-subsystem-version=5,--minor-subsystem-version=1)
    # The guard's check and its random seed come from GCC's libssp, which
    # only a link that names the protector brings in.
    list(APPEND RACHMONIK_HARDENED_LINK ${RACHMONIK_HARDENED_COMPILE})
else()
    # Address-space randomisation, read-only relocations bound at start, and
    # a stack that is never executable.
    set(RACHMONIK_HARDENED_LINK -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    foreach(flag -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "RACHMONIK_HAS${flag}" supported)
        check_cxx_compiler_flag(${flag} ${supported})
        if(${supported})
            list(APPEND RACHMONIK_HARDENED_COMPILE ${flag})
        endif()
    endforeach()

    if(RACHMONIK_STATIC)
        # A static PIE finds its unwind tables through PT_GNU_EH_FRAME, where
        # a plain -static start registers every one of them at start-up,
        # which since GCC 13 costs more than all the rest of a run. Packed
        # relative relocations make its self-relocation cheap where the
        # linker and C library know them.
        check_linker_flag(CXX -static-pie RACHMONIK_HAS_STATIC_PIE)
        if(NOT RACHMONIK_HAS_STATIC_PIE)
            message(FATAL_ERROR "RACHMONIK_STATIC needs a toolchain that links static PIE programs")
        endif()
        set(RACHMONIK_LINK -static-pie -Wl,--gc-sections)
        # The driver looks in a -B folder first for start files and, as
        # with -L, for libraries.
        if(RACHMONIK_LIBC_DIR)
            set(RACHMONIK_LIBC_OPTIONS -B${RACHMONIK_LIBC_DIR}/)
            list(APPEND RACHMONIK_LINK ${RACHMONIK_LIBC_OPTIONS})
        endif()
        check_linker_flag(CXX -Wl,-z,pack-relative-relocs RACHMONIK_HAS_PACKED_RELOCS)
        if(RACHMONIK_HAS_PACKED_RELOCS)
            list(APPEND RACHMONIK_LINK -Wl,-z,pack-relative-relocs)
        endif()
    else()
        set(RACHMONIK_LINK -pie)
    endif()
endif()

# link_like_the_program(target [extra link options...]): the extra options
# come last, so a fixture can take one protection back.
function(link_like_the_program target)
    if(NOT WIN32)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    target_compile_options(${target} PRIVATE ${RACHMONIK_HARDENED_COMPILE})
    target_compile_definitions(${target} PRIVATE ${RACHMONIK_FORTIFY})
    target_link_options(${target} PRIVATE ${RACHMONIK_LINK} ${RACHMONIK_HARDENED_LINK} ${ARGN})
endfunction()
