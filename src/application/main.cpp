#include <iostream>

int main() {
    std::cout << "Korvalin2 (Version 2.15 revision dev0.78ed812) [IA-32]\n";
    return 0;
}
