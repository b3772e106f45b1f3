// Start-up without the window, for machines without Qt: says what to do instead.
#include <cstdio>

int main() {
    std::puts("Kelvaro was built without Qt 6 Widgets; use kelvaro-cli.");
    return 0;
}
