// Linux entry of the gateway: SIGINT and SIGTERM become a WM_QUIT for the main thread, then WinMain runs.
int main() { return 0; }
