// Any program serves to show the hardening check what a lost protection
// looks like; this one does nothing.
int main() {}
