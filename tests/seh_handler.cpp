// A program that writes the head of the SEH handler chain at %fs:0, as code
// that installs a handler does: the hardening check must see it.
int main()
{
    asm volatile("movl %%fs:0, %%eax\n\tmovl %%eax, %%fs:0" ::: "eax", "memory");
    return 0;
}
