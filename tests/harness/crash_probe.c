/* Dies of an access violation with no filter of its own: the prefix must end
   it (no crash dialog waiting for a click). */
#include <windows.h>

int main(void) {
  volatile int* nowhere = (volatile int*)(ULONG_PTR)GetCurrentProcessId();
  nowhere = (volatile int*)((ULONG_PTR)nowhere & 0);
  *nowhere = 1;
  return 0;
}
