// Process entry: the role is chosen from the command line.
int main(int, char**)
{
    return 0;
}
