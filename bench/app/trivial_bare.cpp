// A program linked against nothing of the project.
int main() { return 0; }
