void scanPathOptions(int, char**) {}
void applyOptionOverrides(int, char**) {}
