# 32-bit Windows, the shipped program.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# The x87 unit would compute in extended precision and round twice; SSE2
# gives plain IEEE double arithmetic, as on every other build.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
