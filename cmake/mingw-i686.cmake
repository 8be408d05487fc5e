# The shipped program: 32-bit Windows, built with Debian's MinGW-w64 cross
# compiler, whose tools are named after the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# The compiler's thread model decides what libstdc++ locks and waits with,
# and so the oldest Windows the exe starts on. Since GCC 13 the win32 model
# rests on condition variables, which Windows XP lacks; the posix model's
# winpthreads stays within XP, except in MinGW-w64 10 and older, whose
# winpthreads calls GetTickCount64 (Windows Vista). So the posix model,
# unless this machine's winpthreads calls GetTickCount64. tests/oldest_windows.sh
# holds the exe to Windows XP whichever is taken.
set(RACHMONIK_THREAD_MODEL "" CACHE STRING "")
set_property(CACHE RACHMONIK_THREAD_MODEL PROPERTY STRINGS "" posix win32)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RACHMONIK_THREAD_MODEL)
set(winpthreads ${CMAKE_FIND_ROOT_PATH}/lib/libwinpthread.a)
if(RACHMONIK_THREAD_MODEL)
    set(thread_model ${RACHMONIK_THREAD_MODEL})
    set(reason "set by hand")
    # Nothing was detected, so no library change may configure the tree
    # afresh and so wipe the maintainer's choice.
    unset(RACHMONIK_WINPTHREADS_READ CACHE)
else()
    execute_process(COMMAND i686-w64-mingw32-nm -u ${winpthreads}
        OUTPUT_VARIABLE winpthreads_calls ERROR_VARIABLE nm_error RESULT_VARIABLE nm_status)
    if(NOT nm_status EQUAL 0)
        string(STRIP "${nm_error}" nm_error)
        message(FATAL_ERROR "Cannot tell which thread model keeps the exe within Windows XP: "
            "i686-w64-mingw32-nm -u ${winpthreads} failed (${nm_error}). "
            "Install binutils-mingw-w64-i686 and the MinGW-w64 compilers, or set RACHMONIK_THREAD_MODEL.")
    endif()
    if(winpthreads_calls MATCHES "GetTickCount64")
        set(thread_model win32)
        set(reason "detected: this machine's winpthreads calls GetTickCount64, which Windows XP lacks")
    else()
        set(thread_model posix)
        set(reason "detected: this machine's winpthreads stays within Windows XP, where the win32 model may not")
    endif()
    # cmake/fresh-if-stale.sh configures afresh once the library read here changes.
    file(SHA256 ${winpthreads} digest)
    set(RACHMONIK_WINPTHREADS_READ "${digest} ${winpthreads}" CACHE INTERNAL "What the thread model was detected from")
endif()
set(RACHMONIK_THREAD_MODEL "${RACHMONIK_THREAD_MODEL}" CACHE STRING
    "MinGW-w64 thread model, posix or win32; empty takes the one that keeps the exe within Windows XP. Now ${thread_model}, ${reason}" FORCE)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${thread_model})
