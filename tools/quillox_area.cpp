// Stand-in: replaced by the area tool.
int main() { return 2; }
