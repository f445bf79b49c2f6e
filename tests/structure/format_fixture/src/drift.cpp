// Laid out against .clang-format on purpose: the check must refuse it.
int drift( int a,int b )
{
    return a+b;
}
