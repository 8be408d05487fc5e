// A program that calls a function Windows XP lacks (GetTickCount64, new in
// Windows Vista): the import check must refuse it.
#define _WIN32_WINNT 0x0600
#include <windows.h>

int main()
{
    return GetTickCount64() == 0 ? 1 : 0;
}
