// tavcam: plays network cameras on loopback.
int main() { return 0; }
