// Start-up lives in shell/; this is only the process entry point.
int main() { return 0; }
