# How the Linux program is compiled and linked: hardened as Debian hardens its
# own programs, and with RACHMONIK_STATIC as a static PIE. The benchmark's
# floor and the hardening check's fixtures are linked the same way, through
# link_like_the_program().
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# Address-space randomisation, read-only relocations bound at start, and a
# stack that is never executable.
set(RACHMONIK_HARDENED_LINK -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
set(RACHMONIK_HARDENED_COMPILE -fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "RACHMONIK_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
        list(APPEND RACHMONIK_HARDENED_COMPILE ${flag})
    endif()
endforeach()

if(RACHMONIK_STATIC)
    # A static PIE finds its unwind tables through PT_GNU_EH_FRAME, where a
    # plain -static start registers every one of them at start-up, which
    # since GCC 13 costs more than all the rest of a run. Packed relative
    # relocations make its self-relocation cheap where the linker and C
    # library know them.
    check_linker_flag(CXX -static-pie RACHMONIK_HAS_STATIC_PIE)
    if(NOT RACHMONIK_HAS_STATIC_PIE)
        message(FATAL_ERROR "RACHMONIK_STATIC needs a toolchain that links static PIE programs")
    endif()
    set(RACHMONIK_LINK -static-pie -Wl,--gc-sections)
    check_linker_flag(CXX -Wl,-z,pack-relative-relocs RACHMONIK_HAS_PACKED_RELOCS)
    if(RACHMONIK_HAS_PACKED_RELOCS)
        list(APPEND RACHMONIK_LINK -Wl,-z,pack-relative-relocs)
    endif()
else()
    set(RACHMONIK_LINK -pie)
endif()

# link_like_the_program(target [extra link options...]): the extra options
# come last, so a fixture can take one protection back.
function(link_like_the_program target)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE ${RACHMONIK_HARDENED_COMPILE})
    # glibc's checked string and memory functions; it warns without optimisation.
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE ${RACHMONIK_LINK} ${RACHMONIK_HARDENED_LINK} ${ARGN})
endfunction()
