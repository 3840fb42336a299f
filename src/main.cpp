/*
 * Entry point that passes the command-line arguments to corvella::run from wiring/run.hpp.
 */
#include "wiring/run.hpp"

int main(int argc, char** argv)
{
    corvella::run(argc, argv);
}
