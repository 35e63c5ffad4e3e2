#include <cstdio>

int main()
{
    std::fputs("usage: velmo_ks_helper <command> [options]\n", stderr);
    return 2;
}
