// SPDX-License-Identifier: MIT
#include "cli.hpp"

// Passes the arguments and standard streams to run, whose result becomes the exit status.
int main(int argc, char* argv[]) { return d64marker::run(argc, argv, stdout, stderr); }
