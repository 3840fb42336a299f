#include "lib/run.hpp"

int main()
{
    return corvella::run();
}
