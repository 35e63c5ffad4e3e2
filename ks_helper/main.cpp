/*
 * Passes the process arguments without the program name to the helper and exits with its code.
 */
#include "ks_helper_cli.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // `min(argc, 1)` skips the program name, and with an argc of 0 it gives an empty vector rather
    // than reading past argv.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    return velmo::ks_helper::RunKillSwitchHelper(arguments, std::cout, std::cerr);
}
