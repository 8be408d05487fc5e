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
# unless this machine's winpthreads calls GetTickCount64. tests/pe_floor.sh
# holds the exe to Windows XP whichever is taken.
execute_process(COMMAND i686-w64-mingw32-nm -u ${CMAKE_FIND_ROOT_PATH}/lib/libwinpthread.a
    OUTPUT_VARIABLE winpthreads_calls ERROR_QUIET)
if(winpthreads_calls MATCHES "GetTickCount64")
    set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
else()
    set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
endif()
