// tavlo-batch: the batch run from the command line.
int main() { return 0; }
