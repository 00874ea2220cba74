/* Carries only a version block (or none); never run. */
int main(void) { return 0; }
