/* A program that does nothing: the benchmark's floor, and what the
 * hardening check is shown a lost protection on. */
int main(void)
{
    return 0;
}
