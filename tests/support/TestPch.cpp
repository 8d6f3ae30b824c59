// The host of the tests' precompiled headers; it runs nothing.
int main()
{
    return 0;
}
